#!/usr/bin/env bash
# Times the README's two commands on a clean clone of the committed tree
# and writes the figures into README.md between its measurement markers.
#   scripts/measure-commands.sh [run] [test]     (default: both)
# WRENFIELD_JOBS is passed on to both commands.
# The packages are installed on this machine already, so the install step
# is timed finding them; for what a fresh Debian machine adds, apt lists
# what each set would download on a system that has only the packages
# every Debian system has (priority required, essential, apt, and what they
# depend on), and the run set's packages are downloaded into a scratch
# cache to time that download. Needs git, python3 and apt-get.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
commands=("$@")
[ ${#commands[@]} -gt 0 ] || commands=(run test)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/measure-commands.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

# set_packages SET...: the packages of the named sets in scripts/packages.txt.
set_packages() {
  awk -v sets=" $* " '
    /^#/ || NF == 0 { next }
    /^\[.*\]$/ { section = substr($0, 2, length($0) - 2); next }
    index(sets, " " section " ") { print }' scripts/packages.txt
}

# dpkg's status cut down to the packages of a fresh Debian system.
python3 - >"$scratch/status" <<'EOF'
import re
installed, provides = {}, {}
for stanza in open('/var/lib/dpkg/status').read().strip().split('\n\n'):
    fields, last = {}, None
    for line in stanza.split('\n'):
        if line[:1] in (' ', '\t') and last:
            fields[last] += '\n' + line
        else:
            last, _, value = line.partition(':')
            fields[last] = value.strip()
    if 'install ok installed' not in fields.get('Status', ''):
        continue
    arch = fields.get('Architecture', '')
    name = fields['Package'] if arch in ('all', 'amd64') else fields['Package'] + ':' + arch
    installed[name] = (stanza, fields)
    for provided in fields.get('Provides', '').split(','):
        provided = re.sub(r'\(.*?\)', '', provided).strip()
        if provided:
            provides.setdefault(provided, name)

def resolve(dependency):
    for alternative in dependency.split('|'):
        name = re.sub(r'\(.*?\)|\[.*?\]|<.*?>', '', alternative).strip().replace(':any', '')
        if name in installed:
            return name
        if name in provides:
            return provides[name]
    return None

todo = [name for name, (_, fields) in installed.items() if ':' not in name and (
    fields.get('Priority') == 'required' or fields.get('Essential') == 'yes'
    or fields['Package'] == 'apt')]
kept = set()
while todo:
    name = todo.pop()
    if name in kept:
        continue
    kept.add(name)
    for field in ('Depends', 'Pre-Depends'):
        for dependency in installed[name][1].get(field, '').split(','):
            if dependency.strip() and resolve(dependency):
                todo.append(resolve(dependency))
print('\n\n'.join(installed[name][0] for name in sorted(kept)))
EOF
fresh=(-o "Dir::State::status=$scratch/status")
# fresh_download SET...: "N packages, M MB" apt would fetch for the sets.
fresh_download() {
  # shellcheck disable=SC2046
  apt-get install --print-uris -qq "${fresh[@]}" $(set_packages "$@") |
    awk '{ bytes += $3; n++ } END { printf "%d packages, %.0f MB", n, bytes / 1e6 }'
}

machine="$(date -u +%Y-%m-%d), $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'),"
# shellcheck disable=SC1091
machine+=" $(nproc) cores shared with other work, $(. /etc/os-release && echo "$PRETTY_NAME")"
jobs=${WRENFIELD_JOBS:-$(nproc)}
export WRENFIELD_JOBS=$jobs

git clone -q "$root" "$scratch/clone"
commit=$(git -C "$scratch/clone" rev-parse --short HEAD)

# replace_block NAME TEXT: README.md's text between the NAME markers.
replace_block() {
  printf '%s\n' "$2" >"$scratch/block"
  awk -v begin="<!-- measured:$1:begin -->" -v end="<!-- measured:$1:end -->" -v file="$scratch/block" '
    $0 == begin { print; while ((getline line < file) > 0) print line; skipping = 1; next }
    $0 == end { skipping = 0 }
    !skipping { print }' README.md >"$scratch/README.md"
  grep -qx -- "<!-- measured:$1:begin -->" README.md || { echo "README.md has no $1 markers" >&2; exit 1; }
  cp "$scratch/README.md" README.md
}

for command in "${commands[@]}"; do
  case "$command" in
    run)
      start=$(now); (cd "$scratch/clone" && scripts/install-deps.sh run); installed=$(now)
      (cd "$scratch/clone" && WRENFIELD_REGISTRY="$scratch/registry.reg" scripts/run.sh >/dev/null)
      ran=$(now)
      mkdir -p "$scratch/archives/partial"
      download_start=$(now)
      # shellcheck disable=SC2046
      apt-get install --download-only -y -qq "${fresh[@]}" -o "Dir::Cache::archives=$scratch/archives" \
        -o APT::Sandbox::User=root \
        $(set_packages run) >/dev/null
      downloaded=$(now)
      replace_block run "Measured by \`scripts/measure-commands.sh\` on a clean clone (commit $commit)
on $machine, with WRENFIELD_JOBS=$jobs and the packages installed already:
\`scripts/install-deps.sh run\` $(seconds "$start" "$installed") s (it finds them and installs nothing),
\`scripts/run.sh\` $(seconds "$installed" "$ran") s (configure, build, run, query). A fresh Debian
machine first downloads $(fresh_download run) (here in
$(seconds "$download_start" "$downloaded") s) and unpacks them; the unpacking was not timed." ;;
    test)
      start=$(now); (cd "$scratch/clone" && scripts/install-deps.sh test); installed=$(now)
      last=$(cd "$scratch/clone" && scripts/test.sh 2>/dev/null | tail -n 1) || true
      tested=$(now)
      replace_block test "Measured by \`scripts/measure-commands.sh\` on a clean clone (commit $commit)
on $machine, with WRENFIELD_JOBS=$jobs and the packages installed already:
\`scripts/install-deps.sh test\` $(seconds "$start" "$installed") s,
\`scripts/test.sh\` $(seconds "$installed" "$tested") s, ending \`$last\`. A fresh Debian machine
first downloads $(fresh_download run test) (not timed) and unpacks them." ;;
    *) echo "usage: $0 [run] [test]" >&2; exit 2 ;;
  esac
done
