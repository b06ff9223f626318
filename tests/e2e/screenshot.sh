#!/bin/sh
# Takes screenshots of the real applier's window, with and without a
# description, under an Xvfb of its own and Wine's X11 driver:
#   screenshot.sh BUILD_DIR
# Writes BUILD_DIR/screenshots/window.png and window-description.png and
# fails when a screenshot is missing or the window did not come up.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/../tools
wine=$tools/wine64

export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=zh_TW.UTF-8
wine_dir=$build/wine
. "$tools/wine-locale"
use_wine_locale "$wine_dir/locale"
"$tools/wine-prefix" "$wine_dir/template"

work=$build/screenshots
prefix=$wine_dir/prefix-screenshot
rm -rf "$work" "$prefix"
mkdir -p "$work"
"$tools/copy-prefix" "$wine_dir/template" "$prefix"
export WINEPREFIX=$prefix

. "$tools/x-display"
start_x_display 90 140
use_x11_driver
wineserver -p10 </dev/null >/dev/null 2>&1 || true

winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

# Description: two lines, the second after a zero byte (a line break).
printf '本升級將 Quorvel 範例程式更新至 2.0 版。' | iconv -f UTF-8 -t CP950 > "$work/description.txt"
printf '\0' >> "$work/description.txt"
printf '修正：存檔速度與中文檔名處理。' | iconv -f UTF-8 -t CP950 >> "$work/description.txt"

shoot() {  # name [description]
    name=$1; shift
    $wine "$build/tests/e2e/make_sample.exe" "$(winpath "$build/qrvstub.exe")" \
        "$(winpath "$work/$name.exe")" "$@" </dev/null
    rm -f "$work/$name.ready" "$work/$name.done"
    $wine "$build/qrvdrive.exe" --cd "$(winpath "$work")" --run "$(winpath "$work/$name.exe")" \
        window wait-idle sleep=300 "signal=$(winpath "$work/$name.ready")" \
        "waitfile=$(winpath "$work/$name.done")" close </dev/null > "$work/$name.log" 2>&1 &
    driver=$!
    for i in $(seq 300); do [ -e "$work/$name.ready" ] && break; sleep 0.1; done
    [ -e "$work/$name.ready" ] || { cat "$work/$name.log" >&2; echo "screenshot: $name did not come up" >&2; exit 1; }
    # The X window of the 600x405 frame is mapped a moment after Windows
    # reports the window visible; then give it time to paint.
    for i in $(seq 30); do
        xwininfo -display "$DISPLAY" -root -tree 2>/dev/null | grep -q ' 600x405+' && break
        sleep 0.1
    done
    sleep 1
    import -display "$DISPLAY" -window root "$work/$name.png"
    touch "$work/$name.done"
    wait "$driver" || { cat "$work/$name.log" >&2; exit 1; }
    [ -s "$work/$name.png" ] || { echo "screenshot: $name.png missing" >&2; exit 1; }
    echo "screenshot: $work/$name.png"
}

shoot window
shoot window-description "$(winpath "$work/description.txt")"
