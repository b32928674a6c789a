// The viewer's options: the command line parsed into one value, the help and version texts,
// and a chosen show's folder checked before any display is opened.
#include "show/options.h"

#include "show/show.h"

#include "platform/winapi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifndef ULVO_VERSION
#define ULVO_VERSION "unknown"
#endif

namespace {

// In the paths said to the viewer, the system's own.
#ifdef _WIN32
const char separator[] = "\\";
#else
const char separator[] = "/";
#endif

const char usage_text[] =
    "Usage: ulvo [--window] [--calm] [FOLDER]\n"
    "A self-running audiovisual show: a title, 29 pictures, noise and a strobe, clocked by\n"
    "its music. Escape or closing the window ends it; Alt+Enter switches between full\n"
    "screen and a window.\n"
    "\n"
    "  --window   play in a window instead of full screen\n"
    "  --calm     the same show without the flashing\n"
    "  FOLDER     play the show in FOLDER (a folder holding data/, or data/ itself):\n"
    "             ulvo.gif, 00.jpg to 28.jpg (JPEG or GIF, any size) and ulvo.mp3\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Without FOLDER it plays the show in data/ of the folder named by ULVO_DEFAULT_SHOW\n"
    "(which the installed launcher sets), or else of the working directory. On Linux,\n"
    "ulvo-make makes a show's folder from your own pictures and song.\n"
    "\n"
    "Photosensitivity warning: the show flashes rapidly from 55 s and strobes, a different\n"
    "picture every frame, from 68 s until it ends; --calm plays it without the flashes.\n";

// Where the text goes: a GUI program on Windows has no console to print to.
void say(const std::string &text, bool error) {
    std::fputs(text.c_str(), error ? stderr : stdout);
    std::fflush(error ? stderr : stdout);
#ifdef _WIN32
    MessageBoxA(NULL, box_paragraphs(text).c_str(), "ulvo",
                error ? MB_ICONERROR : MB_ICONINFORMATION);
#endif
}

int usage_error(const std::string &what) {
    say("ulvo: " + what + " (ulvo --help says what there is)\n", true);
    return 2;
}

// The show's files in their loading order; ulvo.mp3 first, as the one a viewer most often
// forgets to copy.
std::vector<std::string> show_files() {
    std::vector<std::string> names = {"ulvo.mp3", "ulvo.gif"};
    for (int i = 0; i < picture_count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02i.jpg", i);
        names.push_back(name);
    }
    return names;
}

// "ulvo.mp3, 00.jpg to 28.jpg": runs of consecutive numbered pictures said as one.
std::string list_names(const std::vector<int> &indices, const std::vector<std::string> &names) {
    std::string text;
    for (std::size_t i = 0; i < indices.size();) {
        std::size_t end = i;
        // Numbered pictures are names[2..30]; a run continues while the indices do.
        while (indices[i] >= 2 && end + 1 < indices.size() && indices[end + 1] == indices[end] + 1)
            ++end;
        if (!text.empty())
            text += ", ";
        text += names[static_cast<std::size_t>(indices[i])];
        if (end >= i + 2)
            text += " to " + names[static_cast<std::size_t>(indices[end])];
        else if (end == i + 1)
            text += ", " + names[static_cast<std::size_t>(indices[end])];
        i = end + 1;
    }
    return text;
}

// The folder's show: its data/ where it has one, else the folder itself. Returns 1 when every
// file is there and readable; else 0, with the exit code, after saying what is wrong.
int choose_folder(const char *folder, std::string *data, int *exit_code) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) {
        say(std::string("ulvo: ") + folder + ": no such folder\n", true);
        *exit_code = 1;
        return 0;
    }
    if (!fs::is_directory(status)) {
        say(std::string("ulvo: ") + folder + ": not a folder\n", true);
        *exit_code = 1;
        return 0;
    }
    std::string chosen = folder;
    while (chosen.size() > 1 && (chosen.back() == '/' || chosen.back() == '\\'))
        chosen.pop_back();
    if (fs::is_directory(fs::status(chosen + separator + "data", error)))
        chosen += std::string(separator) + "data";

    const std::vector<std::string> names = show_files();
    std::vector<int> missing;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = chosen + separator + names[i];
        if (!fs::exists(fs::status(path, error))) {
            missing.push_back(static_cast<int>(i));
            continue;
        }
        // There but not a file the show can read: said now, before a display is opened.
        errno = 0;
        std::FILE *f =
            fs::is_directory(fs::status(path, error)) ? nullptr : std::fopen(path.c_str(), "rb");
        if (!f) {
            say("ulvo: " + path + ": cannot be read (" +
                    (errno ? std::strerror(errno) : "a folder") + ")\n",
                true);
            *exit_code = 1;
            return 0;
        }
        std::fclose(f);
    }
    if (!missing.empty()) {
        say("ulvo: " + chosen + ": missing " + list_names(missing, names) + "\n", true);
        *exit_code = 1;
        return 0;
    }
    *data = chosen;
    return 1;
}

} // namespace

std::string box_paragraphs(const std::string &text) {
    std::string out;
    std::size_t line = 0;
    bool joinable = false; // the line before is prose that goes on
    bool first = true;
    while (line < text.size()) {
        std::size_t end = text.find('\n', line);
        const bool last = end == std::string::npos;
        if (last)
            end = text.size();
        const std::string this_line = text.substr(line, end - line);
        const bool prose = !this_line.empty() && this_line[0] != ' ';
        if (!first)
            out += joinable && prose ? ' ' : '\n';
        out += this_line;
        // The first line is the text's heading; the others of prose go on into the next.
        joinable = prose && !first;
        first = false;
        line = last ? end : end + 1;
        if (!last && line == text.size())
            out += '\n';
    }
    return out;
}

int parse_viewer_options(int argc, char **argv, viewer_options *options, int *exit_code) {
    viewer_options chosen;
    const char *folder = nullptr;
    bool options_end = false;
    for (int i = 1; i < argc && argv; ++i) {
        const char *arg = argv[i];
        if (!arg)
            break;
        if (!options_end && arg[0] == '-' && arg[1] != 0) {
            if (std::strcmp(arg, "--") == 0) {
                options_end = true;
            } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
                say(usage_text, false);
                *exit_code = 0;
                return 0;
            } else if (std::strcmp(arg, "--version") == 0) {
                say("ulvo " ULVO_VERSION "\n", false);
                *exit_code = 0;
                return 0;
            } else if (std::strcmp(arg, "--window") == 0) {
                chosen.windowed = 1;
            } else if (std::strcmp(arg, "--calm") == 0) {
                chosen.calm = 1;
            } else {
                *exit_code = usage_error(std::string("unknown option '") + arg + "'");
                return 0;
            }
            continue;
        }
        if (folder) {
            *exit_code = usage_error(std::string("a second folder '") + arg + "' after '" + folder +
                                     "': one show at a time");
            return 0;
        }
        folder = arg;
    }

    if (folder) {
        if (!choose_folder(folder, &chosen.data_folder, exit_code))
            return 0;
    } else if (const char *show = std::getenv("ULVO_DEFAULT_SHOW"); show && *show) {
        // The launcher's default show, wherever it is installed; its files are checked as
        // the show loads them, as in the working directory.
        chosen.data_folder = std::string(show) + "/data";
    }
    *options = chosen;
    return 1;
}
