// ulvo-make's music: songs of each kind libsndfile writes become an MP3 as long as the song
// (within one frame of the show, 1/60 s) with its channels where they were; AAC goes through
// ffmpeg, and is refused with a message where there is none; every kind of MP3 that every
// system plays is copied as it is, the others encoded again; what is said of the timeline.
#include "platform/audio/mp3/decoder.h"
#include "tests/support/cpp/mp3_kinds.h"
#include "tests/support/cpp/tone_mp3.h"
#include "tools/make/song.h"
#include "tools/media/programs.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double pi = 3.14159265358979323846;
constexpr long frame_samples = 44100 / 60; // one frame of the show, in samples

// A folder of the test's own, removed afterwards.
class MakeSong : public testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/ulvo-make-song-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

struct decoded {
    long frames = 0;
    double left_rms = 0, right_rms = 0;
};

// The show's own decoding of an MP3: 44100 Hz stereo s16, delay and padding cut.
decoded decode(const std::string &path) {
    decoded d;
    std::unique_ptr<mp3_decoder> decoder =
        system_mp3_decoder.open(mp3_source::open_file(path.c_str(), 0, 0));
    if (!decoder)
        return d;
    std::vector<short> block(8192);
    double left = 0, right = 0;
    while (const std::size_t got =
               decoder->read(reinterpret_cast<unsigned char *>(block.data()), block.size() * 2)) {
        for (std::size_t i = 0; i + 1 < got / 2; i += 2) {
            left += double(block[i]) * block[i];
            right += double(block[i + 1]) * block[i + 1];
        }
        d.frames += static_cast<long>(got / 4);
    }
    if (d.frames > 0) {
        d.left_rms = std::sqrt(left / double(d.frames)) / 32768;
        d.right_rms = std::sqrt(right / double(d.frames)) / 32768;
    }
    return d;
}

// Tones through libsndfile: channel c at amplitude levels[c], each at its own pitch.
bool write_song(const std::string &path, int format, int rate, const std::vector<double> &levels,
                double seconds) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(levels.size());
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const long frames = std::lround(seconds * rate);
    std::vector<float> samples(std::size_t(frames) * levels.size());
    for (long i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < levels.size(); ++c)
            samples[std::size_t(i) * levels.size() + c] =
                static_cast<float>(levels[c] * std::sin(2 * pi * (330.0 + 110 * c) * i / rate));
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && ok;
}

// What `path` becomes: planned, written, decoded.
decoded make_music(const std::string &path, const std::string &mp3, song_plan *plan) {
    std::string why;
    EXPECT_TRUE(plan_song(path, plan, &why)) << why;
    EXPECT_TRUE(write_song(
        path, *plan, mp3, [](double) { return true; }, &why))
        << why;
    return decode(mp3);
}

TEST_F(MakeSong, EachKindBecomesAnMp3AsLongAsTheSong) {
    // A sine's RMS is its amplitude over the square root of 2.
    struct kind {
        const char *name;
        int format;
        int rate;
        std::vector<double> levels; // of each channel
        const char *said;
        double left_rms, right_rms; // expected in the show's stereo
    };
    const double side = 0.70710678 * 0.5 / 1.70710678; // a third channel at -3 dB, scaled
    const kind kinds[] = {
        {"WAV 16-bit stereo",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         44100,
         {0.5, 0.1},
         "WAV",
         0.5 / std::sqrt(2),
         0.1 / std::sqrt(2)},
        {"WAV 22050 Hz mono",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         22050,
         {0.4},
         "WAV",
         0.4 / std::sqrt(2),
         0.4 / std::sqrt(2)},
        {"WAV three channels",
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         44100,
         {0.5, 0, 0.5},
         "WAV",
         std::hypot(0.5 / 1.70710678, side) / std::sqrt(2),
         side / std::sqrt(2)},
        {"FLAC 24-bit 48000 Hz",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
         48000,
         {0.1, 0.5},
         "FLAC",
         0.1 / std::sqrt(2),
         0.5 / std::sqrt(2)},
        {"Ogg Vorbis",
         SF_FORMAT_OGG | SF_FORMAT_VORBIS,
         44100,
         {0.5, 0.1},
         "Ogg Vorbis",
         0.5 / std::sqrt(2),
         0.1 / std::sqrt(2)},
        {"Opus",
         SF_FORMAT_OGG | SF_FORMAT_OPUS,
         48000,
         {0.5, 0.1},
         "Opus",
         0.5 / std::sqrt(2),
         0.1 / std::sqrt(2)},
    };
    const double seconds = 3.3;
    for (const kind &k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string song = dir + "/song", mp3 = dir + "/ulvo.mp3";
        fs::remove(mp3);
        ASSERT_TRUE(write_song(song, k.format, k.rate, k.levels, seconds));
        song_plan plan;
        const decoded d = make_music(song, mp3, &plan);
        EXPECT_EQ(plan.way, song_way::sndfile);
        EXPECT_EQ(plan.kind, k.said);
        EXPECT_NEAR(d.frames, seconds * 44100, frame_samples);
        // Within 1 dB, channel by channel.
        EXPECT_NEAR(20 * std::log10(d.left_rms / k.left_rms), 0, 1) << d.left_rms;
        EXPECT_NEAR(20 * std::log10(d.right_rms / k.right_rms), 0, 1) << d.right_rms;
        EXPECT_NEAR(music_seconds(mp3), double(d.frames) / 44100, 1e-9);
    }
}

