// make-data: writes the default show into a folder (ulvo.gif, 00.jpg..28.jpg, ulvo.mp3)
// and the program's icons into another.
// Usage: make-data [OUT_DIR] [--wav FILE] [--icons ICON_DIR]
// The output is the same byte for byte on every run and build type, so the committed
// data/ and desktop/icons/ can be checked against it.
#include "tools/make-data/icons.h"
#include "tools/make-data/music.h"
#include "tools/make-data/pictures.h"
#include "tools/media/writers.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static int usage(const char *name) {
    std::fprintf(stderr, "usage: %s [OUT_DIR] [--wav FILE] [--icons ICON_DIR]\n", name);
    return 2;
}

int main(int argc, char **argv) {
    const char *out_dir = nullptr, *wav = nullptr, *icons = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc)
            wav = argv[++i];
        else if (std::strcmp(argv[i], "--icons") == 0 && i + 1 < argc)
            icons = argv[++i];
        else if (argv[i][0] != '-' && !out_dir)
            out_dir = argv[i];
        else
            return usage(argv[0]);
    }
    if ((!out_dir && !icons) || (wav && !out_dir))
        return usage(argv[0]);
    if (icons && !md::write_icons(std::string(icons) + "/"))
        return 1;
    if (!out_dir)
        return 0;

    const std::string dir = std::string(out_dir) + "/";
    std::vector<std::uint8_t> rgb;

    md::draw_title(rgb);
    if (!media::write_gif(dir + "ulvo.gif", rgb, md::picture_width, md::picture_height)) {
        std::fprintf(stderr, "make-data: cannot write %sulvo.gif\n", dir.c_str());
        return 1;
    }
    for (int i = 0; i < md::picture_count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02i.jpg", i);
        md::draw_picture(i, rgb);
        if (!media::write_jpeg(dir + name, rgb, md::picture_width, md::picture_height)) {
            std::fprintf(stderr, "make-data: cannot write %s%s\n", dir.c_str(), name);
            return 1;
        }
    }

    std::vector<std::int16_t> pcm;
    md::loudness stats{};
    md::make_music(pcm, stats);
    if (!media::write_mp3(dir + "ulvo.mp3", pcm)) {
        std::fprintf(stderr, "make-data: cannot write %sulvo.mp3\n", dir.c_str());
        return 1;
    }
    if (wav && !media::write_wav(wav, pcm)) {
        std::fprintf(stderr, "make-data: cannot write %s\n", wav);
        return 1;
    }
    std::printf("music: %.1f s, peak %.2f dBFS, RMS %.2f dBFS, loudest 3 s %.2f dBFS, %.1f LUFS, "
                "limiter at most %.2f dB\n",
                (double)pcm.size() / 2 / md::sample_rate, stats.peak_db, stats.rms_db,
                stats.loudest_db, stats.lufs, stats.limited_db);
    return 0;
}
