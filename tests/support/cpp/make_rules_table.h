#pragma once
// The cases of tests/make_rules.txt, read for the tests of ulvo-make's rules and of its
// reading of pictures.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct rule_case {
    std::string kind;                // slots, order, orientation, place or over_black
    std::vector<std::string> values; // the columns after it
    int line = 0;
};

inline std::vector<rule_case> read_rule_cases(const std::string &path) {
    std::vector<rule_case> cases;
    std::ifstream in(path);
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        std::istringstream words(text);
        rule_case c;
        c.line = line;
        if (!(words >> c.kind) || c.kind[0] == '#')
            continue;
        for (std::string w; words >> w;)
            c.values.push_back(w);
        cases.push_back(c);
    }
    return cases;
}

inline std::vector<rule_case> rule_cases_of(const std::vector<rule_case> &all,
                                            const std::string &kind) {
    std::vector<rule_case> some;
    for (const rule_case &c : all)
        if (c.kind == kind)
            some.push_back(c);
    return some;
}

// The quarters' colours of the orientation cases, 0xAARRGGBB.
inline std::uint32_t quarter_colour(const std::string &letter) {
    return letter == "R"   ? 0xFFFF0000u
           : letter == "G" ? 0xFF00FF00u
           : letter == "B" ? 0xFF0000FFu
                           : 0xFFFFFFFFu;
}
