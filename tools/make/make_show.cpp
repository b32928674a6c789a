// ulvo-make's work: check where the show goes and the song first, since either can stop it
// before anything is read; then the pictures, chosen for the slots and read until every chosen
// one is good; then everything is written beside the show's place and put in place at once.
#include "tools/make/make_show.h"

#include "tools/make/frame.h"
#include "tools/make/progress.h"
#include "tools/make/read_picture.h"
#include "tools/make/show_folder.h"
#include "tools/make/show_rules.h"
#include "tools/make/song.h"
#include "tools/media/writers.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Set only by on_signal and read between steps: before each picture is read, inside the song's
// progress callback and just before the commit, where make_show then returns 130.
volatile std::sig_atomic_t interrupted = 0;

// The handler only stores the flag, since a volatile sig_atomic_t is what a signal handler may
// portably write; all the clearing up happens in make_show once it sees the flag.
void on_signal(int) {
    interrupted = 1;
}

// Stops at Ctrl+C, a hang-up or a termination: the temporary folder is removed on the way
// out. No SA_RESTART, so that a wait for ffmpeg's output returns at once.
void catch_interruptions() {
    // Zero-initialised, so sa_flags carries no flag at all and the handler stays installed after
    // each signal.
    struct sigaction action {};
    action.sa_handler = on_signal;
    // No other signal is blocked while the handler runs.
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// For example, said("a.png", "an empty file") gives "ulvo-make: a.png: an empty file".
std::string said(const std::string &what, const std::string &why) {
    return "ulvo-make: " + what + ": " + why;
}

struct made_picture {
    std::string about; // "IMG_2.jpg (4032x3024 JPEG, turned by EXIF orientation 6)"
    std::vector<std::uint8_t> rgb;
};

// Returns 0 with *why set when the file cannot be read or framed. With IMG_2.jpg at 4032x3024 and
// orientation 6, `about` becomes "IMG_2.jpg (4032x3024 JPEG, turned by EXIF orientation 6)";
// orientation 1 adds nothing.
int make_picture(const std::string &path, bool fill, made_picture *out, std::string *why) {
    picture read;
    if (!read_picture_file(path, &read, why))
        return 0;
    out->about = path + " (" + std::to_string(read.width) + "x" + std::to_string(read.height) +
                 " " + read.kind;
    if (read.orientation != 1)
        out->about += ", turned by EXIF orientation " + std::to_string(read.orientation);
    out->about += ")";
    if (!make_frame(&read, fill, &out->rgb)) {
        *why = "out of memory scaling it";
        return 0;
    }
    return 1;
}

// The pictures named, each folder replaced by its files in natural name order (not the
// hidden ones, nor the folders in it, nor the song). What cannot be listed is said and left.
std::vector<std::string> list_pictures(const make_options &options, progress_report &report) {
    std::vector<std::string> files;
    std::error_code error;
    for (const std::string &name : options.pictures) {
        // The error_code overload does not throw, and a missing name comes back as a not-found
        // status.
        const fs::file_status status = fs::status(name, error);
        if (!fs::exists(status)) {
            report.complain(
                said(name, "skipped: " + (error && error != std::errc::no_such_file_or_directory
                                              ? error.message()
                                              : std::string("no such file"))));
            continue;
        }
        // Anything that is not a folder is passed on as it is and judged when it is read.
        if (!fs::is_directory(status)) {
            files.push_back(name);
            continue;
        }
        std::vector<std::string> names;
        // Listing stops at the first error, and the folder is then skipped whole, together with
        // the names already gathered.
        for (fs::directory_iterator it(name, error), end; !error && it != end;
             it.increment(error)) {
            const std::string file = it->path().filename().string();
            std::error_code same_error;
            // Hidden files, non-regular entries and the song itself are left out. equivalent
            // compares the files themselves, so the song is caught under another spelling of its
            // path; when that check fails, the file is kept.
            if (file.empty() || file[0] == '.' || !fs::is_regular_file(it->status(same_error)) ||
                fs::equivalent(it->path(), options.music, same_error))
                continue;
            names.push_back(file);
        }
        if (error) {
            report.complain(said(name, "skipped: cannot be read (" + error.message() + ")"));
            continue;
        }
        // An empty folder is only reported; the loop goes on with the next name.
        if (names.empty())
            report.complain(said(name, "skipped: a folder without pictures"));
        std::sort(names.begin(), names.end(), natural_less);
        // "pics" and "pics/" both give "pics/a.jpg".
        const std::string folder = name.back() == '/' ? name : name + "/";
        for (const std::string &file : names)
            files.push_back(folder + file);
    }
    return files;
}

// Rounds to the nearest second: 89.6 s becomes 90, then "1:30".
std::string minutes(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

} // namespace

int make_show(const make_options &options) {
    catch_interruptions();
    progress_report report(stdout, stderr);
    std::string why;

    show_folder out;
    // The output folder and the song are checked before any picture is read, so a mistake in
    // either costs no decoding.
    if (!out.check(options.output, options.force, &why)) {
        report.complain(said(options.output, why));
        return 1;
    }
    song_plan song;
    if (!plan_song(options.music, &song, &why)) {
        report.complain(said(options.music, why));
        return 1;
    }

    made_picture title;
    // A title that cannot be read stops the run, while a bad picture is only skipped.
    if (!options.title.empty() && !make_picture(options.title, options.fill, &title, &why)) {
        report.complain(said(options.title, why));
        return 1;
    }

    // The slots are chosen from the pictures not yet found bad; a bad one is said, left out,
    // and the slots chosen again, until every chosen picture has been read.
    const std::vector<std::string> files = list_pictures(options, report);
    // Keyed by path, so a file shown in several slots, or chosen again in a later round, is read
    // and scaled only once.
    std::map<std::string, made_picture> made;
    std::set<std::size_t> bad;
    std::vector<std::size_t> good, slots(picture_count);
    for (;;) {
        good.clear();
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!bad.count(i))
                good.push_back(i);
        if (good.empty())
            break;
        // Each entry of `chosen` indexes `good`, not `files`. Choosing again with fewer good files
        // can move files between slots, which is why earlier results are kept in `made`.
        const std::vector<int> chosen = slot_pictures(static_cast<int>(good.size()));
        std::vector<std::size_t> to_read; // in the order the show shows them
        // The slots are walked from first_shown_slot onwards, wrapping around, so reading follows
        // showing: with 29 slots and first_shown_slot 15, the order is 15 to 28, then 0 to 14.
        for (int shown = 0; shown < picture_count; ++shown) {
            const std::size_t file =
                good[static_cast<std::size_t>(chosen[(first_shown_slot + shown) % picture_count])];
            slots[static_cast<std::size_t>((first_shown_slot + shown) % picture_count)] = file;
            if (!made.count(files[file]) &&
                std::find(to_read.begin(), to_read.end(), file) == to_read.end())
                to_read.push_back(file);
        }
        // Made and still-to-read pictures, plus two steps: writing the pictures and writing the
        // music. For example, 10 made and 5 to read give 17.
        report.set_total(static_cast<int>(made.size() + to_read.size()) + 2);
        bool all_read = true;
        for (std::size_t file : to_read) {
            if (interrupted) {
                report.finish();
                return 130;
            }
            report.start(files[file]);
            made_picture picture;
            // A bad file is marked and the round goes on, so one round finds every bad file among
            // those chosen before the slots are chosen again.
            if (!make_picture(files[file], options.fill, &picture, &why)) {
                report.complain(said(files[file], "skipped: " + why));
                bad.insert(file);
                all_read = false;
                continue;
            }
            made[files[file]] = std::move(picture);
            report.done();
        }
        // Each round that is not fully read adds at least one file to `bad`, so the loop ends
        // after at most files.size() + 1 rounds.
        if (all_read)
            break;
    }
    // Also the case when no file was listed at all.
    if (good.empty()) {
        report.finish();
        report.complain("ulvo-make: no picture could be read; nothing written");
        return 1;
    }
    // Every chosen file is in `made` by now. The default title is a copy of the first shown
    // picture.
    const made_picture &first = made[files[slots[first_shown_slot]]];
    if (options.title.empty())
        title = first;

    report.start("writing the pictures");
    // From here on, files go under out.data(); they reach the show's place only at commit.
    if (!out.begin(&why)) {
        report.finish();
        report.complain(said(options.output, why));
        return 1;
    }
    std::vector<std::string> lines;
    for (int slot = 0; slot < picture_count; ++slot) {
        char name[16];
        // Slot 5 gives "05.jpg".
        std::snprintf(name, sizeof name, "%02d.jpg", slot);
        const made_picture &picture = made[files[slots[static_cast<std::size_t>(slot)]]];
        if (!media::write_jpeg(out.data() + "/" + name, picture.rgb, frame_width, frame_height)) {
            report.finish();
            report.complain(said(out.data() + "/" + name, "cannot be written"));
            return 1;
        }
        // "05.jpg" plus three spaces is nine characters, the same as "ulvo.gif " and "ulvo.mp3 ",
        // so the descriptions line up.
        lines.push_back(std::string(name) + "   " + picture.about);
    }
    if (!media::write_gif(out.data() + "/ulvo.gif", title.rgb, frame_width, frame_height)) {
        report.finish();
        report.complain(said(out.data() + "/ulvo.gif", "cannot be written"));
        return 1;
    }
    lines.push_back("ulvo.gif " + title.about);
    report.done();

    report.start(options.music);
    const std::string music = out.data() + "/ulvo.mp3";
    // Moves the bar within the music step. Its result turns false once a signal has arrived, and
    // that result is what write_song is given.
    const auto going_on = [&report](double part) {
        report.part(part);
        return !interrupted;
    };
    if (!write_song(options.music, song, music, going_on, &why)) {
        report.finish();
        // A failure caused by an interruption ends quietly with 130 rather than with a complaint.
        if (interrupted)
            return 130;
        report.complain(said(options.music, why));
        return 1;
    }
    // A negative length means the written MP3 cannot be played. This is checked before commit, so
    // such a show is never put in place.
    const double seconds = music_seconds(music);
    if (seconds < 0) {
        report.finish();
        report.complain(said(options.music, "the MP3 made from it does not play"));
        return 1;
    }
    lines.push_back("ulvo.mp3 " + options.music + " (" + song.kind +
                    (song.way == song_way::copy ? ", copied" : ", encoded at 192 kbit/s") + ")");
    report.done();

    // This is the last point at which an interruption leaves nothing in place; after commit, the
    // show stays.
    if (interrupted) {
        report.finish();
        return 130;
    }
    if (!out.commit(&why)) {
        report.finish();
        report.complain(said(options.output, why));
        return 1;
    }
    report.finish();
    // These lines are printed only where there is no bar, because line() does nothing on a
    // terminal.
    for (const std::string &line : lines)
        report.line(line);
    std::string folder = options.output;
    // Trailing slashes are trimmed but "/" is kept, so "show//" gives "show/data".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // Counts distinct files: 40 listed files fill 29 slots, while 3 files repeat and count as 3.
    const std::set<std::size_t> used(slots.begin(), slots.end());
    std::printf(
        "ulvo-make: wrote %s/data: 29 pictures from %zu of yours, the title and the music\n",
        folder.c_str(), used.size());
    std::printf("ulvo-make: the music lasts %.1f s (%s); %s\n", seconds, minutes(seconds).c_str(),
                song_phases(seconds).c_str());
    std::printf("ulvo-make: play it with: ulvo %s\n", folder.c_str());
    return 0;
}
