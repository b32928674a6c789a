// ulvo-make's command line: the options with their values (as the next argument, or after
// "="), the pictures and folders in their order, and the texts of --help.
#include "tools/make/options.h"

#include <cstring>

namespace {

// The value of an option that takes one: "--music=SONG" or "--music SONG". 0 when it is
// missing; `*i` moves past what was used.
int option_value(const char *arg, const char *name, int argc, const char *const *argv, int *i,
                 std::string *value, bool *matched) {
    // The name must be followed by the end of the argument or by "=", so "-ofoo" does not match
    // "-o" and ends up as an unknown option.
    const std::size_t n = std::strlen(name);
    *matched = false;
    if (std::strncmp(arg, name, n) != 0 || (arg[n] != 0 && arg[n] != '='))
        return 1;
    *matched = true;
    // "--music=" has an empty value and returns 0, which the caller reports as "--music needs a
    // song".
    if (arg[n] == '=') {
        *value = arg + n + 1;
        return !value->empty();
    }
    // The next argument is taken as the value even when it starts with '-', so "--title -x.jpg"
    // names the picture "-x.jpg". Only a missing or empty argument fails.
    if (*i + 1 >= argc || !argv[*i + 1][0])
        return 0;
    *value = argv[++*i];
    return 1;
}

} // namespace

const char *make_usage_text() {
    return "usage: ulvo-make [--title PICTURE] [--fill] [--force] --music SONG\n"
           "                 PICTURE_OR_FOLDER... -o FOLDER\n"
           "Makes a show of your own for ulvo from your pictures and a song: FOLDER/data/ with\n"
           "the title ulvo.gif, the pictures 00.jpg to 28.jpg and the music ulvo.mp3, which\n"
           "'ulvo FOLDER' plays.\n"
           "\n"
           "  PICTURE_OR_FOLDER  pictures (JPEG, PNG, GIF, BMP, WebP, HEIC/HEIF), and folders\n"
           "                     of them, taken in name order (IMG_2 before IMG_10). The first\n"
           "                     is shown first (15.jpg, at 15 s), the rest after it; fewer\n"
           "                     than 29 repeat in order, of more 29 are chosen evenly\n"
           "  --music SONG       the music: an MP3 is copied; WAV, FLAC, Ogg Vorbis and Opus\n"
           "                     are encoded to MP3 (192 kbit/s); AAC, M4A and others too,\n"
           "                     where ffmpeg is installed\n"
           "  -o, --output FOLDER  where the show goes; it must not exist, or be empty\n"
           "  --title PICTURE    the title, shown for the first 15 s (default: the first\n"
           "                     picture)\n"
           "  --fill             crop each picture to fill the frame (default: fit it whole,\n"
           "                     on black)\n"
           "  --force            write into FOLDER although it is not empty, replacing its\n"
           "                     data/ folder\n"
           "  --help             this text\n"
           "  --version          the version\n"
           "Pictures are turned upright by their EXIF orientation and scaled to look right\n"
           "on the show's 4:3 screen. A file that is not a picture is named and skipped.\n";
}

// Both outputs are reset first, so a reused struct keeps nothing from an earlier parse.
int parse_make_options(int argc, const char *const *argv, make_options *options,
                       std::string *error) {
    *options = make_options{};
    error->clear();
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Pictures are anything not starting with '-', a lone "-", and every argument after "--".
        if (options_end || arg[0] != '-' || arg[1] == 0) {
            options->pictures.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        // --help and --version return at once, leaving later arguments unread and the required
        // options unchecked.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options->help = true;
            return 1;
        }
        if (std::strcmp(arg, "--version") == 0) {
            options->version = true;
            return 1;
        }
        if (std::strcmp(arg, "--fill") == 0) {
            options->fill = true;
            continue;
        }
        if (std::strcmp(arg, "--force") == 0) {
            options->force = true;
            continue;
        }
        struct valued {
            const char *name;
            const char *needs;
            std::string *value;
        };
        // "--output" and "-o" share one field, so giving both counts as giving it twice.
        const valued valued_options[] = {
            {"--music", "a song", &options->music},
            {"--title", "a picture", &options->title},
            {"--output", "a folder", &options->output},
            {"-o", "a folder", &options->output},
        };
        bool matched = false;
        for (const valued &v : valued_options) {
            std::string value;
            const int ok = option_value(arg, v.name, argc, argv, &i, &value, &matched);
            if (!matched)
                continue;
            if (!ok) {
                *error = std::string(v.name) + " needs " + v.needs;
                return 0;
            }
            // A repeat is refused with both values named: "-o a -o b" gives "a second -o 'b' after
            // 'a'".
            if (!v.value->empty()) {
                *error =
                    "a second " + std::string(v.name) + " '" + value + "' after '" + *v.value + "'";
                return 0;
            }
            *v.value = value;
            // The first match ends the search, with `matched` left true.
            break;
        }
        if (!matched) {
            *error = std::string("unknown option '") + arg + "'";
            return 0;
        }
    }
    // The first missing option, in this order, is the only one reported.
    if (options->music.empty())
        *error = "no song: --music SONG is needed";
    else if (options->pictures.empty())
        *error = "no pictures: name at least one picture or folder";
    else if (options->output.empty())
        *error = "no folder to write: -o FOLDER is needed";
    return error->empty() ? 1 : 0;
}
