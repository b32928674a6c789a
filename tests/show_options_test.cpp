// The viewer's command line: what each option chooses, what each mistake says and the exit
// code it gives, and how a show's folder is found and checked.

#include "show/options.h"

#include "show/show.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The show's 31 file names, written empty: the options look only at what is there.
void write_names(const fs::path &folder, const std::vector<std::string> &leave_out = {}) {
    fs::create_directories(folder);
    std::vector<std::string> names = {"ulvo.mp3", "ulvo.gif"};
    for (int i = 0; i < picture_count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02i.jpg", i);
        names.push_back(name);
    }
    for (const std::string &name : names) {
        bool skip = false;
        for (const std::string &left : leave_out)
            skip = skip || left == name;
        if (!skip)
            std::fclose(std::fopen((folder / name).c_str(), "wb"));
    }
}

class ShowOptions : public testing::Test {
  protected:
    fs::path root;

    void SetUp() override {
        char name[] = "/tmp/ulvo_options_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        unsetenv("ULVO_DEFAULT_SHOW");
    }
    void TearDown() override {
        fs::remove_all(root);
        unsetenv("ULVO_DEFAULT_SHOW");
    }

    // What the parser gave: the show started with `options`, or the exit code in `status`.
    struct outcome {
        int start;
        int status;
        viewer_options options;
        std::string out, err;
    };
    static outcome parse(std::vector<std::string> args) {
        args.insert(args.begin(), "ulvo");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        outcome o{0, -1, {}, "", ""};
        // Marked, to see that a refusal leaves the caller's value alone.
        o.options.data_folder = "untouched";
        o.start =
            parse_viewer_options(static_cast<int>(args.size()), argv.data(), &o.options, &o.status);
        o.out = testing::internal::GetCapturedStdout();
        o.err = testing::internal::GetCapturedStderr();
        return o;
    }
};

TEST_F(ShowOptions, ChoicesFillTheViewersOptions) {
    write_names(root / "mine" / "data");
    write_names(root / "bare");
    const std::string mine = (root / "mine").string();
    struct {
        std::vector<std::string> args;
        int windowed, calm;
        std::string folder;
    } cases[] = {
        {{}, 0, 0, "data"},
        {{"--window"}, 1, 0, "data"},
        {{"--calm"}, 0, 1, "data"},
        {{"--calm", mine, "--window"}, 1, 1, mine + "/data"},
        // The data/ folder itself, and a trailing slash.
        {{(root / "mine" / "data").string() + "/"}, 0, 0, mine + "/data"},
        // A folder of the show's files under another name than data/.
        {{(root / "bare").string()}, 0, 0, (root / "bare").string()},
    };
    for (const auto &c : cases) {
        std::string said;
        for (const std::string &a : c.args)
            said += a + " ";
        const outcome o = parse(c.args);
        EXPECT_EQ(o.start, 1) << said << o.err;
        EXPECT_EQ(o.out + o.err, "") << said;
        EXPECT_EQ(o.options.windowed, c.windowed) << said;
        EXPECT_EQ(o.options.calm, c.calm) << said;
        EXPECT_EQ(o.options.data_folder, c.folder) << said;
    }
}

TEST_F(ShowOptions, HelpAndVersionAnswerOnStandardOutput) {
    outcome o = parse({"--help"});
    EXPECT_EQ(o.start, 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("Usage: ulvo [--window] [--calm] [FOLDER]\n", 0), 0u) << o.out;
    for (const char *word : {"--window", "--calm", "Alt+Enter", "Photosensitivity"})
        EXPECT_NE(o.out.find(word), std::string::npos) << word;
    o = parse({"--window", "--version"});
    EXPECT_EQ(o.start, 0);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "ulvo " ULVO_VERSION "\n");
    EXPECT_EQ(o.err, "");
}

// A mistake on the command line: one line naming it and --help, exit code 2, nothing chosen.
TEST_F(ShowOptions, UnknownOptionOrSecondFolderIsOneLineAndTwo) {
    write_names(root / "a" / "data");
    write_names(root / "b" / "data");
    const std::string a = (root / "a").string(), b = (root / "b").string();
    struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"--bogus"}, "'--bogus'"},        {{"--window", "-x"}, "'-x'"},
        {{"--windowed"}, "'--windowed'"},  {{a, b}, "'" + b + "'"},
        {{a, "--calm", b}, "'" + b + "'"},
    };
    for (const auto &c : cases) {
        const outcome o = parse(c.args);
        EXPECT_EQ(o.start, 0) << c.named;
        EXPECT_EQ(o.status, 2) << c.named;
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "not one line: " << o.err;
        EXPECT_EQ(o.options.data_folder, "untouched");
    }
}

