#!/bin/sh
# Checks a release in DIST (tools/release's dist/): the version everywhere the same; the
# package lintian-clean, its desktop entry, AppStream metadata and man page valid; the
# Windows zip's layout and import list; the web zip's layout. Then it tries the package:
# as root it installs it with apt, checks its libraries against its Depends, runs the
# menu's command from / and one's own show as the man page says (by hand, and made by
# ulvo-make), and the menu's "Play in a window" with Alt+Enter both ways, under Xvfb with
# openbox, and purges it, checking that nothing is left; otherwise it unpacks it and runs that.
#   tests/release/check.sh DIST     (screenshots kept in build/release-check/)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(cd "${1:?usage: $0 DIST}" && pwd)
work=$(mktemp -d /tmp/ulvo-release-check.XXXXXX)
support_dir=$root/tests/support/shell
. "$support_dir/checks.sh"
. "$support_dir/xvfb.sh"
. "$support_dir/screenshot.sh"
. "$support_dir/program.sh"
cleanup() {
    support_cleanup
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

ok() { echo "release check: $*"; }

version=$(sed -n 's/^project(ulvo VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
deb=$dist/ulvo_${version}-1_amd64.deb
windows_zip=$dist/ulvo-$version-windows-x86_64.zip
web_zip=$dist/ulvo-$version-web.zip
for f in "$deb" "$windows_zip" "$web_zip" "$dist/SHA256SUMS"; do
    [ -f "$f" ] || fatal "$f is missing (for version $version, from CMakeLists.txt)"
done
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fatal "SHA256SUMS does not match dist/"

# --- the version, everywhere ---------------------------------------------------------------
pkg=$work/pkg
dpkg-deb -x "$deb" "$pkg"
same() { # same WHERE VALUE
    [ "$2" = "$version" ] || fatal "$1 says version '$2', CMakeLists.txt's project() says $version"
}
same debian/changelog "$(sed -n '1s/^ulvo (\([^)]*\)-1).*/\1/p' "$root/debian/changelog")"
same "the package's Version" "$(dpkg-deb -f "$deb" Version | sed 's/-1$//')"
same "the AppStream release" "$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
    "$pkg/usr/share/metainfo/io.github.ulvo.Ulvo.metainfo.xml")"
same "the launcher's --version" "$("$pkg/usr/games/ulvo" --version | sed 's/^ulvo //')"
same "ulvo-make's --version" "$("$pkg/usr/games/ulvo-make" --version | sed 's/^ulvo-make //')"
for page in ulvo ulvo-make; do
    same "the man page $page.6" "$(zcat "$pkg/usr/share/man/man6/$page.6.gz" | sed -n 's/^\.TH .* "ulvo \([^"]*\)".*/\1/p')"
done
unzip -q "$windows_zip" -d "$work/windows"
unzip -q "$web_zip" -d "$work/web"
exe=$work/windows/ulvo-$version/ulvo.exe
[ -f "$exe" ] || fatal "$(basename "$windows_zip") holds no ulvo-$version/ulvo.exe"
resource=$(x86_64-w64-mingw32-windres -i "$exe" -O rc 2>/dev/null)
for field in FileVersion ProductVersion; do
    same "ulvo.exe's $field" "$(echo "$resource" | sed -n "s/.*VALUE \"$field\", \"\([^\"]*\)\".*/\1/p")"
done
echo "$resource" | grep -q 'RT_GROUP_ICON' || fatal "ulvo.exe carries no icon"
same "the web folder's version.txt" "$(sed 's/^ulvo //' "$work/web/ulvo-$version-web/version.txt")"
ok "version $version in CMakeLists.txt, debian/changelog, the package, its AppStream release, launcher, ulvo-make and man pages, ulvo.exe's resource and the web folder"

# --- the package's files and Debian's checks -----------------------------------------------
lintian_rc=0
lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1) || lintian_rc=$?
lintian_out=$(echo "$lintian_out" | grep -v 'running with root privileges' || true)
[ "$lintian_rc" = 0 ] && [ -z "$lintian_out" ] || fatal "lintian: $lintian_out"
ok "lintian: no error and no warning"
quiet() { # quiet WHAT COMMAND...: the command succeeds and prints nothing
    what=$1
    shift
    said=$("$@" 2>&1) || fatal "$what: $said"
    [ -z "$said" ] || fatal "$what: $said"
}
quiet desktop-file-validate desktop-file-validate "$pkg/usr/share/applications/io.github.ulvo.Ulvo.desktop"
said=$(appstreamcli validate --no-net "$pkg/usr/share/metainfo/io.github.ulvo.Ulvo.metainfo.xml" 2>&1) ||
    fatal "appstreamcli: $said"
# Only its pedantic note may remain: the id io.github.ulvo.Ulvo has capitals, as chosen.
case $said in *"Validation was successful"*) ;; *) fatal "appstreamcli: $said" ;; esac
if echo "$said" | grep -qE '^[EWI]:'; then fatal "appstreamcli: $said"; fi
for page in ulvo ulvo-make; do
    zcat "$pkg/usr/share/man/man6/$page.6.gz" >"$work/$page.6"
    quiet "groff on $page.6" groff -man -ww -z "$work/$page.6"
