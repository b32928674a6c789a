// The program ulvo-make as a viewer runs it: a folder of phone-like photos with a broken one
// and a FLAC song makes a show whose every picture is upright and keeps its shape, the first
// photo in 15.jpg, the music as long as the song; mistakes on the command line; where the show
// may go; and nothing written when the song, every picture or the title fails, or when it is
// interrupted.
#include "platform/audio/mp3/decoder.h"
#include "platform/decoders/decoders.h"
#include "tests/support/cpp/phone_photos.h"
#include "tests/support/cpp/picture_kinds.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct ran {
    int code = -1;
    std::string out, err;
};

class MakeProgram : public testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/ulvo-make-program-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Starts ulvo-make with `args`, its output into files of the test's folder.
    pid_t start(const std::vector<std::string> &args) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir + "/.out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir + "/.err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char *> argv = {const_cast<char *>(ULVO_MAKE)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, ULVO_MAKE, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    ran finish(pid_t pid) {
        ran r;
        int status = 0;
        if (waitpid(pid, &status, 0) == pid)
            r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = read_text(dir + "/.out");
        r.err = read_text(dir + "/.err");
        return r;
    }
    ran run(const std::vector<std::string> &args) { return finish(start(args)); }

    // What the test's folder holds, apart from the captured output.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const fs::directory_entry &e : fs::directory_iterator(dir))
            if (e.path().filename() != ".out" && e.path().filename() != ".err")
                names.insert(e.path().filename().string());
        return names;
    }

    std::string dir;
};

// A written picture, decoded, as 0xRRGGBB.
struct frame {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x] & 0xFFFFFF; }
};

frame decode_jpeg(const std::string &path) {
    const std::string bytes = read_text(path);
    frame f;
    tjhandle tj = tjInitDecompress();
    int sub = 0, space = 0;
    if (tjDecompressHeader3(tj, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                            &f.width, &f.height, &sub, &space) == 0) {
        f.pixels.resize(std::size_t(f.width) * f.height);
        tjDecompress2(tj, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                      reinterpret_cast<unsigned char *>(f.pixels.data()), f.width, 0, f.height,
                      TJPF_BGRX, 0);
    }
    tjDestroy(tj);
    return f;
}

frame decode_gif(const std::string &path) {
    const std::string bytes = read_text(path);
    decoded_picture decoded;
    frame f;
    if (decode_picture(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
                       &decoded) &&
        decoded.whole()) {
        f.width = decoded.width;
        f.height = decoded.height;
        f.pixels.assign(decoded.pixels, decoded.pixels + std::size_t(f.width) * f.height);
    }
    return f;
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance)
            return false;
    return true;
}

// The photo's quarters where they belong, and black around the place it is fitted to: upright
// and in its shape. Empty when it is; else what is wrong.
std::string check_photo(const frame &f, const phone_photo &p, int tolerance) {
    std::ostringstream wrong;
    if (f.width != 320 || f.height != 200)
        return "not 320x200";
    const int xs[2] = {p.x + p.width / 4, p.x + p.width * 3 / 4};
    const int ys[2] = {p.y + p.height / 4, p.y + p.height * 3 / 4};
    for (int q = 0; q < 4; ++q) {
        const std::uint32_t got = f.at(xs[q % 2], ys[q / 2]);
        if (!near(got, p.quarters[q], tolerance))
            wrong << std::hex << "quarter " << q << " is " << got << ", not " << p.quarters[q]
                  << "; ";
    }
    // Black a few pixels outside each edge of its place, and inside its clear border.
    const int away = 4 - p.border;
    const int mid_x = p.x + p.width / 2, mid_y = p.y + p.height / 2;
    const int outside[4][2] = {{p.x - away, mid_y},
                               {p.x + p.width - 1 + away, mid_y},
                               {mid_x, p.y - away},
                               {mid_x, p.y + p.height - 1 + away}};
    for (const auto &o : outside)
        if (o[0] >= 0 && o[0] < 320 && o[1] >= 0 && o[1] < 200 && !near(f.at(o[0], o[1]), 0, 16))
            wrong << "(" << std::dec << o[0] << "," << o[1] << ") is " << std::hex
                  << f.at(o[0], o[1]) << ", not black; ";
    return wrong.str();
}

