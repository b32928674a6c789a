#!/bin/sh
# tools/check-layers on small repositories of one file each: an include that runs against
# the layers fails with its file and line, one that follows them passes; and, with --objects,
# on builds of two objects, of which one calls into the other.
# Usage: check_layers_test.sh CHECK_LAYERS WORK_DIR
set -eu
check=$1
work=$2
rm -rf "$work"
mkdir -p "$work"

failures=0
# expected  file                           include line
while read -r expected file include; do
    [ -n "$expected" ] || continue
    repo=$work/repo
    rm -rf "$repo"
    mkdir -p "$repo/$(dirname "$file")"
    printf '// a file\n#include %s\n' "$include" >"$repo/$file"
    git -C "$repo" init -q
    git -C "$repo" add -A
    if "$check" "$repo" >"$work/out" 2>"$work/err"; then got=pass; else got=fail; fi
    if [ "$got" != "$expected" ]; then
        echo "FAIL: $file including $include: expected $expected, got $got"
        cat "$work/out"
        failures=$((failures + 1))
    elif [ "$got" = fail ] && ! grep -q "^$file:2: " "$work/out"; then
        echo "FAIL: $file including $include: the message does not name $file:2"
        cat "$work/out"
        failures=$((failures + 1))
    fi
done <<'CASES'
pass  show/a.cpp                       "fb/fb.h"
pass  show/a.cpp                       "assets/assets.h"
pass  show/a.cpp                       "platform/winapi.h"
pass  show/a.cpp                       <SDL.h>
fail  show/a.cpp                       "fb/fb_internal.h"
fail  show/a.cpp                       "platform/win32/gdi.h"
fail  show/a.cpp                       <platform/win32/gdi.h>
fail  show/a.cpp                       "tests/support/cpp/tone_mp3.h"
fail  fb/a.cpp                         "assets/assets.h"
fail  assets/a.cpp                     "fb/fb.h"
fail  assets/a.cpp                     "platform/bass.h.in"
pass  platform/decoders/a.cpp          "platform/blocks/block_cache.h"
pass  platform/decoders/a.cpp          "picture_file.h"
fail  platform/decoders/a.cpp          "platform/win32/gdi.h"
fail  platform/blocks/a.cpp            "platform/decoders/decoders.h"
pass  platform/win32/a.cpp             "platform/host/display.h"
pass  platform/win32/a.cpp             "platform/decoders/decoders.h"
fail  platform/win32/a.cpp             "platform/host/sdl/sharp_scale.h"
fail  platform/win32/a.cpp             "platform/audio/pcm.h"
pass  platform/host/sdl/a.cpp          "platform/host/refresh.h"
fail  platform/host/sdl/a.cpp          "platform/host/headless/display_control.h"
fail  platform/host/sdl/a.cpp          "platform/win32/gdi.h"
fail  platform/host/a.cpp              "platform/host/sdl/sharp_scale.h"
pass  platform/audio/mp3/a.cpp         "platform/audio/mp3/decoder.h"
fail  platform/audio/mp3/a.cpp         "platform/audio/clock.h"
fail  platform/audio/outputs/a.cpp     "platform/audio/mp3/decoder.h"
pass  platform/audio/outputs/a.cpp     "platform/audio/pcm/whole_sound.h"
pass  platform/audio/mp3/a.cpp         "platform/audio/pcm/play_time.h"
fail  platform/audio/pcm/a.h           "platform/audio/outputs/output.h"
pass  platform/audio/a.cpp             "platform/audio/outputs/output.h"
pass  platform/audio/a.cpp             "platform/bass.h"
fail  platform/audio/a.cpp             "platform/host/audio.h"
fail  platform/audio/outputs/a.cpp     "platform/win32/kernel.h"
fail  platform/audio/bass.cpp          "platform/host/display.h"
pass  tests/a.cpp                      "platform/win32/gdi.h"
pass  bench/a.cpp                      "fb/fb_internal.h"
fail  web/a.cpp                        "fb/fb.h"
CASES

# --objects: a build of two objects, the first calling a function that only the second defines,
# laid out as CMake lays out objects (a source outside the target's folder under "__").
# expected  user (calls)                     definer
while read -r expected user definer; do
    [ -n "$expected" ] || continue
    repo=$work/repo
    rm -rf "$repo"
    mkdir -p "$repo/$(dirname "$user")" "$repo/$(dirname "$definer")" "$repo/build/tests"
    printf 'void below(void);\nvoid above(void) { below(); }\n' >"$repo/$user"
    printf 'void below(void) {}\n' >"$repo/$definer"
    printf 'CMAKE_NM:FILEPATH=%s\n' "$(command -v nm)" >"$repo/build/CMakeCache.txt"
    for file in "$user" "$definer"; do
        object=$repo/build/tests/CMakeFiles/t.dir/__/$file.o
        mkdir -p "$(dirname "$object")"
        cc -c -o "$object" "$repo/$file"
    done
    git -C "$repo" init -q
    git -C "$repo" add "$user" "$definer"
    if "$check" --objects "$repo/build" "$repo" >"$work/out" 2>"$work/err"; then got=pass; else got=fail; fi
    if [ "$got" != "$expected" ]; then
        echo "FAIL: $user calling into $definer: expected $expected, got $got"
        cat "$work/out" "$work/err"
        failures=$((failures + 1))
    elif [ "$got" = fail ] && ! grep -q "^$user: references below, defined in $definer" "$work/out"; then
        echo "FAIL: $user calling into $definer: the message does not name both files"
        cat "$work/out" "$work/err"
        failures=$((failures + 1))
    fi
done <<'CASES'
pass  platform/audio/a.c              platform/audio/outputs/b.c
fail  platform/audio/outputs/a.c      platform/audio/b.c
fail  platform/audio/mp3/a.c          platform/audio/outputs/b.c
pass  show/a.c                        platform/win32/b.c
pass  show/a.c                        platform/audio/b.c
pass  platform/win32/a.c              platform/host/sdl/b.c
fail  platform/host/sdl/a.c           platform/win32/b.c
fail  fb/a.c                          assets/b.c
pass  tests/a.c                       platform/audio/outputs/b.c
CASES

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