done
for size in 16 32 48 64 128 256; do
    icon=$pkg/usr/share/icons/hicolor/${size}x$size/apps/io.github.ulvo.Ulvo.png
    [ "$(identify -format %wx%h "$icon" 2>/dev/null)" = "${size}x$size" ] ||
        fatal "$icon is not a ${size}x$size PNG"
done
ok "desktop-file-validate, appstreamcli and groff are silent; the icons have their sizes"

# --- the zips -------------------------------------------------------------------------------
listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }
expected=$work/expected
{
    for f in LICENSE.txt README.txt data ulvo.exe; do echo "./ulvo-$version/$f"; done
    echo "./ulvo-$version"
    (cd "$root" && find data -type f) | sed "s|^|./ulvo-$version/|"
} | LC_ALL=C sort >"$expected"
listing "$work/windows" | diff -u "$expected" - ||
    fatal "$(basename "$windows_zip"): not one folder ulvo-$version/ with ulvo.exe, data/, README.txt and LICENSE.txt"
for f in README.txt LICENSE.txt; do
    lines=$(wc -l <"$work/windows/ulvo-$version/$f")
    [ "$(grep -c "$(printf '\r')\$" "$work/windows/ulvo-$version/$f")" = "$lines" ] ||
        fatal "$f in the Windows zip has lines without Windows line endings"
done
for f in $(cd "$root" && find data -type f); do
    cmp -s "$root/$f" "$work/windows/ulvo-$version/$f" || fatal "the Windows zip's $f is not the show's"
done
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
for dll in $dlls; do
    case $dll in
    kernel32.dll | user32.dll | gdi32.dll | ole32.dll | oleaut32.dll | winmm.dll | msacm32.dll | msvcrt.dll | advapi32.dll) ;;
    *) fatal "ulvo.exe needs $dll, which Windows does not ship" ;;
    esac
done
[ "$(ls "$work/web")" = "ulvo-$version-web" ] || fatal "$(basename "$web_zip") has more than one top folder"
for f in index.html ulvo.js ulvo.wasm data/ulvo.gif data/ulvo.mp3; do
    [ -f "$work/web/ulvo-$version-web/$f" ] || fatal "$(basename "$web_zip") holds no $f"
done
# Servable from any path: the page names nothing from the host's root.
if grep -nE '(src|href)="/' "$work/web/ulvo-$version-web/index.html"; then
    fatal "index.html names files from the host's root, so the folder cannot be served from a subpath"
fi
ok "the Windows zip holds ulvo-$version/ (ulvo.exe imports only $dlls; README.txt and LICENSE.txt with CRLF); the web zip one folder"

# --- the package, tried ---------------------------------------------------------------------
shots=$root/build/release-check # the screenshots, kept to look at where that can be written
mkdir -p "$shots" 2>/dev/null && [ -w "$shots" ] || shots=$work
xvfb_start "$work/x" 960x720
wm_start openbox
export SDL_AUDIODRIVER=dummy
convert "$root/data/ulvo.gif[0]" -alpha off "$work/title.png"

