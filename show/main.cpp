// The program's entry: the viewer's options, then the show.
#include "show/options.h"
#include "show/show.h"
#include "show/trace.h"

int main(int argc, char **argv) {
    trace_start();
    const int status = parse_viewer_options(argc, argv);
    if (status >= 0)
        return status;
    return show_main();
}
