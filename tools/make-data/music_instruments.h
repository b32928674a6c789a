// The soundtrack's instruments: drums, the tonal voices and the noise riser, each drawing
// one note or hit into the buses at a time in seconds.
#pragma once

#include "tools/make-data/music_dsp.h"

namespace md {
namespace synth {

// Drums: one hit at t0 seconds.
void kick(mixer &m, double t0, double level, bool click);
void clap(mixer &m, double t0, double level);
void snare(mixer &m, double t0, double level);
void hat(mixer &m, double t0, double level, double decay, double pan);
void crash(mixer &m, double t0, double level, double decay);

// Tonal voices: one MIDI note from t0 seconds.
void pad(mixer &m, double t0, double t1, int note, double level, double attack, double release);
void bass(mixer &m, double t0, double dur, int note, double level, double accent,
          double release = 0.012);
void pluck(mixer &m, double t0, int note, double level, double pan);
void lead(mixer &m, double t0, double dur, int note, double level);
void stab(mixer &m, double t0, int note, double level);
// A noise riser over [t0, t1].
void riser(mixer &m, double t0, double t1, double level);

} // namespace synth
} // namespace md