// A folder that is not a show: its name and what is missing, exit code 1.
TEST_F(ShowOptions, FolderWithoutTheShowSaysWhatIsMissing) {
    write_names(root / "no-music" / "data", {"ulvo.mp3"});
    write_names(root / "gaps", {"03.jpg", "04.jpg", "05.jpg", "07.jpg", "ulvo.gif"});
    fs::create_directories(root / "empty");
    std::fclose(std::fopen((root / "file").c_str(), "wb"));
    struct {
        std::string folder;
        std::string says;
    } cases[] = {
        {(root / "nowhere").string(), (root / "nowhere").string() + ": no such folder"},
        {(root / "file").string(), (root / "file").string() + ": not a folder"},
        {(root / "no-music").string(),
         (root / "no-music" / "data").string() + ": missing ulvo.mp3"},
        {(root / "gaps").string(),
         (root / "gaps").string() + ": missing ulvo.gif, 03.jpg to 05.jpg, 07.jpg"},
        {(root / "empty").string(),
         (root / "empty").string() + ": missing ulvo.mp3, ulvo.gif, 00.jpg to 28.jpg"},
    };
    for (const auto &c : cases) {
        const outcome o = parse({"--window", c.folder});
        EXPECT_EQ(o.start, 0) << c.folder;
        EXPECT_EQ(o.status, 1) << c.folder;
        EXPECT_EQ(o.err, "ulvo: " + c.says + "\n");
        EXPECT_EQ(o.options.data_folder, "untouched");
    }
    // A picture that is a folder cannot be read.
    write_names(root / "odd", {"12.jpg"});
    fs::create_directories(root / "odd" / "12.jpg");
    const outcome o = parse({(root / "odd").string()});
    EXPECT_EQ(o.start, 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find((root / "odd" / "12.jpg").string() + ": cannot be read"),
              std::string::npos)
        << o.err;
}

// The launcher names the default show; a folder on the command line still wins over it.
TEST_F(ShowOptions, DefaultShowFromTheLauncher) {
    write_names(root / "mine" / "data");
    setenv("ULVO_DEFAULT_SHOW", "/usr/share/games/ulvo", 1);
    outcome o = parse({"--calm"});
    EXPECT_EQ(o.start, 1);
    EXPECT_EQ(o.options.data_folder, "/usr/share/games/ulvo/data");
    o = parse({(root / "mine").string()});
    EXPECT_EQ(o.start, 1);
    EXPECT_EQ(o.options.data_folder, (root / "mine" / "data").string());
    // Nothing to parse at all, as a caller without arguments may pass.
    unsetenv("ULVO_DEFAULT_SHOW");
    viewer_options options;
    int status = -1;
    EXPECT_EQ(parse_viewer_options(0, nullptr, &options, &status), 1);
    EXPECT_EQ(options.data_folder, "data");
}

// After "--" a name that starts with a dash is a folder.
TEST_F(ShowOptions, DoubleDashEndsTheOptions) {
    write_names(root / "-show" / "data");
    const fs::path here = fs::current_path();
    fs::current_path(root);
    const outcome o = parse({"--", "-show"});
    fs::current_path(here);
    EXPECT_EQ(o.start, 1) << o.err;
    EXPECT_EQ(o.options.data_folder, "-show/data");
}

} // namespace

// A message box wraps its text itself: the help's hard-wrapped prose is joined into paragraphs,
// while the heading, the table of options and the blank lines keep their lines.
TEST(BoxParagraphs, ProseJoinedTablesKept) {
    const struct {
        const char *text;
        const char *boxed;
    } cases[] = {
        {"", ""},
        {"one line\n", "one line\n"},
        {"Usage: x\nA sentence that\ngoes on.\n", "Usage: x\nA sentence that goes on.\n"},
        {"Usage: x\n\n  --a  one\n  --b  two\nAfter the\ntable.\n",
         "Usage: x\n\n  --a  one\n  --b  two\nAfter the table.\n"},
        {"Head\nfirst\nparagraph\n\nsecond\nparagraph",
         "Head\nfirst paragraph\n\nsecond paragraph"},
        {"Head\nprose\n  indented\n             more\n",
         "Head\nprose\n  indented\n             more\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(box_paragraphs(c.text), c.boxed) << c.text;
}
