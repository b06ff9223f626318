#!/bin/sh
# The demo's upgrade (Big5 names in a sub-folder, an added Big5-named file)
# applied by the real applier through its window as an English system
# (code page 1252) would, against the same run as a Traditional Chinese one
# (code page 950) and as Windows 98 there (the ANSI calls):
#   code_page.sh BUILD_DIR
# Each run must leave the new version with the replaced and retired files
# in BACKUP under their names, and show the same texts (read back as UTF-16
# by the window driver) and the same window (screenshots under an Xvfb of
# its own, compared pixel by pixel). A silent run as code page 1252 then
# upgrades a folder whose name neither code page holds, given on the
# command line, and writes it into its log.
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tools=$root/tests/tools
wine=$tools/wine64
builder=$build/../native/qrvbuild
[ -x "$builder" ] || { echo "code_page: $builder is missing (make build)" >&2; exit 1; }

work=$build/code-page
rm -rf "$work"
mkdir -p "$work"
python3 "$root/scripts/demo-sample.py" "$work/sample"
printf '%s\n%s\n' "Quorvel 範例程式 4.0 升級" "更新主程式、說明文件與設定，並加入新外掛。" > "$work/description.txt"
"$builder" make -q --old "$work/sample/v1" "$work/sample/v2" "$work/sample/v3" --new "$work/sample/new" \
    --description "$work/description.txt" -o "$work/upgrade.exe"

export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=zh_TW.UTF-8
wine_dir=$build/wine
. "$tools/wine-locale"
use_wine_locale "$wine_dir/locale" zh_TW.UTF-8 en_US.UTF-8
"$tools/wine-prefix" "$wine_dir/template"
prefix=$wine_dir/prefix-code-page
"$tools/copy-prefix" "$wine_dir/template" "$prefix"
export WINEPREFIX=$prefix

. "$tools/x-display"
start_x_display 191 240
use_x11_driver
wineserver -p10 </dev/null >/dev/null 2>&1 || true

winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }
fail() { echo "code_page: $*" >&2; exit 1; }

# What BACKUP must hold: each file of the installed version (v2) that the
# new one changed or no longer has, under its own name.
expected_backup=$(cd "$work/sample/v2" && find . -type f | sort | while read -r f; do
    cmp -s "$f" "$work/sample/new/$f" || echo "$f"
done)

# Checks that folder is the new version and BACKUP holds the old files.
check_upgraded() {  # folder
    diff -r "$1" "$work/sample/new" -x BACKUP >/dev/null || { diff -rq "$1" "$work/sample/new" -x BACKUP >&2 || true; fail "$1 is not the new version"; }
    backup=$(cd "$1/BACKUP" && find . -type f | sort)
    [ "$backup" = "$expected_backup" ] || fail "$1/BACKUP holds: $backup"
    for f in $backup; do cmp -s "$1/BACKUP/$f" "$work/sample/v2/$f" || fail "$1/BACKUP/$f is not the old file"; done
}

# One run through the window: the installed folder "install", the driver's
# texts and a screenshot kept under the run's name.
run_window() {  # name locale
    name=$1
    rm -rf "$work/install" "$work/ready" "$work/shot"
    cp -a "$work/sample/v2" "$work/install"
    LC_ALL=$2 $wine "$build/qrvdrive.exe" --cd "$(winpath "$work")" \
        --run "\"$(winpath "$work/upgrade.exe")\" \"$(winpath "$work/install")\"" \
        window wait-idle controls list sleep=500 "signal=$(winpath "$work/ready")" \
        "waitfile=$(winpath "$work/shot")" close </dev/null > "$work/$name.log" 2>&1 &
    driver=$!
    for i in $(seq 600); do [ -e "$work/ready" ] && break; sleep 0.1; done
    [ -e "$work/ready" ] || { cat "$work/$name.log" >&2; fail "$name: the window did not come up"; }
    import -display "$DISPLAY" -window root -crop 620x430+200+170 "$work/$name.png"
    touch "$work/shot"
    wait "$driver" || { cat "$work/$name.log" >&2; fail "$name: the applier did not end with 0"; }
    check_upgraded "$work/install"
    mv "$work/install" "$work/install-$name"
}

run_window cp950 zh_TW.UTF-8
run_window cp1252 en_US.UTF-8
$wine reg add 'HKCU\Software\Wine\AppDefaults\upgrade.exe' /v Version /d win98 /f >/dev/null 2>&1
run_window win98 zh_TW.UTF-8
$wine reg delete 'HKCU\Software\Wine\AppDefaults\upgrade.exe' /f >/dev/null 2>&1

# The texts as a person reads them: the title, the buttons, every log line
# with the Big5 names.
for text in 'window "升級更新程式' 'text="套用(&A)"' 'text="Quorvel 範例程式 4.0 升級\r\r\n更新主程式' \
    'item "正準備更新檔案 \"說明\\使用手冊.txt\":' 'item "正準備更新檔案 \"plugins\\新功能.dll\":' \
    'item "已順利套用升級檔!'; do
    grep -qF "$text" "$work/cp1252.log" || { cat "$work/cp1252.log" >&2; fail "cp1252: no $text"; }
done
for name in cp1252 win98; do
    diff "$work/cp950.log" "$work/$name.log" >&2 || fail "$name: the window's texts differ from code page 950's"
done

# The window itself: the same pixels, so the same readable Chinese, and not
# a blank one. Wine draws the caption's close glyph a little differently
# under each code page (27 pixels); text in the wrong font or as mojibake
# differs in thousands.
colours=$(convert "$work/cp950.png" -format '%k' info:)
[ "$colours" -gt 20 ] || fail "cp950.png has $colours colours: no window"
for name in cp1252 win98; do
    differing=$(compare -metric AE "$work/cp950.png" "$work/$name.png" null: 2>&1 || true)
    [ "${differing%%.*}" -lt 100 ] 2>/dev/null || fail "$name.png differs from cp950.png in $differing pixels"
done

# Silent, as code page 1252, on a folder whose name is in neither code page
# (Chinese and an accented Latin letter): from the wide command line.
folder="$work/安裝-é"
cp -a "$work/sample/v2" "$folder"
status=0
LC_ALL=en_US.UTF-8 $wine "$work/upgrade.exe" /S "/log=$(winpath "$work/silent.log")" "$(winpath "$folder")" \
    </dev/null >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/silent.log" >&2 || true; fail "silent: exit $status"; }
check_upgraded "$folder"
grep -qF "$(winpath "$folder")" "$work/silent.log" || { cat "$work/silent.log" >&2; fail "silent: the log does not name $folder"; }
grep -qF '"plugins\新功能.dll"' "$work/silent.log" || { cat "$work/silent.log" >&2; fail "silent: the log does not name the added file"; }
echo "code_page: the same upgrade, texts and window under code pages 950 and 1252 and as Windows 98; screenshots in $work"
