#pragma once
// The command line of ulvo-make:
//   ulvo-make [--title PICTURE] [--fill] [--force] --music SONG PICTURE_OR_FOLDER... -o FOLDER

#include <string>
#include <vector>

struct make_options {
    std::vector<std::string> pictures; // files and folders, in the order given
    std::string music;
    std::string output;
    std::string title; // empty: the first picture
    bool fill = false;
    bool force = false;
    bool help = false;
    bool version = false;
};

// Parses argv[1..]; 1 on success (or for --help and --version, which need nothing else), 0
// with a one-line message in *error.
int parse_make_options(int argc, const char *const *argv, make_options *options,
                       std::string *error);

// The text of --help.
const char *make_usage_text();