# Pixels of a screenshot, brought to 320x200, that differ from PICTURE by more than 8%:
# the 4:3 picture fills the 960x720 screen.
off() {
    convert "$1" -resize '320x200!' -alpha off "$1.small.png"
    compare -metric AE -fuzz 8% "$1.small.png" "$2" null: 2>&1 || true
}
# run_show NAME PICTURE FOLDER COMMAND...: starts COMMAND in FOLDER, waits until the screen
# shows PICTURE, presses Escape and expects exit status 0.
run_show() {
    name=$1 picture=$2 folder=$3
    shift 3
    (cd "$folder" && exec "$@") >"$work/$name.log" 2>&1 &
    pid=$!
    tries=100
    while :; do
        screenshot "$work/$name.png"
        n=$(off "$work/$name.png" "$picture")
        [ "$n" -ge 3200 ] || break
        tries=$((tries - 1))
        if [ "$tries" -eq 0 ] || ! kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            cat "$work/$name.log" >&2
            fatal "$name: the screen never showed $(basename "$picture") ($n of 64000 pixels off)"
        fi
        sleep 0.2
    done
    escape_ends "$name" "$pid"
    ok "$name: the screen showed $(basename "$picture") ($n of 64000 pixels off), Escape ended it with 0"
}

# escape_ends NAME PID: Escape ends the show PID with status 0 within 10 s; its last
# screenshot is kept.
escape_ends() {
    press_escape
    support_wait 100 sh -c "! kill -0 $2" ||
        { kill "$2" 2>/dev/null || true; fatal "$1: still running 10 s after Escape"; }
    rc=0
    wait "$2" || rc=$?
    [ "$rc" = 0 ] || fatal "$1: Escape ended it with $rc, expected 0 ($(cat "$work/$1.log"))"
    [ "$shots" = "$work" ] || cp "$work/$1.png" "$shots/$1.png"
}

# run_window NAME COMMAND...: starts COMMAND (a show in a window) from /, waits until a window
# named Ulvo, not full screen, shows the title at 2x; Alt+Enter takes it to full screen and
# back; Escape ends it with status 0.
run_window() {
    name=$1
    shift
    (cd / && exec "$@") >"$work/$name.log" 2>&1 &
    pid=$!
    fullscreen() { xprop -id "$(window_id Ulvo)" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN; }
    titled() {
        id=$(window_id Ulvo)
        [ -n "$id" ] && ! fullscreen && screenshot "$work/$name.png" "$id" &&
            [ "$(identify -format '%wx%h' "$work/$name.png")" = 640x400 ] &&
            [ "$(off "$work/$name.png" "$work/title.png")" -lt 3200 ]
    }
    support_wait 300 titled || {
        kill "$pid" 2>/dev/null || true
        fatal "$name: no 640x400 window showing the title within 30 s ($work/$name.png; $(cat "$work/$name.log"))"
    }
    xdotool windowactivate --sync "$(window_id Ulvo)" key alt+Return 2>/dev/null || true
    support_wait 50 fullscreen || fatal "$name: Alt+Enter did not take the window to full screen"
    xdotool key alt+Return
    support_wait 50 titled || fatal "$name: Alt+Enter again did not bring back the window with the title"
    escape_ends "$name" "$pid"
    ok "$name: a 640x400 window showing the title, Alt+Enter to full screen and back, Escape ended it with 0"
}

# One's own show: the title replaced by one of the pictures (the loader goes by content).
own=$work/own-show
mkdir -p "$own"
cp -R "$root/data" "$own/data"
cp "$root/data/05.jpg" "$own/data/ulvo.gif"
convert "$root/data/05.jpg" -alpha off "$work/own-title.png"

# ulvo-make as installed, on two of the show's pictures and its music; the show it makes
# played by the launcher from /, its title (the first picture, fitted) on the screen.
# make_own ULVO_MAKE
make_own() {
    rm -rf "$work/made"
    said=$("$1" --music "$root/data/ulvo.mp3" "$root/data/05.jpg" "$root/data/11.jpg" \
        -o "$work/made" 2>&1) || fatal "$1 failed: $said"
    [ "$(ls "$work/made/data" | wc -l)" = 31 ] || fatal "$1 wrote $(ls "$work/made/data" | wc -l) files, not 31"
    cmp -s "$root/data/ulvo.mp3" "$work/made/data/ulvo.mp3" || fatal "$1 did not copy the MP3 as it is"
    convert "$work/made/data/ulvo.gif[0]" -alpha off "$work/made-title.png"
    ok "$1 made a show of two pictures and an MP3"
}

