// The program's entry: the viewer's options, then the show.
#include "show/options.h"
#include "show/show.h"
#include "show/trace.h"

int main(int argc, char **argv) {
    trace_start();
    viewer_options options;
    int exit_code = 0;
    if (!parse_viewer_options(argc, argv, &options, &exit_code))
        return exit_code;
    return show_main(options);
}
