// Finding a program on PATH.
#include "tools/media/programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

// Tries each PATH entry in order and returns the first regular, executable file called `name`; an
// empty entry, as in "a::b", stands for the current directory, as a shell takes it.
std::string find_program(const char *name) {
    const char *path = std::getenv("PATH");
    // With PATH unset, these system directories are searched instead.
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // `<=` lets a trailing colon give one last empty entry, which is searched as ".".
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}
