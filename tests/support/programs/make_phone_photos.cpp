// Writes the phone-like photos (tests/support/cpp/phone_photos.h) into FOLDER/photos and a FLAC
// song of SECONDS into FOLDER/song.flac, for the tests of ulvo-make and of the web page's own
// show; prints each photo, in name order, as the tests look for it:
//   NAME broken|whole X Y WIDTH HEIGHT TOP_LEFT TOP_RIGHT BOTTOM_LEFT BOTTOM_RIGHT BORDER
// (its place when fitted, its upright quarters as RRGGBB, the black rows of its clear border).
//   make_phone_photos FOLDER SECONDS
#include "tests/support/cpp/phone_photos.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_phone_photos FOLDER SECONDS\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder + "/photos", error);
    const std::vector<phone_photo> photos =
        error ? std::vector<phone_photo>{} : write_phone_photos(folder + "/photos");
    if (photos.empty() || !write_flac_song(folder + "/song.flac", std::atof(argv[2]))) {
        std::fprintf(stderr, "make_phone_photos: cannot write into %s\n", folder.c_str());
        return 1;
    }
    for (const phone_photo &p : photos)
        std::printf("%s %s %d %d %d %d %06X %06X %06X %06X %d\n", p.name.c_str(),
                    p.broken ? "broken" : "whole", p.x, p.y, p.width, p.height,
                    unsigned(p.quarters[0]), unsigned(p.quarters[1]), unsigned(p.quarters[2]),
                    unsigned(p.quarters[3]), p.border);
    return 0;
}
