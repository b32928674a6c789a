// The show's folder: checked before any work, written in a temporary folder beside its place,
// then renamed into place (an existing data/ swapped out in one step where the file system
// can, and removed).
#include "tools/make/show_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string error_text(int error) {
    return std::strerror(error);
}

// The permissions a new folder gets: all, less the umask.
void give_usual_permissions(const std::string &path) {
    const mode_t mask = umask(0);
    umask(mask);
    chmod(path.c_str(), 0777 & ~mask);
}

// mkdtemp on "<dir>/<prefix>XXXXXX"; empty on failure, with errno set.
std::string make_temporary(const std::string &dir, const std::string &prefix) {
    std::string name = (dir.empty() ? std::string(".") : dir) + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return "";
    return buffer.data();
}

} // namespace

int show_folder::check(const std::string &folder, bool force, std::string *why) {
    folder_ = folder;
    while (folder_.size() > 1 && folder_.back() == '/')
        folder_.pop_back();
    std::error_code error;
    const fs::file_status status = fs::status(folder_, error);
    if (!fs::exists(status)) {
        if (error && error != std::errc::no_such_file_or_directory) {
            *why = "cannot be looked at (" + error.message() + ")";
            return 0;
        }
        const fs::path parent = fs::path(folder_).parent_path();
        if (!parent.empty() && !fs::is_directory(fs::status(parent, error))) {
            *why = "cannot be made: there is no folder " + parent.string();
            return 0;
        }
        exists_ = false;
        return 1;
    }
    if (!fs::is_directory(status)) {
        *why = "exists and is not a folder";
        return 0;
    }
    exists_ = true;
    const bool empty = fs::is_empty(folder_, error);
    if (error) {
        *why = "cannot be read (" + error.message() + ")";
        return 0;
    }
    if (!empty && !force) {
        *why = "is not empty (--force writes the show into it, replacing its data/ folder)";
        return 0;
    }
    const fs::file_status data = fs::symlink_status(folder_ + "/data", error);
    if (fs::exists(data) && !fs::is_directory(data)) {
        *why = "holds a data that is not a folder, which the show's data/ would replace";
        return 0;
    }
    return 1;
}

int show_folder::begin(std::string *why) {
    if (exists_) {
        temp_ = make_temporary(folder_, ".ulvo-make-");
        data_ = temp_;
    } else {
        const fs::path place(folder_);
        std::string prefix = ".";
        prefix += place.filename().string();
        prefix += ".ulvo-make-";
        temp_ = make_temporary(place.parent_path().string(), prefix);
        data_ = temp_ + "/data";
    }
    if (temp_.empty()) {
        *why = "cannot write there (" + error_text(errno) + ")";
        data_.clear();
        return 0;
    }
    give_usual_permissions(temp_);
    if (!exists_ && mkdir(data_.c_str(), 0777) != 0) {
        *why = "cannot write there (" + error_text(errno) + ")";
        abandon();
        return 0;
    }
    return 1;
}

int show_folder::commit(std::string *why) {
    if (temp_.empty()) {
        *why = "nothing to put in place";
        return 0;
    }
    if (!exists_) {
        // Renaming onto an empty folder that appeared meanwhile replaces it; onto one that is
        // not empty, it fails, and nothing changes.
        if (std::rename(temp_.c_str(), folder_.c_str()) != 0) {
            *why = "cannot be put in place (" + error_text(errno) + ")";
            return 0;
        }
        temp_.clear();
        return 1;
    }
    const std::string target = folder_ + "/data";
    std::error_code error;
    if (!fs::exists(fs::symlink_status(target, error))) {
        if (std::rename(temp_.c_str(), target.c_str()) != 0) {
            *why = "cannot be put in place (" + error_text(errno) + ")";
            return 0;
        }
        temp_.clear();
        return 1;
    }
    // An old data/ is swapped with the new one in one step, and then removed from where the
    // new one was made. A file system that cannot swap gets two renames.
    if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        const int swap_error = errno;
        const std::string old = make_temporary(folder_, ".ulvo-make-old-");
        if (old.empty() || std::rename(target.c_str(), old.c_str()) != 0) {
            *why =
                "cannot replace its data/ (" + error_text(old.empty() ? errno : swap_error) + ")";
            if (!old.empty())
                rmdir(old.c_str());
            return 0;
        }
        if (std::rename(temp_.c_str(), target.c_str()) != 0) {
            *why = "cannot replace its data/ (" + error_text(errno) + ")";
            std::rename(old.c_str(), target.c_str());
            return 0;
        }
        temp_ = old;
    }
    abandon(); // the old data/, now where the new one was made
    return 1;
}

void show_folder::abandon() {
    if (temp_.empty())
        return;
    std::error_code error;
    fs::remove_all(temp_, error);
    temp_.clear();
}
