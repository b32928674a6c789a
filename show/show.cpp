// The program: start-up in a fixed order, the main loop clocked by the music, the fatal exit.

#include "show/show.h"
#include "show/options.h"
#include "show/trace.h"

#include "assets/assets.h"
#include "assets/fit.h"
#include "fb/fb.h"
#include "platform/bass.h"
#include "platform/winapi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HSTREAM music;

// The box says only "fuck off!"; standard error says which file and what was wrong with it.
[[noreturn]] void picture_failed(const char *name, const char *fault) {
    char path[4096];
    if (!data_file_path(name, path, sizeof path))
        std::snprintf(path, sizeof path, "%s", name);
    char why[256];
    if (!fault) {
        // The loader does not say why; whether the file opens tells most of it.
        errno = 0;
        std::FILE *f = std::fopen(path, "rb");
        if (f) {
            std::fclose(f);
            fault = "not a picture the show can decode";
        } else if (errno == ENOENT) {
            fault = "missing";
        } else {
            std::snprintf(why, sizeof why, "cannot be read (%s)",
                          errno ? std::strerror(errno) : "unknown error");
            fault = why;
        }
    }
    std::fprintf(stderr, "ulvo: %s: %s\n", path, fault);
    fatal_error("fuck off!");
}

// Every table entry is read as a whole 320x200 frame, so a picture of another size is
// fitted into one as it is loaded.
void load_picture(const char *name, int slot) {
    std::uint32_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    if (!load_image(name, &pixels, &width, &height))
        picture_failed(name, nullptr);
    std::uint32_t *frame = fit_picture(pixels, width, height, frame_width, frame_height);
    if (frame != pixels)
        std::free(pixels);
    if (!frame)
        picture_failed(name, "out of memory fitting it to the frame");
    image_table[slot] = frame;
}

} // namespace

void fatal_error(const char *text) {
    // An exclusive full-screen display would hide the box. The mode stays while it is up.
    fb_leave_fullscreen();
    MessageBoxA(NULL, text, NULL, 0);
    fb_restore_desktop_mode();
    std::exit(1);
}

int show_main(const viewer_options &options) {
    // The modules keep the choices that are theirs: the timeline its calm show, the loader
    // its folder (kept here for the whole run, since the loader holds only a pointer).
    show_calm = options.calm;
    static std::string data_folder;
    data_folder = options.data_folder;
    data_files_folder = data_folder.c_str();
    if (!fb_open("Ulvo", frame_width, frame_height, options.windowed ? FB_WINDOWED : FB_FULLSCREEN))
        fatal_error("fuckin' looser");
    trace_step("display");
    // The audio library gets the window that is in front now, which is the display's.
    if (!BASS_Init(1, 44100, 256, GetForegroundWindow(), NULL))
        fatal_error("could not init bass");
    trace_step("audio");
    char music_path[4096];
    // A path too long to hold opens nothing, as a missing file does.
    if (!data_file_path("ulvo.mp3", music_path, sizeof music_path))
        music_path[0] = 0;
    music = BASS_StreamCreateFile(0, music_path, 0, 0, 0);
    trace_step("stream");

    load_picture("ulvo.gif", title_slot);
    trace_step("title");
    for (int i = 0; i < picture_count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02i.jpg", i);
        load_picture(name, i);
    }
    trace_step("pictures");

    // Only now, with everything loaded, does the music start, so the clock starts at 0.
    BASS_Start();
    BASS_StreamPlay(music, 1, 0);
    trace_step("play");

    for (bool first = true;; first = false) {
        const std::int64_t position = static_cast<std::int64_t>(BASS_ChannelGetPosition(music));
        compose_frame(position);
        fb_update(work_frame);
        if (first)
            trace_step("shown");
        const int stop = fb_pump();
        // Alt+Enter's switch could open neither full screen nor a window.
        if (stop < 0)
            fatal_error("fuckin' looser");
        if (stop)
            break;
    }
    fb_close();
    return 0;
}
