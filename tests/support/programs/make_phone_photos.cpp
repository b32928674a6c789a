// Writes the phone-like photos (tests/support/cpp/phone_photos.h) into FOLDER/photos and a FLAC
// song of SECONDS into FOLDER/song.flac, for the shell tests of ulvo-make.
//   make_phone_photos FOLDER SECONDS
#include "tests/support/cpp/phone_photos.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_phone_photos FOLDER SECONDS\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder + "/photos", error);
    if (error || write_phone_photos(folder + "/photos").empty() ||
        !write_flac_song(folder + "/song.flac", std::atof(argv[2]))) {
        std::fprintf(stderr, "make_phone_photos: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
