// ulvo-make's progress: the bar on a terminal, a line a file elsewhere.
#include "tools/make/progress.h"

#include <ctime>
#include <unistd.h>

namespace {

// A monotonic clock, so throttling the bar is unaffected by changes to the wall clock.
double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr int bar_cells = 24;
constexpr int line_width = 79;

} // namespace

std::string progress_bar_text(int done, int total, double part, const std::string &what,
                              int width) {
    if (total < 1)
        total = 1;
    // `part` is clamped to 0..1 and the share capped at 1. For example, done 3, part 0.5 and total
    // 10 give 0.35, which fills 8 of 24 cells.
    double share = (done + (part < 0 ? 0 : part > 1 ? 1 : part)) / total;
    share = share > 1 ? 1 : share;
    const int filled = static_cast<int>(share * bar_cells);
    std::string text = "[";
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(bar_cells - filled), '-');
    text += "] ";
    // Counts from 1 the step under way, never past the total: done 3 of 10 shows "4/10".
    text += std::to_string(done < total ? done + 1 : total);
    text += "/";
    text += std::to_string(total);
    text += "  ";
    // The name keeps its end, which tells a file from its neighbours.
    const std::size_t room =
        width > static_cast<int>(text.size()) ? static_cast<std::size_t>(width) - text.size() : 0;
    if (what.size() <= room)
        text += what;
    else if (room > 3)
        text.append("...").append(what, what.size() - (room - 3), std::string::npos);
    return text;
}

// The bar is drawn only when bar_out is a terminal; otherwise line() prints instead.
progress_report::progress_report(std::FILE *lines_out, std::FILE *bar_out)
    : lines_out_(lines_out), bar_out_(bar_out), bar_(isatty(fileno(bar_out)) != 0) {}

void progress_report::draw(bool now_please) {
    if (!bar_)
        return;
    const double t = now();
    // Redraws at most every 0.1 s unless forced; start and complain force a redraw.
    if (!now_please && last_draw_ >= 0 && t - last_draw_ < 0.1)
        return;
    last_draw_ = t;
    // Carriage return and erase to the end of the line: the bar redraws in place.
    std::fprintf(bar_out_, "\r%s\033[K",
                 progress_bar_text(done_, total_, part_, what_, line_width).c_str());
    std::fflush(bar_out_);
    drawn_ = true;
}

void progress_report::start(const std::string &what) {
    what_ = what;
    part_ = 0;
    draw(true);
}

void progress_report::part(double part) {
    part_ = part;
    draw(false);
}

void progress_report::done() {
    ++done_;
    part_ = 0;
    draw(false);
}

void progress_report::line(const std::string &text) {
    if (!bar_)
        std::fprintf(lines_out_, "%s\n", text.c_str());
}

void progress_report::complain(const std::string &text) {
    // The bar line is cleared first so that the complaint does not run on after it, and the bar is
    // drawn again below it.
    if (drawn_)
        std::fputs("\r\033[K", bar_out_);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (drawn_)
        draw(true);
}

// Clearing drawn_ stops later complaints from redrawing a bar that has ended.
void progress_report::finish() {
    if (drawn_) {
        std::fputs("\r\033[K", bar_out_);
        std::fflush(bar_out_);
    }
    drawn_ = false;
}
