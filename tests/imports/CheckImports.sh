#!/usr/bin/env bash
# Checks a Win32 build of a program against what Windows CE 4.2's core
# library (coredll) and its toolchain offer:
#   CheckImports.sh OBJDUMP NM PROGRAM LINK_MAP LINK_DIR LIST
# LIST (coredll.txt) has one symbol a line: its kind, what the device has in
# its place and the page that says so. Two views of the program must agree
# with it:
# - every function PROGRAM imports (objdump -p) is on LIST;
# - every symbol the program's own objects refer to outside themselves is on
#   LIST. The objects are the ones the link map names by a relative path
#   (the build tree's; the toolchain's are absolute), resolved from LINK_DIR,
#   the link's working folder, and read as compiled (nm of the machine code,
#   which fat LTO objects keep): after link-time optimisation the map names
#   only the optimiser's output under a temporary path, and for the
#   compiler's built-ins (abort, fwrite, malloc...) no object at all.
# Kinds:
#   coredll    the device's core library exports it;
#   toolchain  the compiler's own language support, which the CE toolchain
#              supplies in its place;
#   exit       exit processing: allowed, and each use by the program's own
#              code is named in the report (docs/PLATFORM.md says what the
#              device does at exit);
#   startup    only the desktop toolchain's startup and runtime code uses it:
#              the program's own code must not (not in its objects, and not
#              in the map's cross reference from a build-tree object or the
#              optimiser's output).
# Exits 0 when everything is accounted for; otherwise names each symbol
# that is not, and who refers to it.
set -u
objdump=$1 nm=$2 program=$3 map=$4 link_dir=$5 list=$6

failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

headers=$("$objdump" -p "$program") || { fail "objdump -p $program"; exit 1; }
[ -r "$map" ] || { fail "no link map at $map"; exit 1; }
[ -r "$list" ] || { fail "no list at $list"; exit 1; }

# The objects' format, and whether C names carry a leading underscore
# (i686) or not (x86_64).
format=$("$objdump" -f "$program" | sed -n 's/.*file format pei-//p')
case $format in
  i386) object_target=pe-i386 underscore=1 ;;
  x86-64) object_target=pe-x86-64 underscore=0 ;;
  *) fail "$program: unknown format '$format'"; exit 1 ;;
esac

# "DLL NAME" for each imported function (by name; an import by ordinal has
# no name and is reported as such).
imports=$(awk '
  /^\tDLL Name:/ { dll = tolower($3); next }
  dll != "" && /^\t[0-9a-f]+\t +[0-9]+  [^ ]+$/ { print dll, $3; next }
  dll != "" && /^\t[0-9a-f]+\t +<none>/ { print dll, "<ordinal>"; next }
  /^$/ { if (seen) dll = ""; seen = (dll != "") }
' <<<"$headers" | sort -u)
[ -n "$imports" ] || fail "$program imports nothing that could be read"

# LIST's entry for NAME: "kind|on the device|reference", or nothing.
entry() {
  awk -F '|' -v n="$1" '
    /^[ \t]*#/ || NF < 4 { next }
    { for (i = 1; i <= 4; i++) gsub(/^[ \t]+|[ \t]+$/, "", $i) }
    $1 == n { print $2 "|" $3 "|" $4; exit }' "$list"
}

# Checks LIST's entry for NAME is whole; prints its kind.
kind_of() {
  local found kind reference
  found=$(entry "$1")
  [ -n "$found" ] || return 1
  kind=${found%%|*}
  reference=${found##*|}
  case $reference in
    https://*) ;;
    *) fail "$1: the list gives no reference page" ;;
  esac
  case $kind in
    coredll | toolchain | exit | startup) ;;
    *) fail "$1: unknown kind '$kind' on the list" ;;
  esac
  printf '%s\n' "$kind"
}