// Every kind of MP3 the show's tests know: those that every system plays are copied byte for
// byte; those the Windows codec refuses (other layers, the free format) are encoded again, to
// the same length; what is not MP3 is not copied.
TEST_F(MakeSong, Mp3sAreCopiedWhereEverySystemPlaysThem) {
    for (const mp3_kind &k : mp3_kinds()) {
        SCOPED_TRACE(k.name);
        const std::string song = dir + "/" + k.name + ".mp3", mp3 = dir + "/ulvo.mp3";
        fs::remove(mp3);
        ASSERT_TRUE(write_file(song, k.bytes));
        song_plan plan;
        std::string why;
        const int planned = plan_song(song, &plan, &why);
        if (!k.audio) {
            EXPECT_TRUE(!planned || plan.way != song_way::copy);
            continue;
        }
        ASSERT_TRUE(planned) << why;
        EXPECT_EQ(plan.way, k.acm_refuses ? song_way::sndfile : song_way::copy);
        ASSERT_TRUE(write_song(
            song, plan, mp3, [](double) { return true; }, &why))
            << why;
        if (plan.way == song_way::copy) {
            std::ifstream in(mp3, std::ios::binary);
            EXPECT_EQ(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}), k.bytes);
        }
        EXPECT_NEAR(decode(mp3).frames, k.length / 4, frame_samples);
    }
}

// AAC in an M4A, made by ffmpeg from a WAV of ours: encoded through ffmpeg where it is
// installed, its channels where they were; named with a message where it is not (a PATH
// without it).
TEST_F(MakeSong, AacGoesThroughFfmpeg) {
    if (find_program("ffmpeg").empty())
        GTEST_SKIP() << "no ffmpeg here to make the AAC with";
    const std::string wav = dir + "/song.wav", song = dir + "/song.m4a", mp3 = dir + "/ulvo.mp3";
    ASSERT_TRUE(write_song(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, {0.5, 0.1}, 4.5));
    ASSERT_EQ(
        std::system(
            ("ffmpeg -nostdin -loglevel error -i '" + wav + "' -c:a aac '" + song + "'").c_str()),
        0);
    song_plan plan;
    const decoded d = make_music(song, mp3, &plan);
    EXPECT_EQ(plan.way, song_way::ffmpeg);
    // AAC adds its own priming, which the M4A's edit list removes: within a frame of the show.
    EXPECT_NEAR(d.frames, 4.5 * 44100, frame_samples);
    EXPECT_NEAR(20 * std::log10(d.left_rms / (0.5 / std::sqrt(2))), 0, 1) << d.left_rms;
    EXPECT_NEAR(20 * std::log10(d.right_rms / (0.1 / std::sqrt(2))), 0, 1) << d.right_rms;

    const char *path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    setenv("PATH", dir.c_str(), 1);
    std::string why;
    const int planned = plan_song(song, &plan, &why);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(planned);
    EXPECT_NE(why.find("ffmpeg, which is not installed"), std::string::npos) << why;
}

TEST_F(MakeSong, SongsThatCannotBeReadSayWhy) {
    const std::string empty = dir + "/empty.flac", words = dir + "/words.ogg";
    ASSERT_TRUE(write_file(empty, {}));
    const std::string text = "not a song";
    ASSERT_TRUE(write_file(words, std::vector<unsigned char>(text.begin(), text.end())));
    struct bad {
        std::string path;
        const char *why;
    };
    const bad cases[] = {
        {dir + "/missing.flac", "cannot be read (No such file or directory)"},
        {dir, "a folder, not a song"},
        {empty, "an empty file"},
    };
    for (const bad &c : cases) {
        SCOPED_TRACE(c.path);
        song_plan plan;
        std::string why;
        EXPECT_FALSE(plan_song(c.path, &plan, &why));
        EXPECT_EQ(why, c.why);
    }
    // Text goes to ffmpeg, if anything, which says it cannot decode it.
    song_plan plan;
    std::string why;
    if (plan_song(words, &plan, &why)) {
        EXPECT_EQ(plan.way, song_way::ffmpeg);
        EXPECT_FALSE(write_song(
            words, plan, dir + "/ulvo.mp3", [](double) { return true; }, &why));
        EXPECT_NE(why.find("ffmpeg cannot decode it"), std::string::npos) << why;
    }
}

TEST(MakeSongPhases, WhatOfTheTimelineASongReaches) {
    struct phase {
        double seconds;
        const char *said;
    };
    const phase phases[] = {
        {200, "it reaches the strobe (from 68 s)"},
        {68, "it reaches the strobe (from 68 s)"},
        {67.9, "a song shorter than 68 s ends before the strobe: this one ends in the stronger "
               "noise (55 to 68 s)"},
        {55, "a song shorter than 68 s ends before the strobe: this one ends in the stronger "
             "noise (55 to 68 s)"},
        {54.9, "a song shorter than 68 s ends before the strobe: this one ends in the fade (15 "
               "to 55 s), before the stronger noise (55 s)"},
        {14.9, "a song shorter than 68 s ends before the strobe: this one ends during the title "
               "(0 to 15 s), before the pictures (15 s)"},
    };
    for (const phase &p : phases)
        EXPECT_EQ(song_phases(p.seconds), p.said) << p.seconds;
}

} // namespace