long decoded_frames(const std::string &mp3) {
    std::unique_ptr<mp3_decoder> decoder =
        system_mp3_decoder.open(mp3_source::open_file(mp3.c_str(), 0, 0));
    if (!decoder)
        return -1;
    std::vector<unsigned char> block(1 << 16);
    long bytes = 0;
    while (const std::size_t got = decoder->read(block.data(), block.size()))
        bytes += static_cast<long>(got);
    return bytes / 4;
}

TEST_F(MakeProgram, PhonePhotosAndAFlacSongMakeAShow) {
    const std::string photos = dir + "/photos", song = dir + "/song.flac", show = dir + "/show";
    fs::create_directory(photos);
    const std::vector<phone_photo> all = write_phone_photos(photos);
    ASSERT_FALSE(all.empty()) << "the photos could not be made";
    const double seconds = 20.3;
    ASSERT_TRUE(write_flac_song(song, seconds));

    const ran r = run({"--music", song, photos, "-o", show});
    ASSERT_EQ(r.code, 0) << r.err;
    // The broken photo, named once, with why; nothing else complained of.
    const std::vector<std::string> complaints = lines_of(r.err);
    ASSERT_EQ(complaints.size(), 1u) << r.err;
    EXPECT_EQ(complaints[0].rfind("ulvo-make: " + photos +
                                      "/IMG_50.jpg: skipped: a damaged or cut-short JPEG (",
                                  0),
              0u)
        << complaints[0];

    std::set<std::string> want = {"ulvo.gif", "ulvo.mp3"};
    for (int slot = 0; slot < 29; ++slot)
        want.insert((slot < 10 ? "0" : "") + std::to_string(slot) + ".jpg");
    std::set<std::string> got;
    for (const fs::directory_entry &e : fs::directory_iterator(show + "/data"))
        got.insert(e.path().filename().string());
    EXPECT_EQ(got, want);
    EXPECT_EQ(entries(), (std::set<std::string>{"photos", "show", "song.flac"}))
        << "a temporary folder was left";

    // The photos in name order, the first in 15.jpg, the rest after it round the slots.
    std::vector<phone_photo> good;
    for (const phone_photo &p : all)
        if (!p.broken)
            good.push_back(p);
    for (int slot = 0; slot < 29; ++slot) {
        const phone_photo &p = good[std::size_t((slot - 15 + 29) % 29) % good.size()];
        char name[16];
        std::snprintf(name, sizeof name, "%02d.jpg", slot);
        EXPECT_EQ(check_photo(decode_jpeg(show + "/data/" + name), p, 24), "")
            << name << " should be " << p.name;
    }
    // The title is the first photo, as a GIF of its own colours, read as the show reads it.
    EXPECT_EQ(check_photo(decode_gif(show + "/data/ulvo.gif"), good[0], 24), "") << "ulvo.gif";

    // As long as the song, within a frame of the show.
    EXPECT_NEAR(decoded_frames(show + "/data/ulvo.mp3"), seconds * 44100, 44100 / 60);

    // A line a file, where the output is not a terminal, then what was made.
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 34u) << r.out;
    EXPECT_EQ(lines[15], "15.jpg   " + photos + "/IMG_2.jpg (4000x3000 JPEG)");
    EXPECT_EQ(lines[16], "16.jpg   " + photos +
                             "/IMG_9.jpg (600x800 JPEG, turned by EXIF "
                             "orientation 6)");
    EXPECT_EQ(lines[29], "ulvo.gif " + photos + "/IMG_2.jpg (4000x3000 JPEG)");
    EXPECT_EQ(lines[30], "ulvo.mp3 " + song + " (FLAC, encoded at 192 kbit/s)");
    EXPECT_EQ(lines[31], "ulvo-make: wrote " + show +
                             "/data: 29 pictures from 6 of yours, the title and the music");
    EXPECT_EQ(lines[32], "ulvo-make: the music lasts 20.3 s (0:20); a song shorter than 68 s "
                         "ends before the strobe: this one ends in the fade (15 to 55 s), "
                         "before the stronger noise (55 s)");
}