# ---- The program's own objects, as compiled ----
# The map's first section names each archive member it loaded, "ARCHIVE(MEMBER)",
# and its LOAD lines each loose object.
objects=$(awk '
  /^(Allocating common symbols|Discarded input sections|Memory Configuration|Linker script and memory map)/ { first = 0 }
  NR == 1 { first = 1 }
  first && /^[^ \t\/][^ \t]*\(.+\)$/ { print; next }
  /^LOAD [^\/]/ && $2 !~ /\.a$/ && $2 !~ /^dll$/ { print $2 }
' "$map" | sort -u)
[ -n "$objects" ] || fail "$map names no object of the build tree"

# "OBJECT TYPE SYMBOL" for each symbol of each object, OBJECT as the map
# spells it.
symbols=""
archives=$(sed -n 's/^\(.*\)(.*)$/\1/p' <<<"$objects" | sort -u)
while read -r archive; do
  [ -n "$archive" ] || continue
  [ -r "$link_dir/$archive" ] || { fail "$archive, named by the map, is not in $link_dir"; continue; }
  symbols+=$("$nm" --target="$object_target" -A -P "$link_dir/$archive" 2>/dev/null |
    awk -v a="$archive" '{ sub(/^.*\[/, "", $1); sub(/\]:$/, "", $1); print a "(" $1 ")", $3, $2 }')$'\n'
done <<<"$archives"
while read -r object; do
  case $object in *\(*\) | "") continue ;; esac
  [ -r "$link_dir/$object" ] || { fail "$object, named by the map, is not in $link_dir"; continue; }
  symbols+=$("$nm" --target="$object_target" -A -P "$link_dir/$object" 2>/dev/null |
    awk -v o="$object" '{ print o, $3, $2 }')$'\n'
done <<<"$objects"

# Only the members the link loaded count; every one of them must have been read.
symbols=$(awk 'NR == FNR { loaded[$0] = 1; next } ($1 in loaded)' <(printf '%s\n' "$objects") - <<<"$symbols")
while read -r object; do
  [ -n "$object" ] || continue
  grep -qF -- "$object " <<<"$symbols" || fail "no symbols could be read from $object"
done <<<"$objects"

# "NAME OBJECT" for each reference of the objects to a symbol none of them
# defines. NAME drops the import-table prefix, i686's leading underscore and
# its stdcall suffix.
references=$(awk -v underscore="$underscore" '
  function plain(s) {
    sub(/^__imp_/, "", s)
    if (underscore) sub(/^_/, "", s)
    sub(/@[0-9]+$/, "", s)
    return s
  }
  $2 == "U" || $2 == "w" { wanted[plain($3) " " $1] = 1; next }
  { defined[plain($3)] = 1 }
  END {
    for (w in wanted) { split(w, part, " "); if (!(part[1] in defined)) print w }
  }' <<<"$symbols" | sort -u)

exit_notes=""
while read -r name; do
  [ -n "$name" ] || continue
  users=$(awk -v n="$name" '$1 == n { printf "%s ", $2 }' <<<"$references")
  users=${users% }
  if ! kind=$(kind_of "$name"); then
    fail "$name, referred to by the program's own code ($users), is not on $list: the device may not offer it"
    continue
  fi
  case $kind in
    startup)
      fail "$name is called by the program's own code ($users), but the device's core library does not offer it" ;;
    exit)
      exit_notes+="exit processing: $name, from $users: $(entry "$name" | cut -d'|' -f2)"$'\n' ;;
  esac
done < <(cut -d' ' -f1 <<<"$references" | sort -u)

# ---- The linked file ----
# The build's own files that reference SYMBOL in the map's cross reference
# (it lists the defining file first, then each referencing one): relative
# paths, and the link-time optimiser's output (a temporary *.ltrans*.o),
# which is the program's own code recompiled.
own_references() {
  awk -v name="$1" '
    /^Cross Reference Table/ { table = 1; next }
    !table { next }
    /^[^ \t]/ {
      symbol = $1
      sub(/^_*imp_+/, "", symbol)   # the import table entry
      sub(/@[0-9]+$/, "", symbol)   # i686 stdcall
      current = (symbol == name || symbol == "_" name)
      file = $2
    }
    !/^[^ \t]/ { file = $1 }
    current && (file !~ /^\// || file ~ /\.ltrans[0-9]*\.ltrans\.o$/) && !/^[^ \t]/ { print file }
  ' "$map" | sort -u
}

while read -r dll name; do
  if [ "$name" = "<ordinal>" ]; then
    fail "$dll: an import by ordinal, which the list cannot name"
    continue
  fi
  if ! kind=$(kind_of "$name"); then
    fail "$name ($dll) is not on $list: the device may not offer it"
    continue
  fi
  if [ "$kind" = startup ]; then
    callers=$(own_references "$name")
    [ -z "$callers" ] ||
      fail "$name ($dll) is called by the program's own code ($(tr '\n' ' ' <<<"$callers")), but the device's core library does not offer it"
  fi
done <<<"$imports"

count=$(wc -l <<<"$imports")
own=$(cut -d' ' -f1 <<<"$references" | sort -u | grep -c .)
if [ "$failures" -eq 0 ]; then
  printf '%s' "$exit_notes"
  echo "$count imports of $(basename "$program") and $own symbols its own code refers to, all offered by the device or its toolchain, or used only by the desktop's startup"
fi
[ "$failures" -eq 0 ]
