// ulvo-make's rules against the table of cases in tests/make_rules.txt: the slots each picture
// goes to, a folder's name order, the eight EXIF orientations, placement at 4:3 (fit and fill)
// and alpha over black.
#include "tests/support/cpp/make_rules_table.h"
#include "tools/make/show_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::vector<rule_case> &cases() {
    static const std::vector<rule_case> all =
        read_rule_cases(ULVO_SOURCE_DIR "/tests/make_rules.txt");
    return all;
}

std::vector<rule_case> of(const std::string &kind) {
    std::vector<rule_case> some = rule_cases_of(cases(), kind);
    EXPECT_FALSE(some.empty()) << "tests/make_rules.txt holds no " << kind << " case";
    return some;
}

std::string where(const rule_case &c) {
    return "tests/make_rules.txt:" + std::to_string(c.line);
}

TEST(MakeRules, SlotsHoldTheFirstPictureIn15AndTheRestAfterIt) {
    for (const rule_case &c : of("slots")) {
        SCOPED_TRACE(where(c));
        ASSERT_EQ(c.values.size(), 1u + picture_count);
        std::vector<int> want;
        for (std::size_t i = 1; i < c.values.size(); ++i)
            want.push_back(std::stoi(c.values[i]));
        EXPECT_EQ(slot_pictures(std::stoi(c.values[0])), want);
    }
    EXPECT_TRUE(slot_pictures(0).empty());
}

TEST(MakeRules, FolderNamesInNaturalOrder) {
    for (const rule_case &c : of("order")) {
        SCOPED_TRACE(where(c));
        // From the reverse order and from each rotation of it.
        for (std::size_t turn = 0; turn < c.values.size(); ++turn) {
            std::vector<std::string> names(c.values.rbegin(), c.values.rend());
            std::rotate(names.begin(), names.begin() + static_cast<long>(turn), names.end());
            std::sort(names.begin(), names.end(), natural_less);
            EXPECT_EQ(names, c.values);
        }
        for (const std::string &name : c.values)
            EXPECT_FALSE(natural_less(name, name)) << name;
    }
}

TEST(MakeRules, EachOrientationTurnsTheStoredPictureUpright) {
    for (const rule_case &c : of("orientation")) {
        SCOPED_TRACE(where(c));
        ASSERT_EQ(c.values.size(), 6u);
        const int tag = std::stoi(c.values[0]);
        const int width = std::stoi(c.values[1]);
        const int height = std::stoi(c.values[1].substr(c.values[1].find('x') + 1));
        std::vector<std::uint32_t> stored(std::size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                stored[std::size_t(y) * width + x] = quarter_colour(
                    c.values[2 + (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)]);
        std::vector<std::uint32_t> upright(stored.size());
        turn_upright(stored.data(), width, height, tag, upright.data());
        const orientation_steps steps = orientation_of(tag);
        ASSERT_EQ(steps.swap ? height : width, 80);
        // Every pixel of the upright 80x60 in its quarter's colour: red, green / blue, white.
        const std::uint32_t want[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
        int wrong = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x)
                wrong += upright[std::size_t(y) * 80 + x] != want[(y >= 30 ? 2 : 0) + (x >= 40)];
        EXPECT_EQ(wrong, 0) << "pixels out of place for orientation " << tag;
    }
}

TEST(MakeRules, PlacementKeepsTheShapeSeenAt4To3) {
    for (const rule_case &c : of("place")) {
        SCOPED_TRACE(where(c));
        ASSERT_EQ(c.values.size(), 10u);
        const int width = std::stoi(c.values[0]);
        const int height = std::stoi(c.values[0].substr(c.values[0].find('x') + 1));
        const placement p = place_picture(width, height, c.values[1] == "fill");
        EXPECT_EQ(p.x, std::stoi(c.values[2]));
        EXPECT_EQ(p.y, std::stoi(c.values[3]));
        EXPECT_EQ(p.width, std::stoi(c.values[4]));
        EXPECT_EQ(p.height, std::stoi(c.values[5]));
        // The table gives six figures.
        const double got[4] = {p.src_x, p.src_y, p.src_width, p.src_height};
        for (int i = 0; i < 4; ++i) {
            const double want = std::stod(c.values[6 + std::size_t(i)]);
            EXPECT_NEAR(got[i], want, 1e-5 * std::max(1.0, want)) << "source field " << i;
        }
    }
}

TEST(MakeRules, AlphaOverBlack) {
    for (const rule_case &c : of("over_black")) {
        SCOPED_TRACE(where(c));
        ASSERT_EQ(c.values.size(), 2u);
        EXPECT_EQ(over_black(static_cast<std::uint32_t>(std::stoul(c.values[0], nullptr, 16))),
                  std::stoul(c.values[1], nullptr, 16));
    }
}

} // namespace
