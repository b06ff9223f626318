#!/bin/sh
# The programs we ship for Windows (both applier stubs, which every package
# carries, and qrvbuild.exe) import only DLLs that every Windows has: a
# library linked as a DLL would run under Wine, which brings many, and fail
# on the user's machine.
#   system_dlls_test.sh BUILD_DIR   (the folder that holds win64/ and win32/)
# Exits 77 (skipped) when the Windows builds are not there.
set -eu
build=$1
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || exit 77
[ -f "$build/win64/qrvstub.exe" ] || exit 77

allowed="ADVAPI32.DLL BCRYPT.DLL COMDLG32.DLL CRYPT32.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL SHELL32.DLL USER32.DLL"
status=0
for program in "$build/win64/qrvstub.exe" "$build/win32/qrvstub.exe" "$build/win64/qrvbuild.exe"; do
    [ -f "$program" ] || continue
    for dll in $("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr a-z A-Z); do
        case " $allowed " in
        *" $dll "*) ;;
        *) echo "FAIL: $program imports $dll, which Windows does not have"; status=1 ;;
        esac
    done
done
[ "$status" -eq 0 ] && echo "every program imports system DLLs only"
exit "$status"
