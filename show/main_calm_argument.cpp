// A stand-in entry for the web program until the program's own option parser reads --calm:
// it takes that one argument and ignores the rest. Drop it, and build the web program from
// main.cpp again, once main.cpp parses the viewer's options.
#include "show/show.h"

#include <cstring>

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--calm") == 0)
            show_calm = 1;
    return show_main();
}
