// The phone-like photos and the FLAC song of ulvo-make's whole-folder tests.
#include "tests/support/cpp/phone_photos.h"

#include "tests/support/cpp/picture_kinds.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, Y = 0xFFFF00,
                        C = 0x00FFFF, M = 0xFF00FF;

argb_picture upright(const phone_photo &p, int width, int height) {
    return quarters(width, height, 0xFF000000u | p.quarters[0], 0xFF000000u | p.quarters[1],
                    0xFF000000u | p.quarters[2], 0xFF000000u | p.quarters[3]);
}

} // namespace

std::vector<phone_photo> write_phone_photos(const std::string &folder) {
    std::vector<phone_photo> photos;
    bool ok = true;
    const auto add = [&](phone_photo p, const pixel_bytes &bytes) {
        ok = ok && !bytes.empty() && write_bytes_file(folder + "/" + p.name, bytes);
        photos.push_back(p);
    };
    // 4:3 fills the frame; 3:4 is 180 columns wide (240 units of the 4:3 screen, 3/4 of them);
    // 1080x2340 is 111; 4:1 is 67 rows tall (80 units, over 1.2 units a row).
    const phone_photo camera{"IMG_2.jpg", false, 0, 0, 320, 200, {R, G, B, W}};
    add(camera, jpeg_of(upright(camera, 4000, 3000)));
    const phone_photo turned_6{"IMG_9.jpg", false, 70, 0, 180, 200, {Y, C, M, W}};
    add(turned_6, jpeg_of(stored_for(upright(turned_6, 600, 800), 6), 6));
    const phone_photo turned_8{"IMG_10.jpg", false, 70, 0, 180, 200, {G, R, W, B}};
    add(turned_8, jpeg_of(stored_for(upright(turned_8, 600, 800), 8), 8, true));
    // As phones write a HEIC: stored on its side, its turn in the file and in EXIF alike.
    const phone_photo heic{"IMG_11.heic", false, 0, 0, 320, 200, {B, W, R, G}};
    add(heic, heic_of(stored_for(upright(heic, 640, 480), 6), 6, true));
    // A screenshot with a clear border of 100 pixels: 10 columns and 8 rows of black.
    phone_photo shot{"IMG_12.png", false, 104, 0, 111, 200, {C, Y, W, R}, 8};
    argb_picture screen = upright(shot, 1080, 2340);
    for (int y = 0; y < 2340; ++y)
        for (int x = 0; x < 1080; ++x)
            if (x < 100 || y < 100 || x >= 980 || y >= 2240)
                screen.pixels[std::size_t(y) * 1080 + x] = 0x00FFFFFF;
    add(shot, png_of(screen, png_kind::rgba));
    // Broken: a photo cut off half way.
    pixel_bytes cut = jpeg_of(upright(camera, 800, 600));
    cut.resize(cut.size() / 2);
    phone_photo broken{"IMG_50.jpg", true};
    add(broken, cut);
    const phone_photo panorama{"IMG_100.jpg", false, 0, 66, 320, 67, {W, B, G, R}};
    add(panorama, jpeg_of(upright(panorama, 8000, 2000)));
    return ok ? photos : std::vector<phone_photo>{};
}

bool write_flac_song(const std::string &path, double seconds) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    // Written a second at a time: a long song need not lie in memory whole.
    const long frames = std::lround(seconds * info.samplerate);
    std::vector<float> samples(std::size_t(info.samplerate) * 2);
    bool ok = true;
    for (long done = 0; ok && done < frames;) {
        const long n = std::min<long>(frames - done, info.samplerate);
        for (long i = 0; i < n; ++i) {
            const double t = double(done + i) / info.samplerate;
            samples[std::size_t(i) * 2] = static_cast<float>(0.2 * std::sin(2 * M_PI * 220 * t));
            samples[std::size_t(i) * 2 + 1] =
                static_cast<float>(0.2 * std::sin(2 * M_PI * 277 * t));
        }
        ok = sf_writef_float(file, samples.data(), n) == n;
        done += n;
    }
    return sf_close(file) == 0 && ok;
}
