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
    stand_in store.reg "$E2E_HOST_REG" export "$key" stand-in.reg /y || fail "wrenfield-reg export $key"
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

reg-session-matches-wine)
  # The same session of reg commands through Wine's reg and wrenfield-reg:
  # the same lines (stdout and stderr together, CRs dropped) and exit codes,
  # and the key's final exports the same bytes. Left out: where the tool
  # departs on purpose (it refuses instead of asking without /f, checks
  # data before it creates a key, never deletes a root, refuses a copy with
  # /s into its own subtree, where Wine 8 overflows its stack) and REG_QWORD
  # in query output (Wine 8 prints "(null)"). Text in other than ASCII is
  # compared in the exports, not in the output (Wine prints the console's
  # code page).
  key='HKCU\Software\WrenfieldRegSession'
  copy_key='HKCU\Software\WrenfieldRegCopy'
  wine_forget "$key"
  wine_forget "$copy_key"
  session=(
    "add|$key|/v|Text|/d|plain text"
    "add|$key|/v|Number|/t|REG_DWORD|/d|0x1f"
    "add|$key|/v|Decimal|/t|reg_dword|/d|42"
    "add|$key|/v|Multi|/t|REG_MULTI_SZ|/d|one\0two"
    "add|$key|/v|Comma|/t|REG_MULTI_SZ|/s|,|/d|a,b,"
    "add|$key|/v|Bytes|/t|REG_BINARY|/d|0aFF3"
    "add|$key|/v|Expand|/t|REG_EXPAND_SZ|/d|%PATH%;x"
    "add|$key|/v|None|/t|REG_NONE|/d|ab"
    "add|$key|/ve|/d|the default"
    "add|$key\\Sub\\Deeper|/v|Inner|/d|deep"
    "add|$key\\Empty"
    "ADD|hkcu\\software\\wrenfieldregsession|/V|Text|/D|again|/F"
    "query|$key"
    "query|$key|/s"
    "query|$key|/v|Text"
    "query|$key|-v|text"
    "query|$key|/ve"
    "query|$key\\Sub|/ve"
    "query|$key\\|/v|Inner|/s"
    "query|$key|/v|Missing"
    "query|$key|/v|Missing|/s"
    "query|$key\\NoSuch"
    "query|BAD\\x"
    "query|HKCU\\"
    "query|$key|/v"
    "query|$key|/ve|/v|x"
    "query|$key|/s|/s"
    "query"
    "add|$key|/v|Bad|/t|REG_DWORD|/d|abc"
    "add|$key|/v|Bad|/t|REG_DWORD|/d|4294967296"
    "add|$key|/v|Bad|/t|REG_DWORD|/d|-1"
    "add|$key|/v|Bad|/t|REG_BINARY|/d|xyz"
    "add|$key|/v|Bad|/t|REG_MULTI_SZ|/d|a\0\0b"
    "add|$key|/v|Bad|/t|REG_FOO|/d|1"
    "add|$key|/v|Bad|/t|REG_DWORD"
    "add|$key|/v|Bad|/d|x|/d|y"
    "add|$key|/v|Bad|/t|REG_MULTI_SZ|/s|,,|/d|x"
    "delete|$key|/v|Decimal|/f"
    "delete|$key|/v|Decimal|/f"
    "delete|$key\\Sub\\Deeper|/va|/f"
    "delete|$key\\Empty|/ve|/f"
    "delete|$key\\NoSuch|/f"
    "delete|$key|/v|x|/va|/f"
    "delete|$key\\Empty|/f"
    "delete"
    "foo"
    ""
    "export|$key|session.reg|/y"
    "delete|$key|/f"
    "query|$key"
    "import|session.reg"
    "query|$key|/s"
    "import|missing.reg"
    "import"
    "add|$key|/v|Quad|/t|REG_QWORD|/d|0x1122334455667788"
    "add|$key|/v|Big|/t|REG_QWORD|/d|18446744073709551615"
    "query|$key|/v|Text|/s"
    "add|$key|/v|Little|/t|REG_DWORD_LITTLE_ENDIAN|/d|5"
    "add|$key|/v|Sep|/t|REG_MULTI_SZ|/s|é|/d|pér"
    "add|$key|/v|Sep2|/t|REG_MULTI_SZ|/s|éé|/d|x"
    "query|$key|/v|Sep"
    "add|$key|/v|View|/d|v|/reg:32"
    "query|$key|/reg:64|/v|Little"
    "delete|$key|/v|View|/reg:64|/f"
    "query|$key|/reg:32|/reg:64"
    "query|HKLM\\\\"
    "delete|$key\\Sub\\\\|/f"
    "import|session-v4.reg"
    "import|session-v5.reg|/reg:64"
    "import|/reg:64|session-v5.reg"
    "query|$key\\Del"
    "query|$key\\Sub"
    "copy|$key|$copy_key|/s|/f"
    "query|$copy_key\\Del|/s"
    "copy|$key\\Del|$copy_key\\Values"
    "query|$copy_key\\Values"
    "copy|$key\\Del|$copy_key\\Values|/f"
    "query|$copy_key\\Values"
    "copy|$key|hkcu\\software\\WRENFIELDREGSESSION|/f"
    "copy|$key\\NoSuch|$key\\X|/f"
    "copy|$key"
    "copy|$key|$key\\X|/v|Text"
  )
  # An 8-bit file in Windows-1252 under the old header, and a UTF-16 one
  # with short roots, indented lines and deletion lines.
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\WrenfieldRegSession\\Ansi]\r\n\"A\"=\"caf\xe9 \x80\"\r\n\"X\"=hex(2):25,50,e9,00\r\n\"S\"=hex(1):61,e9\r\n\"\xe9\"=dword:00000003\r\n' >session-v4.reg
  { printf '\xff\xfe'
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
      '[-HKEY_CURRENT_USER\Software\WrenfieldRegSession\Sub]' \
      '  [HKCU\Software\WrenfieldRegSession\Del]' '  "gone"="x"' $'\t"kept"="y"' '"gone"=-' \
      '"Multi"=hex(7):61,00,00,00,00,00,62,00,00,00,00,00' '"Lf"=hex(1):61,00,0a,00,62,00,00,00' |
      iconv -f UTF-8 -t UTF-16LE; } >session-v5.reg
  # transcript TOOL...: each command, its lines and its exit code.
  transcript() {
    local line words status
    for line in "${session[@]}"; do
      if [ -z "$line" ]; then words=(); else IFS='|' read -r -a words <<<"$line"; fi
      printf '$ reg %s\n' "${words[*]}"
      "$@" "${words[@]}" </dev/null 2>&1 | tr -d '\r'
      status=${PIPESTATUS[0]}
      printf 'exit %s\n' "$status"
    done
  }
  transcript wine_run reg >wine.txt
  transcript stand_in store.reg "$E2E_HOST_REG" >stand-in.txt
  if ! cmp -s wine.txt stand-in.txt; then
    fail "the session's output differs (< Wine, > wrenfield-reg)"
    diff wine.txt stand-in.txt >&2
  fi
  grep -q -F '    Number    REG_DWORD    0x1f' wine.txt || fail "the session did not run under Wine"
  wine_export "$key" wine.reg || fail "wine reg export"
  stand_in store.reg "$E2E_HOST_REG" export "$key" stand-in.reg || fail "wrenfield-reg export"
  same wine.reg stand-in.reg "the session's key"
  # The key's path as typed.
  typed='hkcu\software\WRENFIELDregsession\del'
  wine_export "$typed" wine-typed.reg || fail "wine reg export $typed"
  stand_in store.reg "$E2E_HOST_REG" export "$typed" stand-in-typed.reg ||
    fail "wrenfield-reg export $typed"
  same wine-typed.reg stand-in-typed.reg "the export of $typed"
  wine_export "$copy_key" wine-copy.reg || fail "wine reg export $copy_key"
  stand_in store.reg "$E2E_HOST_REG" export "$copy_key" stand-in-copy.reg ||
    fail "wrenfield-reg export $copy_key"
  same wine-copy.reg stand-in-copy.reg "the copied key"
  # /h: the usage and exit 0 (the tool's usage goes on with its own notes).
  wine_run reg /h </dev/null | tr -d '\r' >wine-h.txt
  wine_h=${PIPESTATUS[0]}
  stand_in store.reg "$E2E_HOST_REG" /h >stand-in-h.txt
  stand_in_h=$?
  [ "$wine_h" = 0 ] && [ "$stand_in_h" = 0 ] || fail "reg /h exits $wine_h, wrenfield-reg $stand_in_h"
  head -n "$(wc -l <wine-h.txt)" stand-in-h.txt | cmp -s - wine-h.txt ||
    fail "wrenfield-reg /h does not begin with Wine's usage"
  wine_forget "$key"
  wine_forget "$copy_key"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
[ "$failures" -eq 0 ]
