#pragma once
// The viewer's choices on the program's command line: ulvo [--window] [--calm] [FOLDER],
// --help and --version. The parser fills one value that main hands to show_main.

#include <string>

struct viewer_options {
    int windowed = 0; // play in a window on the desktop instead of full screen
    int calm = 0;     // the calm show: the same timeline, pictures and music without flashing
    std::string data_folder = "data"; // the folder holding the show's files
};

// Parses the arguments into *options and checks a chosen show's files. Returns 1 when the
// show should start with them; 0 when the program should end now with *exit_code, after
// saying why (standard output or error; on Windows a message box): 0 for --help and
// --version, 2 for an unknown option or a second folder, 1 for a folder that is missing or
// lacks the show's files. argv may be null when argc is 0.
int parse_viewer_options(int argc, char **argv, viewer_options *options, int *exit_code);

// `text` as a message box shows it, which wraps lines itself: the lines of each paragraph of
// prose joined by spaces; a line that is indented (a table of options), starts a paragraph or
// follows a blank line or an indented one keeps its own line.
std::string box_paragraphs(const std::string &text);
