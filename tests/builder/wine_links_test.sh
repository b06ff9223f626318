#!/bin/sh
# Links in the installed folder, as Wine shows Unix symbolic links (a linked
# folder is a reparse point, a linked file leads elsewhere): the real applier
# never moves, replaces or deletes anything outside the folder through one.
#   wine_links_test.sh QRVBUILD WIN64_BUILD_DIR TOOLS_DIR WORK_DIR
# Exits 77 (skipped) when the win64 build or Wine is not there.
set -eu
qrvbuild=$1 win64=$2 tools=$3 work=$4

. "$tools/scratch-prefix"
use_scratch_prefix || exit $?

mkdir -p v1/sub new/sub
printf 'app one' >v1/app.txt; printf 'app two' >new/app.txt
printf 'lib one' >v1/sub/lib.txt; printf 'lib two' >new/sub/lib.txt
"$qrvbuild" make -q --old v1 --new new -o patch.exe --stub "$win64/qrvstub.exe"

# The outside folder that a link leads to, and what it must keep.
fresh_outside() {
    rm -rf outside
    mkdir -p outside
    printf 'lib one' >outside/lib.txt
    printf 'not the upgrade'"'"'s' >outside/keep.txt
}
outside_intact() {
    [ "$(cat outside/lib.txt)" = 'lib one' ] && [ "$(cat outside/keep.txt)" = "not the upgrade's" ] &&
        [ "$(ls outside | tr '\n' ' ')" = 'keep.txt lib.txt ' ] || fail "$1: the outside folder changed: $(ls -R outside)"
}
install_v1() {
    rm -rf installed
    cp -r v1 installed
}

# 1. A linked sub-folder and 2. a linked backup folder: refused before
# anything changes, with the message that names the file.
for case in sub BACKUP; do
    install_v1
    fresh_outside
    if [ "$case" = sub ]; then
        rm -rf installed/sub
        ln -s "$work/outside" installed/sub
    else
        ln -s "$work/outside" installed/BACKUP
    fi
    drive_applier "$work/patch.exe" "$work/installed" window wait-idle list click=exit > drive.log || true
    grep -q '經由連結指向升級資料夾以外的位置' drive.log || { cat drive.log; fail "$case: no message"; }
    grep -q '已順利套用升級檔' drive.log && fail "$case: reported success"
    [ "$(cat installed/app.txt)" = 'app one' ] || fail "$case: app.txt changed"
    outside_intact "$case"
    ls installed | grep -q PATCH && fail "$case: a scratch folder is left: $(ls installed)"
done

# 3. A scratch folder with an empty journal and a link to an outside folder:
# the next run does not empty the outside folder, and upgrades.
install_v1
fresh_outside
mkdir installed/PATCH7.TMP
: >installed/PATCH7.TMP/QRVJRNL.TMP
ln -s "$work/outside" installed/PATCH7.TMP/sub
drive_applier "$work/patch.exe" "$work/installed" window wait-idle list click=exit > drive.log
grep -q '已順利套用升級檔' drive.log || { cat drive.log; fail "stale scratch: not applied"; }
outside_intact "stale scratch"
[ "$(cat installed/app.txt)" = 'app two' ] && [ "$(cat installed/sub/lib.txt)" = 'lib two' ] ||
    fail "stale scratch: not upgraded"
echo "links: as expected"
