#pragma once
// What ulvo-make says while it works: on a terminal, a bar on standard error redrawn in place;
// elsewhere, a line a file written on standard output. Complaints go to standard error either
// way, with the bar cleared first and drawn again after.

#include <cstdio>
#include <string>

class progress_report {
  public:
    // The bar on `bar_out` where that is a terminal; otherwise the lines on `lines_out`.
    progress_report(std::FILE *lines_out, std::FILE *bar_out);

    void set_total(int steps) { total_ = steps; }
    // A step starts, named `what`; `part` is how much of it is done.
    void start(const std::string &what);
    void part(double part);
    void done();
    // A line a file, where there is no bar.
    void line(const std::string &text);
    void complain(const std::string &text);
    // Ends the bar's line.
    void finish();

  private:
    void draw(bool now);
    std::FILE *lines_out_;
    std::FILE *bar_out_;
    bool bar_;
    int total_ = 1, done_ = 0;
    double part_ = 0;
    std::string what_;
    double last_draw_ = -1;
    bool drawn_ = false;
};

// The bar's text: "[#####-----]  3/31  IMG_1234.jpg", `width` characters at most.
std::string progress_bar_text(int done, int total, double part, const std::string &what, int width);
