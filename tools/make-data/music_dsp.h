// The soundtrack's signal processing: its clock and units, noise, filters, oscillators, the
// buses every voice is mixed into, the delay and reverb on those buses, and the loudness
// measurement and limiter that master the mix. No note or section is known here.
#pragma once

#include "tools/make-data/calc.h"
#include "tools/make-data/music.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace md {
namespace synth {

constexpr double sr = sample_rate;
// The whole track: every bus holds all of it.
constexpr double length_s = 110.0;
constexpr int frames = (int)(length_s * sr);

inline int at(double seconds) {
    return (int)std::floor(seconds * sr + 0.5);
}
inline double note_hz(double midi) {
    return 440.0 * exp2d((midi - 69.0) / 12.0);
}
inline double db(double x) {
    return expo(x * 0.11512925464970229);
} // 10^(x/20)

inline double logd(double x) // natural log
{
    int e = 0;
    double m = std::frexp(x, &e); // x = m * 2^e, m in [0.5, 1)
    double s = (m - 1.0) / (m + 1.0), s2 = s * s, term = s, sum = 0.0;
    for (int n = 1; n < 40; n += 2) {
        sum += term / n;
        term *= s2;
    }
    return 2.0 * sum + e * 0.69314718055994530942;
}
inline double to_db(double x) {
    return x > 0.0 ? 20.0 * logd(x) / 2.302585092994046 : -200.0;
}

struct rng {
    std::uint32_t s;
    double next() // -1..1
    {
        s = s * 1664525u + 1013904223u;
        return (double)(s >> 8) / 8388608.0 - 1.0;
    }
};

// Zero-delay-feedback state-variable filter.
struct svf {
    double ic1 = 0.0, ic2 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 1.0;
    void set(double fc, double q) {
        fc = clampd(fc, 10.0, sr * 0.45);
        double w = pi * fc / sr;
        double g = sine(w) / cosine(w);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    double lp = 0.0, bp = 0.0, hp = 0.0;
    void run(double v0) {
        double v3 = v0 - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        lp = v2;
        bp = v1;
        hp = v0 - k * v1 - v2;
    }
};

// Band-limited sawtooth (polyBLEP).
struct saw {
    double phase = 0.0, dt = 0.0;
    double next() {
        double t = phase, b = 0.0;
        if (t < dt) {
            t /= dt;
            b = t + t - t * t - 1.0;
        } else if (t > 1.0 - dt) {
            t = (t - 1.0) / dt;
            b = t * t + t + t + 1.0;
        }
        double v = 2.0 * phase - 1.0 - b;
        phase += dt;
        if (phase >= 1.0)
            phase -= 1.0;
        return v;
    }
};

inline double soft(double x) // gentle saturation, odd and smooth, limits at +-1
{
    x = clampd(x, -1.5, 1.5);
    return x - x * x * x * (4.0 / 27.0);
}

struct mixer {
    std::vector<float> l, r, rev, dly, duck;
    mixer() : l(frames), r(frames), rev(frames), dly(frames), duck(frames, 1.0f) {}
    void put(int i, double a, double b, double rev_send = 0.0, double dly_send = 0.0) {
        if (i < 0 || i >= frames)
            return;
        l[i] += (float)a;
        r[i] += (float)b;
        rev[i] += (float)rev_send;
        dly[i] += (float)dly_send;
    }
};

// Ping-pong echoes of the delay bus, fed into the main and reverb buses.
void delay(mixer &m);
// Schroeder-Moorer reverb of the reverb bus into the main buses.
void reverb(mixer &m);
// Loudness after the K-weighting of ITU-R BS.1770, integrated with its two gates.
double integrated_lufs(const std::vector<double> &l, const std::vector<double> &r);
// Look-ahead peak limiter to `ceiling`; returns the largest reduction in dB.
double limit(std::vector<double> &l, std::vector<double> &r, double ceiling);

} // namespace synth
} // namespace md
