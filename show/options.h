#pragma once
// The viewer's choices on the program's command line: ulvo [--window] [--calm] [FOLDER],
// --help and --version. The parser sets the show's globals; show_main reads them.

#include <string>

// Non-zero to play in a window on the desktop instead of full screen.
extern int show_windowed;

// Parses the arguments, sets show_windowed, show_calm and the data folder (assets.h), and
// checks a chosen show's files. Returns -1 when the show should start; otherwise the exit
// code, after saying why (standard output or error; on Windows a message box): 0 for --help
// and --version, 2 for an unknown option or a second folder, 1 for a folder that is missing
// or lacks the show's files. argv may be null when argc is 0.
int parse_viewer_options(int argc, char **argv);

// `text` as a message box shows it, which wraps lines itself: the lines of each paragraph of
// prose joined by spaces; a line that is indented (a table of options), starts a paragraph or
// follows a blank line or an indented one keeps its own line.
std::string box_paragraphs(const std::string &text);
