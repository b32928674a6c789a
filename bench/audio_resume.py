#!/usr/bin/env python3
# The measuring half of bench/audio_resume.sh.
#   audio_resume.py record OUT [MONITOR]  records a sink's monitor (parec; ulvo_null.monitor
#                                     unless named) to OUT.raw, each 10 ms read stamped with
#                                     the monotonic clock in OUT.stamps
#   audio_resume.py analyse REF.wav BEFORE AFTER BACK [outage|move]
# The sink passes the show's samples through unchanged, so each stretch of a recording is found
# in the show's own sound (REF, from ulvo-capture) by its bytes: that gives the music's
# position heard at each moment. Before the fault, the moment less the position is the show's
# offset (its latency at start); the clock, and the picture with it, keeps that offset while
# the sound is away. After it, the same difference tells how far the sound is from where the
# clock had run on (the picture follows the sound's position, tests/audio_pulse show within
# 5 ms, so this is also how much the picture held back at the return); the first sound after
# BACK (the monotonic moment the server answered again, or the stream was moved) how long the
# music took to come back; and the last sound before it the silence between.
import os
import statistics
import subprocess
import sys
import time

RATE = 44100
FRAME = 4


def record(out, monitor="ulvo_null.monitor"):
    parec = subprocess.Popen(
        ["parec", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
         "--latency-msec=10", "-d", monitor],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    total = 0
    with open(out + ".raw", "wb") as raw, open(out + ".stamps", "w") as stamps:
        while True:
            data = parec.stdout.read1(1764 * 4)
            if not data:
                break
            now = time.monotonic()
            raw.write(data)
            total += len(data)
            stamps.write(f"{total} {now:.6f}\n")
            stamps.flush()


def origin(path):
    """The moment of the recording's first frame: from its last second of stamps."""
    rows = [tuple(map(float, line.split())) for line in open(path + ".stamps")]
    if not rows:
        return None
    end = rows[-1][0] / FRAME
    tail = [t - (b / FRAME) / RATE for b, t in rows if b / FRAME > end - RATE]
    return statistics.median(tail)


def positions(ref, raw, start_frame=0, step=RATE // 10):
    """(frame of the recording, frame of the music) for stretches found in the music."""
    found = []
    frames = len(raw) // FRAME
    for f in range(start_frame, frames - 64, step):
        window = raw[f * FRAME:(f + 64) * FRAME]
        if len(set(window)) < 16:  # silence, or too plain to be found once
            continue
        at = ref.find(window)
        while at >= 0 and at % FRAME:
            at = ref.find(window, at + 1)
        if at >= 0 and ref.find(window, at + FRAME) < 0:
            found.append((f, at // FRAME))
    return found


def loud(raw, i):
    return abs(int.from_bytes(raw[i:i + 2], "little", signed=True)) > 64


def first_sound(raw):
    for i in range(0, len(raw) - 1, 2):
        if loud(raw, i):
            return i // FRAME
    return None


def last_sound(raw):
    for i in range(len(raw) - 2, -1, -2):
        if loud(raw, i):
            return i // FRAME
    return None


def analyse(ref_path, before, after, back, fault="outage"):
    ref = open(ref_path, "rb").read()
    ref = ref[ref.find(b"data") + 8:]
    back = float(back)
    t_before = origin(before)
    raw_before = open(before + ".raw", "rb").read()
    offsets = [(t_before + f / RATE) - m / RATE for f, m in positions(ref, raw_before)]
    if not offsets:
        print("the show's sound was not found before the fault")
        return 1
    offset = statistics.median(offsets)
    t_after = origin(after)
    raw_after = open(after + ".raw", "rb").read()
    # A moved stream's new sink was recorded from the start: its first sound is the move's.
    first = first_sound(raw_after)
    if t_after is None or first is None:
        print("no sound after the fault")
        return 1
    heard_again = t_after + first / RATE
    what = "the move" if fault == "move" else "the server's return"
    print(f"music heard again: {(heard_again - back) * 1e3:.0f} ms after {what}")
    last = last_sound(raw_before)
    print(f"silence between the last sound before and the first after: "
          f"{(heard_again - (t_before + last / RATE)) * 1e3:.0f} ms")
    # How the first sound after stands to the clock: a jump in the music's position shows here
    # (the clock runs on by real time while the sound is away, so it is the same in both cases).
    start = positions(ref, raw_after, first, RATE // 100)[:1]
    for f, m in start:
        print(f"sound against the clock {(f - first) * 1e3 / RATE:.0f} ms after it came back: "
              f"{((t_after + f / RATE) - m / RATE - offset) * 1e3:+.1f} ms")
    settled = positions(ref, raw_after, first + RATE)
    later = [((t_after + f / RATE) - m / RATE - offset) * 1e3 for f, m in settled]
    if not later:
        print("the show's sound was not found after its return")
        return 1
    print(f"sound after where the clock had run on, once settled (1 s after it came back), "
          f"ms: median {statistics.median(later):+.1f}, range {min(later):+.1f} to "
          f"{max(later):+.1f} over {len(later)} stretches")
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "record":
        record(*sys.argv[2:4])
    else:
        sys.exit(analyse(*sys.argv[2:7]))