if [ "$(id -u)" -eq 0 ]; then
    if dpkg-query -W ulvo >/dev/null 2>&1; then
        apt-get purge -y -q ulvo >/dev/null
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
        fatal "apt cannot install $deb: $(tail -n 5 "$work/apt.log")"
    dpkg -L ulvo | sort >"$work/installed"
    # Every library the program itself names is in a package that the package depends on.
    depends=$(dpkg-query -W -f '${Depends}' ulvo | tr ',' '\n' | sed 's/^ *//; s/[ :(].*//')
    for program in /usr/lib/games/ulvo/ulvo /usr/games/ulvo-make; do
        for lib in $(objdump -p "$program" | sed -n 's/^ *NEEDED *//p'); do
            path=$(ldd "$program" | sed -n "s|^[[:space:]]*$lib => \([^ ]*\).*|\1|p")
            [ -n "$path" ] || fatal "ldd finds no $lib for $program"
            owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | sed 's/[:,].*//' | head -n 1)
            [ -n "$owner" ] || owner=$(dpkg -S "$path" | sed 's/[:,].*//' | head -n 1)
            echo "$depends" | grep -qx "$owner" || fatal "$lib ($path) is in $owner, which is not in Depends"
        done
    done
    ok "installed with apt; every library the program and ulvo-make need is in a package of its Depends"
    # The entry's own command is its first Exec; its actions' follow.
    menu=$(sed -n 's/^Exec=//p' /usr/share/applications/io.github.ulvo.Ulvo.desktop | head -n 1)
    [ "$menu" = /usr/games/ulvo ] || fatal "the desktop entry runs '$menu', not /usr/games/ulvo"
    # The menu's actions: the same launcher with an option each.
    actions=$(sed -n 's/^Exec=//p' /usr/share/applications/io.github.ulvo.Ulvo.desktop | tr '\n' '|')
    [ "$actions" = "/usr/games/ulvo|/usr/games/ulvo --window|/usr/games/ulvo --calm|" ] ||
        fatal "the desktop entry's commands are '$actions', not the launcher, with --window and with --calm"
    run_show installed "$work/title.png" / $menu
    run_show own-show "$work/own-title.png" "$own" /usr/lib/games/ulvo/ulvo
    # A show's folder given to the launcher, from anywhere.
    run_show own-folder "$work/own-title.png" / $menu "$own"
    make_own /usr/games/ulvo-make
    run_show made "$work/made-title.png" / $menu "$work/made"
    # The menu's "Play in a window".
    run_window installed-window $menu --window
    apt-get purge -y -q ulvo >/dev/null
    left=""
    while read -r f; do
        case $f in /. | /usr | /usr/games | /usr/lib | /usr/lib/games | /usr/share | /usr/share/games | \
            /usr/share/applications | /usr/share/doc | /usr/share/icons | /usr/share/icons/hicolor | \
            /usr/share/icons/hicolor/*x* | /usr/share/icons/hicolor/*x*/apps | /usr/share/man | \
            /usr/share/man/man6 | /usr/share/metainfo | /usr/share/lintian | /usr/share/lintian/overrides)
            continue ;; # shared folders, which other packages use too
        esac
        [ -e "$f" ] && left="$left $f"
    done <"$work/installed"
    [ -z "$left" ] || fatal "left after the purge:$left"
    ok "purged; none of the $(wc -l <"$work/installed") paths it installed is left"
else
    ok "not root: the package is NOT installed; its files are tried where dpkg-deb -x unpacked them"
    run_show unpacked "$work/title.png" / "$pkg/usr/games/ulvo"
    run_show own-show "$work/own-title.png" "$own" "$pkg/usr/lib/games/ulvo/ulvo"
    run_show own-folder "$work/own-title.png" / "$pkg/usr/games/ulvo" "$own"
    make_own "$pkg/usr/games/ulvo-make"
    run_show made "$work/made-title.png" / "$pkg/usr/games/ulvo" "$work/made"
    run_window unpacked-window "$pkg/usr/games/ulvo" --window
fi
