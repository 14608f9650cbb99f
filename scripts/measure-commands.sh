#!/usr/bin/env bash
# Times the README's two commands on clean clones of the committed tree and
# writes the figures into README.md between its measurement markers.
#   scripts/measure-commands.sh [run] [test]     (default: both)
# Each command is timed on this machine, where its packages are installed
# already. The run command is also timed on a fresh machine: a minimal
# Debian root of this machine's release (debootstrap --variant=minbase,
# kept in build/measure/ for the next run) entered with chroot, where it
# installs its packages from the network. For the test command that root
# only says what its packages would download; the test command's output
# and suite logs stay in build/measure/, and the disk its build/ takes is
# said with its time. Needs root, git and debootstrap;
# WRENFIELD_JOBS is passed on to both commands.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
commands=("$@")
[ ${#commands[@]} -gt 0 ] || commands=(run test)
for command in "${commands[@]}"; do
  case "$command" in run|test) ;; *) echo "usage: $0 [run] [test]" >&2; exit 2 ;; esac
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/measure-commands.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# shellcheck disable=SC1091
release=$(. /etc/os-release && echo "$VERSION_CODENAME")
# shellcheck disable=SC1091
machine="$(date -u +%Y-%m-%d), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //') with
$(nproc) cores shared with other work, $(. /etc/os-release && echo "$PRETTY_NAME")"
jobs=${WRENFIELD_JOBS:-$(nproc)}
export WRENFIELD_JOBS=$jobs

git clone -q "$root" "$scratch/clone"
commit=$(git -C "$scratch/clone" rev-parse --short HEAD)

# A fresh machine: a minimal Debian root, made once.
measured="$root/build/measure"
base="$measured/$release-minbase"
if [ ! -e "$base/etc/debian_version" ]; then
  rm -rf "$base"
  mkdir -p "$measured"
  debootstrap --variant=minbase "$release" "$base" http://deb.debian.org/debian >"$scratch/debootstrap.log" 2>&1 ||
    { tail -n 20 "$scratch/debootstrap.log" >&2; exit 1; }
fi
# set_packages SET...: the packages of the named sets in scripts/packages.txt.
set_packages() {
  awk -v sets=" $* " '
    /^#/ || NF == 0 { next }
    /^\[.*\]$/ { section = substr($0, 2, length($0) - 2); next }
    index(sets, " " section " ") { print }' scripts/packages.txt
}
# new_fresh DIR: a copy of the minimal root, with a clone in /src.
new_fresh() {
  cp -a "$base" "$1"
  cp /etc/resolv.conf "$1/etc/resolv.conf"
  git clone -q "$root" "$1/src"
}
# in_fresh DIR SCRIPT: runs the bash SCRIPT in the fresh root DIR, in /src.
in_fresh() {
  # shellcheck disable=SC2016
  unshare -m bash -c 'mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
                      chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
                        WRENFIELD_JOBS="$2" /bin/bash -c "cd /src && $3"' _ "$1" "$jobs" "$2"
}
# download OPTIONS SET...: what apt would fetch in a fresh root for the
# sets' packages, as "N packages, M MB".
download() {
  local options=$1 dir
  shift
  dir=$(mktemp -d "$scratch/estimate.XXXXXX")
  rmdir "$dir"
  new_fresh "$dir"
  # shellcheck disable=SC2046
  in_fresh "$dir" "dpkg --add-architecture i386 && apt-get update -qq &&
                   apt-get install --print-uris -qq $options $(set_packages "$@" | tr '\n' ' ')" |
    awk '{ bytes += $3; n++ } END { printf "%d packages, %.0f MB", n, bytes / 1e6 }'
  rm -rf "$dir"
}

# replace_block NAME TEXT: README.md's text between the NAME markers.
replace_block() {
  grep -qx -- "<!-- measured:$1:begin -->" README.md || { echo "README.md has no $1 markers" >&2; exit 1; }
  printf '%s\n' "$2" >"$scratch/block"
  awk -v begin="<!-- measured:$1:begin -->" -v end="<!-- measured:$1:end -->" -v file="$scratch/block" '
    $0 == begin { print; while ((getline line < file) > 0) print line; skipping = 1; next }
    $0 == end { skipping = 0 }
    !skipping { print }' README.md >"$scratch/README.md"
  cp "$scratch/README.md" README.md
}

for command in "${commands[@]}"; do
  case "$command" in
    run)
      start=$(now); (cd "$scratch/clone" && scripts/install-deps.sh run); installed=$(now)
      (cd "$scratch/clone" && WRENFIELD_REGISTRY="$scratch/registry.reg" scripts/run.sh >/dev/null)
      ran=$(now)
      fetch=$(download --no-install-recommends run)
      fresh="$scratch/fresh"
      new_fresh "$fresh"
      fresh_start=$(now)
      in_fresh "$fresh" 'scripts/install-deps.sh run' >"$scratch/fresh-install.log" 2>&1 ||
        { tail -n 20 "$scratch/fresh-install.log" >&2; exit 1; }
      fresh_installed=$(now)
      in_fresh "$fresh" 'scripts/run.sh' >"$scratch/fresh-run.log" 2>&1 ||
        { tail -n 20 "$scratch/fresh-run.log" >&2; exit 1; }
      fresh_ran=$(now)
      grep -q 'wrenfield exited with code 0' "$scratch/fresh-run.log"
      # None of the suites' tools may come with it.
      extra=$(in_fresh "$fresh" "dpkg-query -W -f='\${Package}\n'" |
              grep -E '^(wine|g\+\+-mingw|gcc-mingw|qemu|clang|valgrind|googletest|libgtest)' || true)
      [ -z "$extra" ] || { echo "the run command installed: $extra" >&2; exit 1; }
      replace_block run "| run command, clean clone | packages installed here | fresh minimal Debian ($release) |
|---|---|---|
| \`scripts/install-deps.sh run\` | $(seconds "$start" "$installed") s, installs nothing | $(seconds "$fresh_start" "$fresh_installed") s, fetches $fetch |
| \`scripts/run.sh\` | $(seconds "$installed" "$ran") s | $(seconds "$fresh_installed" "$fresh_ran") s |

Measured by \`scripts/measure-commands.sh\` (commit $commit) on $machine,
WRENFIELD_JOBS=$jobs. The fresh machine is a debootstrap minbase root in a
chroot; the run command installed no Wine, MinGW, qemu, clang, valgrind or
GoogleTest there." ;;
    test)
      fetch=$(download "" run test)
      start=$(now); (cd "$scratch/clone" && scripts/install-deps.sh test); installed=$(now)
      (cd "$scratch/clone" && scripts/test.sh >"$measured/test-command.log" 2>&1) || true
      tested=$(now)
      last=$(tail -n 1 "$measured/test-command.log")
      disk=$(du -sm "$scratch/clone/build" | cut -f1)
      rm -rf "$measured/test-logs"
      cp -R "$scratch/clone/build/logs" "$measured/test-logs"
      replace_block test "| test command, clean clone | packages installed here |
|---|---|
| \`scripts/install-deps.sh test\` | $(seconds "$start" "$installed") s, installs nothing |
| \`scripts/test.sh\` | $(seconds "$installed" "$tested") s, ending \`$last\`; leaves $disk MB in build/ |

Measured by \`scripts/measure-commands.sh\` (commit $commit) on $machine,
WRENFIELD_JOBS=$jobs. A fresh minimal Debian ($release) would first fetch
$fetch for it (not timed)." ;;
  esac
done
