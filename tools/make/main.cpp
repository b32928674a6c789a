// ulvo-make: a show of one's own for ulvo, from any pictures and a song.
//   ulvo-make [--title PICTURE] [--fill] [--force] --music SONG PICTURE_OR_FOLDER... -o FOLDER
// Exit code 0 when the show is written, 1 when nothing is, 2 for a mistake on the command line.
#include "tools/make/make_show.h"
#include "tools/make/options.h"

#include <cstdio>
#include <string>

#ifndef ULVO_VERSION
#define ULVO_VERSION "unknown"
#endif

int main(int argc, char **argv) {
    make_options options;
    std::string error;
    if (!parse_make_options(argc, argv, &options, &error)) {
        std::fprintf(stderr, "ulvo-make: %s (ulvo-make --help says what there is)\n",
                     error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(make_usage_text(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("ulvo-make " ULVO_VERSION);
        return 0;
    }
    return make_show(options);
}
