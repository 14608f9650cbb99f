#!/usr/bin/env bash
# Checks a Win32 build's program against what Windows CE 4.2's core library
# (coredll) offers:
#   CheckImports.sh OBJDUMP PROGRAM LINK_MAP LIST
# Every function PROGRAM imports (objdump -p) must be on LIST. A "coredll"
# entry names the export the device offers for it and the page that
# documents it; a "startup" entry is only used by the desktop toolchain's
# own startup and runtime code (a device build links the CE toolchain's
# startup instead), so the program's own code must not call it: LINK_MAP
# (ld -Map with --cref) tells who references each symbol.
# Exits 0 when every import is accounted for; otherwise names each one that
# is not.
set -u
objdump=$1 program=$2 map=$3 list=$4

failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

headers=$("$objdump" -p "$program") || { fail "objdump -p $program"; exit 1; }
[ -r "$map" ] || { fail "no link map at $map"; exit 1; }

# "DLL NAME" for each imported function (by name; an import by ordinal has
# no name and is reported as such).
imports=$(awk '
  /^\tDLL Name:/ { dll = tolower($3); next }
  dll != "" && /^\t[0-9a-f]+\t +[0-9]+  [^ ]+$/ { print dll, $3; next }
  dll != "" && /^\t[0-9a-f]+\t +<none>/ { print dll, "<ordinal>"; next }
  /^$/ { if (seen) dll = ""; seen = (dll != "") }
' <<<"$headers" | sort -u)
[ -n "$imports" ] || fail "$program imports nothing that could be read"

# The program's own objects that reference SYMBOL (an import's name, with or
# without the import-table prefix and stdcall suffix): the cross reference
# lists the defining file first, then each referencing one; toolchain files
# are absolute paths, the build's own are relative.
own_references() {
  awk -v name="$1" '
    /^Cross Reference Table/ { table = 1; next }
    !table { next }
    /^[^ \t]/ {
      symbol = $1
      sub(/^_*imp_+/, "", symbol)   # the import table entry
      sub(/@[0-9]+$/, "", symbol)   # i686 stdcall
      current = (symbol == name || symbol == "_" name)
      next
    }
    current && $1 !~ /^\// { print $1 }
  ' "$map" | sort -u
}

while read -r dll name; do
  if [ "$name" = "<ordinal>" ]; then
    fail "$dll: an import by ordinal, which the list cannot name"
    continue
  fi
  entry=$(awk -F '|' -v n="$name" '
    /^[ \t]*#/ || NF < 4 { next }
    { f = $1; gsub(/^[ \t]+|[ \t]+$/, "", f) }
    f == n { print; exit }' "$list")
  if [ -z "$entry" ]; then
    fail "$name ($dll) is not on $list: the device may not offer it"
    continue
  fi
  kind=$(cut -d'|' -f2 <<<"$entry" | tr -d ' \t')
  reference=$(cut -d'|' -f4 <<<"$entry" | tr -d ' \t')
  case $reference in
    https://*) ;;
    *) fail "$name: the list gives no reference page" ;;
  esac
  case $kind in
    coredll) ;;
    startup)
      callers=$(own_references "$name")
      [ -z "$callers" ] ||
        fail "$name ($dll) is called by the program's own code ($(tr '\n' ' ' <<<"$callers")), but the device's core library does not offer it"
      ;;
    *) fail "$name: unknown kind '$kind' on the list" ;;
  esac
done <<<"$imports"

count=$(wc -l <<<"$imports")
if [ "$failures" -eq 0 ]; then
  echo "$count imports of $(basename "$program"), all offered by the device or used only by the desktop's startup"
fi
[ "$failures" -eq 0 ]
