#pragma once
// The show's music from any song. An MP3 that the show plays on every system (Layer III at a
// bit rate of its own frames) is copied as it is. Other songs are decoded, by libsndfile (WAV,
// FLAC, Ogg Vorbis, Opus, other MPEG layers) or else by an installed ffmpeg program run as a
// separate process (AAC, M4A and the rest: FFmpeg's libraries, as Debian builds them, are
// under the GPL, so they are not linked), and encoded to MP3 by LAME at the default show's
// quality.

#include <cstdint>
#include <functional>
#include <string>

enum class song_way { copy, sndfile, ffmpeg };

struct song_plan {
    song_way way = song_way::copy;
    std::string kind; // what it is, as said to the viewer: "MP3", "FLAC", ...
};

// How the song becomes the show's music; 0 with why not (missing, unreadable, no sound, or a
// kind that needs ffmpeg where there is none).
int plan_song(const std::string &path, song_plan *plan, std::string *why);

// Writes the music to `mp3_path` as planned. `progress` is told how much is done (0 to 1,
// where the song's length is known beforehand) and stops the work when it returns false.
int write_song(const std::string &path, const song_plan &plan, const std::string &mp3_path,
               const std::function<bool(double)> &progress, std::string *why);

// The music's length as the show plays it, in seconds; negative when it cannot be played.
double music_seconds(const std::string &mp3_path);

// What of the show's timeline music of this length reaches, as a phrase: "it reaches the
// strobe (from 68 s)", "it ends in the fade, before ...".
std::string song_phases(double seconds);
