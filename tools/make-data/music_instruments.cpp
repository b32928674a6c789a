// The soundtrack's instruments: each draws one note or hit into the buses.
#include "tools/make-data/music_instruments.h"

#include <array>

namespace md {
namespace synth {

namespace {

// Automation: brightness of the pad, bass and arpeggio over the whole track (Hz).
double brightness(double t) {
    // Five segments keyed on track time: a three-octave climb over the first 15 s, a swell of plus
    // or minus 500 Hz around 1760 with one cycle every 16 s until 55 s, a two-octave climb until
    // 68 s, a plateau at 4200 until 100 s, then a fall.
    if (t < 15.0)
        return 220.0 * exp2d(t / 15.0 * 3.0); // 220 -> 1760
    if (t < 55.0)
        return 1760.0 + 500.0 * sine((t - 15.0) / 16.0 * two_pi);
    if (t < 68.0)
        return 1760.0 * exp2d((t - 55.0) / 13.0 * 2.0); // up two octaves
    if (t < 100.0)
        return 4200.0;
    // Halves every 1/0.6, about 1.67 s; e.g. at t = 105 the cutoff is 4200 * 2^-3 = 525 Hz.
    return 4200.0 * exp2d(-(t - 100.0) * 0.6);
}

} // namespace

// --- drums ------------------------------------------------------------------------------

void kick(mixer &m, double t0, double level, bool click) {
    int i0 = at(t0);
    double phase = 0.0;
    // The noise seed comes from the hit's start, and each drum uses its own multiplier and offset,
    // so drums starting on the same sample do not share a noise seed.
    rng n{(std::uint32_t)i0};
    for (int i = 0; i < at(0.45); ++i) {
        double t = i / sr;
        double f = 44.0 + 120.0 * expo(-t / 0.028);
        // Phase is accumulated rather than computed as f * t, so the falling pitch sweep stays
        // continuous with no jumps.
        phase += f / sr;
        // A 2 ms linear ramp from zero keeps the onset from clicking, and the body decays with a
        // 0.30 s time constant.
        double a = expo(-t / 0.30) * clamp01(t / 0.002);
        double v = soft(1.4 * sine(two_pi * phase)) * a;
        // The optional click is noise over the first 6 ms, fading linearly to zero at 6 ms.
        if (click && t < 0.006)
            v += n.next() * 0.25 * (1.0 - t / 0.006);
        m.put(i0 + i, v * level, v * level);
    }
}

void clap(mixer &m, double t0, double level) {
    int i0 = at(t0);
    rng n{(std::uint32_t)i0 * 3u + 7u};
    svf f;
    f.set(1400.0, 1.2);
    for (int i = 0; i < at(0.35); ++i) {
        double t = i / sr;
        // fract(t / 0.01) restarts every 10 ms, so the first 30 ms hold three decaying bursts;
        // e.g. at t = 0.015 the burst is expo(-3).
        double burst = t < 0.03 ? expo(-fract(t / 0.01) * 6.0) : 0.0;
        // The tail starts at 20 ms behind its own 2 ms ramp, and fmax takes the louder of burst
        // and tail, so the two overlap without summing.
        double a = std::fmax(burst, expo(-(t - 0.02) / 0.09) * clamp01((t - 0.02) / 0.002));
        f.run(n.next());
        double v = f.bp * a * level * 1.8;
        m.put(i0 + i, v, v, v * 0.5);
    }
}

void snare(mixer &m, double t0, double level) {
    int i0 = at(t0);
    rng n{(std::uint32_t)i0 * 5u + 3u};
    svf f;
    f.set(2500.0, 0.7);
    double phase = 0.0;
    for (int i = 0; i < at(0.25); ++i) {
        double t = i / sr;
        // The body tone starts near 240 Hz and settles to 180 Hz within a few tens of
        // milliseconds.
        phase += (180.0 + 60.0 * expo(-t / 0.01)) / sr;
        f.run(n.next());
        // The tone decays with a 0.05 s constant and the filtered noise with 0.09 s, so the rattle
        // outlasts the body.
        double v = 0.5 * sine(two_pi * phase) * expo(-t / 0.05) + 0.8 * f.hp * expo(-t / 0.09);
        v *= level * clamp01(t / 0.001);
        m.put(i0 + i, v * 0.95, v, v * 0.35);
    }
}

void hat(mixer &m, double t0, double level, double decay, double pan) {
    int i0 = at(t0);
    rng n{(std::uint32_t)i0 * 11u + 1u};
    svf f;
    f.set(7500.0, 0.9);
    // The length is six decay constants, so the envelope has fallen to expo(-6) when the loop
    // ends.
    for (int i = 0; i < at(decay * 6.0); ++i) {
        double t = i / sr;
        f.run(n.next());
        double v = f.hp * expo(-t / decay) * level * clamp01(t / 0.0005);
        // pan scales left by 1 - pan and right by 1 + pan; e.g. pan 0.5 gives 0.5 left and 1.5
        // right.
        m.put(i0 + i, v * (1.0 - pan), v * (1.0 + pan), v * 0.1);
    }
}

void crash(mixer &m, double t0, double level, double decay) {
    int i0 = at(t0);
    // Two noise sources with different seeds, filtered at slightly different frequencies, give the
    // left and right channels different content.
    rng a{(std::uint32_t)i0 * 13u + 5u}, b{(std::uint32_t)i0 * 17u + 9u};
    svf fa, fb;
    fa.set(5000.0, 0.6);
    fb.set(5200.0, 0.6);
    for (int i = 0; i < at(decay * 7.0); ++i) {
        double t = i / sr;
        fa.run(a.next());
        fb.run(b.next());
        double e = expo(-t / decay) * level * clamp01(t / 0.001);
        m.put(i0 + i, fa.hp * e, fb.hp * e, (fa.hp + fb.hp) * e * 0.3);
    }
}

// --- tonal voices -----------------------------------------------------------------------

// Pad: three detuned saws a note, lowpassed by the brightness curve, kick-ducked.
void pad(mixer &m, double t0, double t1, int note, double level, double attack, double release) {
    // The voice runs four release constants past t1 so the release tail is not cut off.
    int i0 = at(t0), i1 = at(t1 + release * 4.0);
    std::array<saw, 3> osc;
    const double detune[3] = {-0.11, 0.0, 0.12};
    for (int k = 0; k < 3; ++k) {
        osc[k].dt = note_hz(note + detune[k]) / sr;
        // Start phases are spread by 0.37 per oscillator and shift with the note, so the saws of
        // one note, and of different notes, do not start aligned.
        osc[k].phase = fract(0.37 * k + note * 0.13);
    }
    svf fl, fr;
    // The bound on frames matters here because m.duck is indexed with i directly; bass and pluck
    // test k instead.
    for (int i = i0; i < i1 && i < frames; ++i) {
        double t = (i - i0) / sr;
        // Cutoffs are recomputed only every 32 samples.
        if (((i - i0) & 31) == 0) {
            // Higher notes get a slightly higher cutoff, e.g. note 60 gives 1.12 times the curve,
            // and the right filter sits 3% above the left.
            double fc = brightness(i / sr) * (1.0 + 0.002 * note);
            fl.set(fc, 0.8);
            fr.set(fc * 1.03, 0.8);
        }
        double env = clamp01(t / attack);
        if (i / sr > t1)
            env *= expo(-(i / sr - t1) / release);
        double a = osc[0].next(), b = osc[1].next(), c = osc[2].next();
        // The middle saw feeds both channels at 0.7, while the outer two are split left and right.
        fl.run(a + 0.7 * b);
        fr.run(c + 0.7 * b);
        double g = env * level * m.duck[i];
        m.put(i, fl.lp * g, fr.lp * g, (fl.lp + fr.lp) * g * 0.6);
    }
}

void bass(mixer &m, double t0, double dur, int note, double level, double accent, double release) {
    int i0 = at(t0);
    saw o, sub;
    o.dt = note_hz(note) / sr;
    sub.dt = note_hz(note - 12) / sr;
    svf f;
    for (int i = 0; i < at(dur + release * 5.0); ++i) {
        double t = i / sr;
        if ((i & 15) == 0)
            f.set(note_hz(note) * 2.0 +
                      brightness((i0 + i) / sr) * 0.35 * (0.3 + accent * expo(-t / 0.06)),
                  1.6);
        // The sub is read as a sine of its phase, and only after that is it advanced, so the sub
        // saw serves as a phase counter.
        f.run(o.next() + 0.5 * sine(two_pi * sub.phase));
        sub.next();
        double env = clamp01(t / 0.003) * (t < dur ? 1.0 : expo(-(t - dur) / release));
        int k = i0 + i;
        // k can run past the last frame, so duck is read only inside the buffer, with 1 used
        // beyond it.
        double v = soft(f.lp * 0.9) * env * level * (k < frames ? m.duck[k] : 1.0f);
        m.put(k, v, v);
    }
}

void pluck(mixer &m, double t0, int note, double level, double pan) {
    int i0 = at(t0);
    saw a, b;
    a.dt = note_hz(note) / sr;
    // The second saw is 0.08 semitone sharp and starts half a cycle on; subtracting the two gives
    // a pulse-like wave whose width drifts slowly.
    b.dt = note_hz(note + 0.08) / sr;
    b.phase = 0.5;
    svf f;
    for (int i = 0; i < at(0.3); ++i) {
        double t = i / sr;
        if ((i & 15) == 0)
            f.set(300.0 + brightness((i0 + i) / sr) * 1.2 * expo(-t / 0.07), 2.0);
        f.run(a.next() - b.next());
        int k = i0 + i;
        double v =
            f.lp * expo(-t / 0.12) * clamp01(t / 0.002) * level * (k < frames ? m.duck[k] : 1.0f);
        m.put(k, v * (1.0 - pan), v * (1.0 + pan), v * 0.4, v * 0.6);
    }
}

void lead(mixer &m, double t0, double dur, int note, double level) {
    int i0 = at(t0);
    saw a, b;
    a.dt = note_hz(note - 0.06) / sr;
    b.dt = note_hz(note + 0.06) / sr;
    b.phase = 0.3;
    // The base increments are kept so each sample scales the original pitch; scaling a.dt in place
    // would compound the vibrato.
    const double base_a = a.dt, base_b = b.dt;
    svf f;
    f.set(3800.0, 0.9);
    for (int i = 0; i < at(dur + 0.4); ++i) {
        double t = i / sr;
        // Vibrato is plus or minus 0.4% at 5.5 Hz, faded in between 0.15 s and 0.35 s.
        double vib = 1.0 + 0.004 * sine(two_pi * 5.5 * t) * clamp01((t - 0.15) / 0.2);
        a.dt = base_a * vib;
        b.dt = base_b * vib;
        f.run(a.next() + b.next());
        // An 8 ms attack, then a decay from full level to a 0.75 sustain with a 0.1 s constant.
        double env = clamp01(t / 0.008) * (0.75 + 0.25 * expo(-t / 0.1));
        // After dur an 80 ms release applies; the loop stops 0.4 s past dur.
        if (t > dur)
            env *= expo(-(t - dur) / 0.08);
        double v = f.lp * env * level;
        m.put(i0 + i, v, v, v * 0.5, v * 0.55);
    }
}

// Climax stabs: five saws a note, short, opening on each hit.
void stab(mixer &m, double t0, int note, double level) {
    int i0 = at(t0);
    std::array<saw, 5> o;
    const double det[5] = {-0.2, -0.09, 0.0, 0.1, 0.19};
    for (int k = 0; k < 5; ++k) {
        o[k].dt = note_hz(note + det[k]) / sr;
        o[k].phase = 0.21 * k;
    }
    svf fl, fr;
    for (int i = 0; i < at(0.32); ++i) {
        double t = i / sr;
        if ((i & 15) == 0) {
            // The cutoff starts at 5900 Hz on the hit and closes toward 900 Hz with a 90 ms
            // constant.
            double fc = 900.0 + 5000.0 * expo(-t / 0.09);
            fl.set(fc, 1.0);
            fr.set(fc * 1.05, 1.0);
        }
        double v0 = o[0].next(), v1 = o[1].next(), v2 = o[2].next(), v3 = o[3].next(),
               v4 = o[4].next();
        // Outer pairs go left and right, and the centre saw is shared at 0.6.
        fl.run(v0 + v1 + 0.6 * v2);
        fr.run(v3 + v4 + 0.6 * v2);
        double e = clamp01(t / 0.003) * expo(-t / 0.11) * level;
        m.put(i0 + i, fl.lp * e, fr.lp * e, (fl.lp + fr.lp) * e * 0.5, (fl.lp + fr.lp) * e * 0.2);
    }
}

// Noise riser: a band-pass on noise sweeping from 300 Hz to about 6 kHz as it grows, over [t0, t1].
void riser(mixer &m, double t0, double t1, double level) {
    // The seeds are fixed, so every riser draws the same noise.
    rng a{12345u}, b{54321u};
    svf fa, fb;
    int i0 = at(t0), i1 = at(t1);
    for (int i = i0; i < i1; ++i) {
        // x runs from 0 to 1 across the riser; when i1 equals i0 the loop does not run, so this
        // never divides by zero.
        double x = (double)(i - i0) / (i1 - i0);
        if (((i - i0) & 31) == 0) {
            fa.set(300.0 * exp2d(x * 4.3), 2.5);
            fb.set(310.0 * exp2d(x * 4.3), 2.5);
        }
        fa.run(a.next());
        fb.run(b.next());
        // Level rises with x squared: half way through it is a quarter of full.
        double e = x * x * level;
        m.put(i, fa.bp * e, fb.bp * e, (fa.bp + fb.bp) * e * 0.5);
    }
}

} // namespace synth
} // namespace md