TEST_F(MakeProgram, CommandLineMistakesAreOneLineAndExit2) {
    struct mistake {
        std::vector<std::string> args;
        std::string said;
    };
    const std::string tail = " (ulvo-make --help says what there is)\n";
    const mistake mistakes[] = {
        {{}, "no song: --music SONG is needed"},
        {{"--music"}, "--music needs a song"},
        {{"--music=", "a.jpg", "-o", "x"}, "--music needs a song"},
        {{"--music", "s.flac", "a.jpg"}, "no folder to write: -o FOLDER is needed"},
        {{"--music", "s.flac", "-o", "x"}, "no pictures: name at least one picture or folder"},
        {{"--music", "s.flac", "a.jpg", "-o"}, "-o needs a folder"},
        {{"--music", "a.mp3", "--music", "b.mp3", "p.jpg", "-o", "x"},
         "a second --music 'b.mp3' after 'a.mp3'"},
        {{"--fit", "--music", "s.flac", "a.jpg", "-o", "x"}, "unknown option '--fit'"},
    };
    for (const mistake &m : mistakes) {
        SCOPED_TRACE(m.said);
        const ran r = run(m.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "ulvo-make: " + m.said + tail);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(entries(), std::set<std::string>{});

    ran r = run({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "ulvo-make " ULVO_VERSION "\n");
    r = run({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("usage: ulvo-make ", 0), 0u) << r.out;
}

// A show made quickly: two small photos and a short WAV.
struct small_show {
    std::string photo, other, song;
};

small_show make_small(const std::string &dir) {
    small_show s{dir + "/a.jpg", dir + "/b.png", dir + "/song.flac"};
    EXPECT_TRUE(write_bytes_file(
        s.photo, jpeg_of(quarters(80, 60, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF))));
    EXPECT_TRUE(write_bytes_file(
        s.other,
        png_of(quarters(60, 80, 0xFF00FFFF, 0xFFFFFF00, 0xFFFF00FF, 0xFF000000), png_kind::rgba)));
    EXPECT_TRUE(write_flac_song(s.song, 1.5));
    return s;
}

TEST_F(MakeProgram, WhereTheShowMayGo) {
    const small_show s = make_small(dir);
    const std::string show = dir + "/show";

    // Into a folder that does not exist yet, and into one that is empty.
    ran r = run({"--music", s.song, s.photo, "-o", show});
    ASSERT_EQ(r.code, 0) << r.err;
    fs::create_directory(dir + "/empty");
    r = run({"--music", s.song, s.photo, "-o", dir + "/empty/"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir + "/empty/data/15.jpg"));

    // Not over a show that is there, nor where it cannot go: each said, nothing changed.
    const std::string before = read_text(show + "/data/15.jpg");
    std::ofstream(dir + "/a-file") << "text";
    fs::create_directories(dir + "/holds-data");
    std::ofstream(dir + "/holds-data/data") << "text";
    struct refused {
        std::vector<std::string> args;
        std::string said;
    };
    const refused cases[] = {
        {{"--music", s.song, s.other, "-o", show},
         show + ": is not empty (--force writes the show into it, replacing its data/ folder)"},
        {{"--music", s.song, s.other, "-o", dir + "/a-file"},
         dir + "/a-file: exists and is not a folder"},
        {{"--music", s.song, s.other, "-o", dir + "/nowhere/show"},
         dir + "/nowhere/show: cannot be made: there is no folder " + dir + "/nowhere"},
        {{"--force", "--music", s.song, s.other, "-o", dir + "/holds-data"},
         dir + "/holds-data: holds a data that is not a folder, which the show's data/ would "
               "replace"},
    };
    const std::set<std::string> unchanged = entries();
    for (const refused &c : cases) {
        SCOPED_TRACE(c.said);
        r = run(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "ulvo-make: " + c.said + "\n");
        EXPECT_EQ(entries(), unchanged);
    }
    EXPECT_EQ(read_text(show + "/data/15.jpg"), before);

    // --force replaces data/ whole and leaves the rest of the folder.
    std::ofstream(show + "/ulvo-capture.y4m") << "a recording";
    std::ofstream(show + "/data/stray.txt") << "left by hand";
    r = run({"--force", "--music", s.song, s.other, "-o", show});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(read_text(show + "/data/15.jpg"), before);
    EXPECT_FALSE(fs::exists(show + "/data/stray.txt"));
    EXPECT_EQ(read_text(show + "/ulvo-capture.y4m"), "a recording");
    std::set<std::string> in_show;
    for (const fs::directory_entry &e : fs::directory_iterator(show))
        in_show.insert(e.path().filename().string());
    EXPECT_EQ(in_show, (std::set<std::string>{"data", "ulvo-capture.y4m"}));
}

TEST_F(MakeProgram, NothingIsWrittenWhenTheSongTheTitleOrEveryPictureFails) {
    const small_show s = make_small(dir);
    const std::string show = dir + "/show", broken = dir + "/broken.jpg";
    std::ofstream(broken) << "not a picture";
    struct failing {
        std::vector<std::string> args;
        std::vector<std::string> said; // the lines on standard error
    };
    const std::string not_a_picture =
        "not a picture that ulvo-make reads (JPEG, PNG, GIF, BMP, WebP, HEIC or HEIF)";
    const failing cases[] = {
        {{"--music", dir + "/missing.flac", s.photo, "-o", show},
         {dir + "/missing.flac: cannot be read (No such file or directory)"}},
        {{"--music", s.song, broken, dir + "/gone.png", "-o", show},
         // What is not there is said as the files are listed, before any is read.
         {dir + "/gone.png: skipped: no such file", broken + ": skipped: " + not_a_picture,
          "no picture could be read; nothing written"}},
        {{"--title", broken, "--music", s.song, s.photo, "-o", show},
         {broken + ": " + not_a_picture}},
    };
    const std::set<std::string> before = entries();
    for (const failing &c : cases) {
        SCOPED_TRACE(c.said.back());
        const ran r = run(c.args);
        EXPECT_EQ(r.code, 1);
        std::string err;
        for (const std::string &line : c.said)
            err += "ulvo-make: " + line + "\n";
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(entries(), before);
    }
}

// Interrupted while it encodes a long song: it ends at once, and leaves nothing behind.
TEST_F(MakeProgram, InterruptedItLeavesNothing) {
    const small_show s = make_small(dir);
    const std::string long_song = dir + "/long.flac";
    ASSERT_TRUE(write_flac_song(long_song, 300));
    const std::set<std::string> before = entries();
    const pid_t pid = start({"--music", long_song, s.photo, "-o", dir + "/show"});
    // The temporary folder appears beside the show's place once the pictures are made.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    bool working = false;
    while (!working && std::chrono::steady_clock::now() < give_up) {
        for (const std::string &name : entries())
            working = working || name.rfind(".show.ulvo-make-", 0) == 0;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(working) << "no temporary folder within 60 s";
    kill(pid, SIGINT);
    const ran r = finish(pid);
    EXPECT_EQ(r.code, 130) << r.err;
    EXPECT_EQ(entries(), before);
}

} // namespace
