// The soundtrack's effects and mastering: delay, reverb, loudness and the limiter.
#include "tools/make-data/music_dsp.h"

#include <array>
#include <deque>

namespace md {
namespace synth {

void delay(mixer &m) {
    const int d = at(0.375); // three sixteenths
    std::vector<float> bl(d), br(d);
    double lpl = 0.0, lpr = 0.0;
    for (int i = 0; i < frames; ++i) {
        int k = i % d;
        double outl = bl[k], outr = br[k];
        lpl += (outl - lpl) * 0.35;
        lpr += (outr - lpr) * 0.35;
        bl[k] = (float)(m.dly[i] + lpr * 0.42); // ping-pong: each echo changes side
        br[k] = (float)(lpl * 0.42);
        m.l[i] += (float)(outl * 0.5);
        m.r[i] += (float)(outr * 0.5);
        m.rev[i] += (float)((outl + outr) * 0.15);
    }
}

// Schroeder-Moorer reverb: eight damped combs and four all-passes a side.
void reverb(mixer &m) {
    const int comb_len[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int ap_len[4] = {556, 441, 341, 225};
    for (int side = 0; side < 2; ++side) {
        const int spread = side * 23;
        std::vector<std::vector<float>> comb(8), ap(4);
        std::array<double, 8> store{};
        std::array<int, 8> ci{};
        std::array<int, 4> ai{};
        for (int k = 0; k < 8; ++k)
            comb[k].assign(comb_len[k] + spread, 0.0f);
        for (int k = 0; k < 4; ++k)
            ap[k].assign(ap_len[k] + spread, 0.0f);
        std::vector<float> &out = side == 0 ? m.l : m.r;
        for (int i = 0; i < frames; ++i) {
            double in = m.rev[i] * 0.015;
            double acc = 0.0;
            for (int k = 0; k < 8; ++k) {
                double y = comb[k][ci[k]];
                store[k] = y * 0.75 + store[k] * 0.25;
                comb[k][ci[k]] = (float)(in + store[k] * 0.86);
                acc += y;
                if (++ci[k] == (int)comb[k].size())
                    ci[k] = 0;
            }
            for (int k = 0; k < 4; ++k) {
                double b = ap[k][ai[k]];
                ap[k][ai[k]] = (float)(acc + b * 0.5);
                acc = b - acc;
                if (++ai[k] == (int)ap[k].size())
                    ai[k] = 0;
            }
            out[i] += (float)acc;
        }
    }
}

namespace {

struct biquad {
    double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
    double run(double x) {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

} // namespace

// Loudness after the K-weighting of ITU-R BS.1770, integrated with its two gates.
double integrated_lufs(const std::vector<double> &l, const std::vector<double> &r) {
    auto make = [](bool shelf) {
        double fc = shelf ? 1681.9744509555319 : 38.13547087613982;
        double q = shelf ? 0.7071752369554193 : 0.5003270373253953;
        double w = two_pi * fc / sr, cs = cosine(w), alpha = sine(w) / (2.0 * q);
        biquad f{};
        double a0;
        if (shelf) {
            double a = db(3.99984385397 / 2.0), sa = std::sqrt(a);
            f.b0 = a * ((a + 1) + (a - 1) * cs + 2 * sa * alpha);
            f.b1 = -2 * a * ((a - 1) + (a + 1) * cs);
            f.b2 = a * ((a + 1) + (a - 1) * cs - 2 * sa * alpha);
            a0 = (a + 1) - (a - 1) * cs + 2 * sa * alpha;
            f.a1 = 2 * ((a - 1) - (a + 1) * cs);
            f.a2 = (a + 1) - (a - 1) * cs - 2 * sa * alpha;
        } else {
            f.b0 = (1 + cs) / 2;
            f.b1 = -(1 + cs);
            f.b2 = (1 + cs) / 2;
            a0 = 1 + alpha;
            f.a1 = -2 * cs;
            f.a2 = 1 - alpha;
        }
        f.b0 /= a0;
        f.b1 /= a0;
        f.b2 /= a0;
        f.a1 /= a0;
        f.a2 /= a0;
        return f;
    };
    const int step = at(0.1), block = 4 * step;
    std::vector<double> sq(l.size() / step + 1, 0.0);
    biquad ls = make(true), lh = make(false), rs = make(true), rh = make(false);
    for (std::size_t i = 0; i < l.size(); ++i) {
        double a = lh.run(ls.run(l[i])), b = rh.run(rs.run(r[i]));
        sq[i / step] += a * a + b * b;
    }
    std::vector<double> blocks;
    for (std::size_t s = 0; s + 4 <= l.size() / step; ++s)
        blocks.push_back((sq[s] + sq[s + 1] + sq[s + 2] + sq[s + 3]) / block);
    auto loud = [](double z) { return -0.691 + 10.0 * logd(z) / 2.302585092994046; };
    double sum = 0.0;
    int n = 0;
    for (double z : blocks)
        if (z > 0.0 && loud(z) > -70.0) {
            sum += z;
            ++n;
        }
    if (n == 0)
        return -70.0;
    double gate = loud(sum / n) - 10.0;
    sum = 0.0;
    n = 0;
    for (double z : blocks)
        if (z > 0.0 && loud(z) > gate) {
            sum += z;
            ++n;
        }
    return loud(sum / n);
}

// Look-ahead peak limiter: the gain reaches each peak's need before the peak arrives
// (minimum over the look-ahead, then a moving average of the same length), and recovers
// slowly. Returns the largest reduction in dB.
double limit(std::vector<double> &l, std::vector<double> &r, double ceiling) {
    const int la = at(0.005);
    const double rel = 1.0 - 1.0 / (0.12 * sr);
    const std::size_t n = l.size();
    std::vector<double> need(n + la, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        double p = std::fmax(std::fabs(l[i]), std::fabs(r[i]));
        need[i] = p > ceiling ? ceiling / p : 1.0;
    }
    std::deque<std::size_t> win; // indices of a rising run of `need` over the last la+1 samples
    std::vector<double> gain(n + la, 1.0);
    double g = 1.0, sum = 0.0, lowest = 1.0;
    std::vector<double> hist(la, 1.0);
    sum = la;
    for (std::size_t i = 0; i < n + la; ++i) {
        while (!win.empty() && need[win.back()] >= need[i])
            win.pop_back();
        win.push_back(i);
        if (win.front() + la < i)
            win.pop_front();
        double target = need[win.front()];
        g = target < g ? target : g * rel + (1.0 - rel) * target;
        if (g > target)
            g = target;
        sum += g - hist[i % la];
        hist[i % la] = g;
        gain[i] = sum / la;
    }
    for (std::size_t i = 0; i < n; ++i) {
        double k = std::fmin(gain[i + la], need[i]); // the average can round above the need
        lowest = std::fmin(lowest, k);
        l[i] *= k;
        r[i] *= k;
    }
    return to_db(lowest);
}

} // namespace synth
} // namespace md
