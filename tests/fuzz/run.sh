#!/bin/sh
# Runs the fuzz targets of a clang build configured with -DULVO_FUZZ=ON, one after the other,
# each for SECONDS (default 60) from its committed seed corpus, with a fixed seed. Fails on
# any crash, leak, sanitizer report, timeout or memory limit; prints each target's executions
# and coverage. Logs, the grown corpus and any crashing input land in BUILD/fuzz/.
#   tests/fuzz/run.sh BUILD [SECONDS]
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 BUILD [SECONDS]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
out=$build/fuzz
mkdir -p "$out"

status=0
for target in picture mp3 make_picture; do
    program=$build/tests/fuzz/fuzz_$target
    if [ ! -x "$program" ]; then
        echo "fuzz: no $program (configure with CC=clang CXX=clang++ -DULVO_FUZZ=ON)" >&2
        exit 1
    fi
    # libFuzzer adds what it finds to the corpus it is given: a scratch copy, never the
    # committed one.
    corpus=$out/$target-corpus
    rm -rf "$corpus"
    mkdir -p "$corpus" "$out/$target-crashes"
    cp "$here/corpus/$target/"* "$corpus/"
    log=$out/$target.log
    echo "== fuzz_$target, $seconds s"
    # The decoders refuse pictures beyond 256 MiB of pixels before allocating them, so no
    # single allocation may pass that (libFuzzer counts whole MiB: 257 lets 256 MiB through);
    # a picture at the limit is held a few times over at once (decoded, rendered, read back),
    # beside the sanitizers' own memory.
    if "$program" -seed=1 -max_total_time="$seconds" -print_final_stats=1 \
        -dict="$here/$target.dict" -timeout=120 -rss_limit_mb=3072 -malloc_limit_mb=257 \
        -artifact_prefix="$out/$target-crashes/" "$corpus" >"$log" 2>&1; then
        result=passed
    else
        result=FAILED
        status=1
        # What went wrong, with the sanitizer's report.
        grep -E -A40 'ERROR: |==[0-9]+==|fuzz_[a-z0-9]+: |Test unit written' "$log" | head -80 >&2
    fi
    # The last status line holds the coverage: edges (cov) and features (ft).
    last=$(grep -E '^#[0-9]+' "$log" | tail -1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$log")
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    echo "fuzz_$target $result: ${runs:-?} executions (${speed:-?}/s), slowest input ${slowest:-?} s, peak RSS ${rss:-?} MB"
    echo "  $last"
done
exit $status
