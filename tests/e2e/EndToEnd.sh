#!/usr/bin/env bash
# End-to-end tests of a Win32 build under Wine against a Linux build of the
# same tree (see CMakeLists.txt for the environment they get).
#   EndToEnd.sh CASE WORK_FOLDER
# Exits 0 when the case holds; otherwise names what differed.
set -u
case_name=$1
work=$2
: "${WINEPREFIX:?run inside a Wine session (scripts/test.sh) or set WINEPREFIX}"
export WINEDEBUG=-all
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }
wine_run() { "$E2E_WINE" "$@"; }
# Wine's reg prompts forever on an existing file unless given /y.
wine_export() { wine_run reg export "$1" "$2" /y >/dev/null; }
wine_forget() { wine_run reg delete "$1" /f >/dev/null 2>&1; }
stand_in() { env WRENFIELD_REGISTRY="$work/$1" "${@:2}"; }
as_text() { iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r'; }

# same FILE_A FILE_B WHAT: byte-identical, or a failure with a text diff.
same() {
  if ! cmp -s "$1" "$2"; then
    fail "$3: $1 and $2 differ"
    diff <(as_text "$1") <(as_text "$2") >&2 || true
    cmp "$1" "$2" >&2 || true
  fi
}

# The version Wine reports, as major.minor (from "Microsoft Windows 6.1.7601").
wine_version() {
  wine_run cmd /c ver | tr -d '\r' | sed -n -E 's/.* ([0-9]+)\.([0-9]+)\.[0-9]+.*/\1.\2/p'
}

program_key='HKLM\Wrenfield'
sample_key='HKLM\WrenfieldSample'

case $case_name in
gui-exit-code)
  # Both programs are GUI-subsystem images that need no MinGW DLL beside
  # them, and the exit code of one reaches the caller through Wine.
  for image in "$E2E_WINE_PROGRAM" "$E2E_WINE_LIFECYCLE"; do
    headers=$("$E2E_OBJDUMP" -p "$image") || { fail "objdump $image"; continue; }
    subsystem=$(awk '$1 == "Subsystem" {print $2}' <<<"$headers")
    [ "$subsystem" = 00000002 ] || fail "$image: subsystem $subsystem, not 2 (Windows GUI)"
    extra=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers" |
            grep -v -x -E 'kernel32\.dll|user32\.dll|advapi32\.dll|msvcrt\.dll')
    [ -z "$extra" ] || fail "$image imports DLLs beside the system's: $extra"
  done
  wine_run "$E2E_WINE_LIFECYCLE" >/dev/null
  status=$?
  [ "$status" -eq 42 ] || fail "lifecycle_program returned 42 from wWinMain; wine exited $status"
  ;;

program-under-wine)
  # SystemParametersInfoW refuses both CE actions on the desktop, so the two
  # strings are empty; SysVer is the version Wine reports.
  version=$(wine_version)
  [ -n "$version" ] || fail "no version from 'wine cmd /c ver'"
  wine_forget "$program_key"
  wine_run "$E2E_WINE_PROGRAM"
  status=$?
  [ "$status" -eq 0 ] || fail "wrenfield.exe exited $status"
  wine_run reg query "$program_key" | tr -d '\r' >query.txt
  printf '\nHKEY_LOCAL_MACHINE\\Wrenfield\n    OEM info    REG_SZ    \n    Platform type    REG_SZ    \n    SysVer    REG_SZ    %s\n\n' \
    "$version" >expected.txt
  cmp -s query.txt expected.txt || { fail "HKLM\\Wrenfield after the run"; diff expected.txt query.txt >&2; }
  ;;

export-matches-stand-in)
  # The program under Wine and on the stand-in as the desktop, with no
  # device setting at all: the two exports of the key are the same bytes.
  wine_forget "$program_key"
  wine_run "$E2E_WINE_PROGRAM" || fail "wrenfield.exe failed"
  wine_export "$program_key" wine.reg || fail "wine reg export"
  stand_in store.reg env -u WRENFIELD_OEM_INFO -u WRENFIELD_PLATFORM_TYPE -u WRENFIELD_OS_VERSION \
    WRENFIELD_PLATFORM=desktop "$E2E_HOST_PROGRAM" || fail "the Linux program failed"
  stand_in store.reg "$E2E_HOST_REG" export "$program_key" stand-in.reg || fail "wrenfield-reg export"
  same wine.reg stand-in.reg "export of $program_key"
  ;;

stand-in-store-into-wine)
  # A store the stand-in wrote (the sample key and the program's values of
  # an emulated handheld) imports into Wine, and Wine then exports both keys
  # exactly as the stand-in does.
  stand_in store.reg "$E2E_HOST_WRITER" || fail "the Linux sample writer failed"
  stand_in store.reg env WRENFIELD_PLATFORM=ce WRENFIELD_OEM_INFO=$'Acme Pocket 3000 \xc3\xa9' \
    WRENFIELD_PLATFORM_TYPE=PocketPC WRENFIELD_OS_VERSION=4.20 "$E2E_HOST_PROGRAM" ||
    fail "the Linux program failed"
  wine_forget "$program_key"
  wine_forget "$sample_key"
  wine_run reg import store.reg >/dev/null || fail "wine reg import of the stand-in's store"
  for key in "$program_key" "$sample_key"; do
    stand_in store.reg "$E2E_HOST_REG" export "$key" stand-in.reg || fail "wrenfield-reg export $key"
    wine_export "$key" wine.reg || fail "wine reg export $key"
    same stand-in.reg wine.reg "$key imported into Wine"
  done
  ;;

wine-export-into-stand-in)
  # Wine's export of the sample key loads in the stand-in and comes back out
  # the same; the same writes made on the stand-in give the same export.
  wine_forget "$sample_key"
  wine_run "$E2E_WINE_WRITER" || fail "the Win32 sample writer failed"
  wine_export "$sample_key" wine.reg || fail "wine reg export"
  cp wine.reg loaded.reg
  stand_in loaded.reg "$E2E_HOST_REG" query "$sample_key" >query.txt ||
    fail "wrenfield-reg query of Wine's export"
  grep -q -F '    Dword    REG_DWORD    0x12345678' query.txt ||
    fail "wrenfield-reg query does not list the sample's Dword"
  stand_in loaded.reg "$E2E_HOST_REG" export "$sample_key" back.reg || fail "wrenfield-reg export"
  same wine.reg back.reg "Wine's export through the stand-in"
  stand_in written.reg "$E2E_HOST_WRITER" || fail "the Linux sample writer failed"
  stand_in written.reg "$E2E_HOST_REG" export "$sample_key" written-export.reg || fail "wrenfield-reg export"
  same wine.reg written-export.reg "the same writes in both homes"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
[ "$failures" -eq 0 ]
