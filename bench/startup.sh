#!/usr/bin/env bash
# usage: bench/startup.sh [FAN]: the start-up to exit of FAN (build/release/fan by default) against a floor
set -euo pipefail
# Its figures and the tools' output it reads are the C locale's; fan's report is the same in any.
export LC_ALL=C
# fail STATUS WHY: ends the run with STATUS: 2 for a wrong call or a missing tool, 1 for a verdict.
fail() {
    echo "startup.sh: $2" >&2
    exit "$1"
}

root=$(cd "$(dirname "$0")/.." && pwd)
# The table names the binary as given, or relative to the project: not by a path of this machine.
name=${1:-build/release/fan}
fan=${1:-$root/build/release/fan}
(($# <= 1)) || fail 2 "one binary at a time; usage: bench/startup.sh [FAN]"
{ [ -f "$fan" ] && [ -x "$fan" ]; } || fail 2 "'$name' is not an executable file; usage: bench/startup.sh [FAN]"
fan=$(realpath "$fan")
build=$(dirname "$fan")
# shellcheck source=tests/tree.bash
. "$root/tests/tree.bash"
# GNU time, not the shell's keyword.
for tool in cc readelf valgrind strace time; do
    type -P "$tool" >/dev/null || fail 2 "$tool is needed"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# entry ENTRY: configure's choice, as the cache of FAN's build keeps it; none fails the run.
entry() { cached "$build" "$1" 2>"$work/entry" || fail 2 "$(<"$work/entry")"; }
# The kernel copies a program's path onto its stack, and glibc's start-up walks it: both programs
# run from paths of one length, so that where the binary was given cannot move a ratio.
mkdir "$work/fan" "$work/flr"
floor=$work/flr/prog
# The floor writes the report of tests/expected.txt, a line a write, as fan does.
awk '{ n = length($0) + 1; gsub(/[\\"]/, "\\\\&"); printf "write(1, \"%s\\n\", %d) < 0 ||\n", $0, n }' \
    "$root/tests/expected.txt" >"$work/lines.h"
source=("-I$work" "$root/bench/floor.c")
static=
# A stand-in that is no ELF file, such as a script, is taken for a static binary.
if readelf -lW "$fan" 2>/dev/null | grep -qF 'Requesting program interpreter'; then
    # The package's own hardening, as debian/rules asks dpkg-buildflags for it.
    command -v dpkg-buildflags >/dev/null ||
        fail 2 "dpkg-buildflags is needed for a dynamic binary: sudo apt-get install dpkg-dev"
    # shellcheck disable=SC2016 # make's variable
    maint=$(make -s -f "$root/debian/rules" -f - print <<<'print: ; @echo $(DEB_BUILD_MAINT_OPTIONS)')
    [ -n "$maint" ] || fail 2 "debian/rules sets no DEB_BUILD_MAINT_OPTIONS, which the floor's build needs"
    flags() { DEB_BUILD_MAINT_OPTIONS=$maint dpkg-buildflags --get "$1"; }
    # shellcheck disable=SC2046 # the flags are lists of words
    cc $(flags CPPFLAGS) $(flags CFLAGS) -o "$floor" "${source[@]}" $(flags LDFLAGS)
    kind="dynamic, dpkg-buildflags ($maint)"
else
    # The runtime and hardening that configure kept for FAN, or, where it lies in no build, the cheapest runtime.
    runtime=(-rtlib=compiler-rt -unwindlib=libunwind)
    hardening=()
    if [ -f "$build/CMakeCache.txt" ]; then
        options=$(entry fan_runtime_options)
        read -ra runtime <<<"$options"
        options=$(entry fan_hardening)
        IFS=';' read -ra hardening <<<"$options"
    fi
    command=(clang -O2 "${hardening[@]}" -static "${runtime[@]}")
    if ((${#runtime[@]} == 0)) || ! "${command[@]}" -o "$floor" "${source[@]}" 2>/dev/null; then
        command=(cc -O2 "${hardening[@]}" -static)
        "${command[@]}" -o "$floor" "${source[@]}"
    fi
    kind="static, built with ${command[*]}"
    static=1
fi

# A binary that hangs, fails or complains fails the run, named, before any measure; --foreground lets Ctrl-C reach it.
checked_run() {
    local status=0
    timeout --foreground -k 1 5 "$1" </dev/null >"$work/out" 2>"$work/err" || status=$?
    ((status != 124 && status != 137)) || fail 1 "$2 did not exit within 5 seconds"
    ((status == 0)) || fail 1 "$2 exited with status $status"
    [ ! -s "$work/err" ] || fail 1 "$2 wrote to standard error: $(head -c 200 "$work/err" | head -n 1)"
}
checked_run "$floor" "the floor"
cp "$work/out" "$work/floor.out"
checked_run "$fan" "$name"
cmp -s "$work/out" "$work/floor.out" || fail 1 "$name and the floor write different bytes"

cp "$fan" "$work/fan/prog"
fan=$work/fan/prog
echo "fan: $name"
echo "floor: bench/floor.c, $kind"
# The floor is mostly glibc's start-up, whose work differs between processors.
awk -F': ' -v cpus="$(nproc)" '
    $1 ~ /^model name/ { name = $2 } $1 ~ /^cpu family/ { family = $2 } $1 ~ /^model\t/ { model = $2 }
    END { printf "processor: %s (family %s, model %s), %s CPUs\n", name, family, model, cpus }' /proc/cpuinfo

# instructions PROGRAM: its whole-process count, from an empty environment, which glibc's start-up reads.
instructions() {
    env -i "$(command -v valgrind)" --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *//p'
}
syscalls() {
    strace -f -c -U name,calls -o "$work/calls" "$1" >/dev/null
    awk '$1 == "total" { print $2 }' "$work/calls"
}
# peak_rss_kib PROGRAM: the largest of five runs' peak resident memory.
peak_rss_kib() {
    local i
    for ((i = 0; i < 5; i++)); do env time -f %M "$1" 2>&1 >/dev/null | tail -n 1; done | sort -n | tail -n 1
}

# With the cache, a missed target names what would make the binary faster.
faster="it lies in no build, whose configure would say what makes it faster"
if [ -f "$build/CMakeCache.txt" ]; then
    faster="faster: $(entry fan_faster_command)"
    [ "$faster" != "faster: " ] || faster="configure took the fastest it knows here: $(entry fan_compiler), \
C++ library: $(entry fan_cxx_library), runtime: $(entry fan_runtime)"
fi

# row FIGURE FAN FLOOR [LIMIT]: a line of the table: FAN's count, the FLOOR's and their ratio. A static binary's
# count must be at most LIMIT, judged on the counts: N, or N/Dx, N/D times the floor's; a figure that misses is noted.
row() {
    local figure=$1 a=$2 b=$3 limit=${4-} r met='' shown='' n d base
    [[ $a =~ ^[1-9][0-9]*$ && $b =~ ^[1-9][0-9]*$ ]] ||
        fail 2 "$figure: no count measured, but '$a' for fan and '$b' for the floor"
    r=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
    if [ -n "$static" ] && [[ $limit =~ ^([1-9][0-9]*)(/([1-9][0-9]*)x)?$ ]]; then
        n=${BASH_REMATCH[1]} d=${BASH_REMATCH[3]:-1} base=1
        [ -z "${BASH_REMATCH[2]}" ] || base=$b
        shown="<= $(awk -v n="$n" -v d="$d" 'BEGIN { print n / d }')${BASH_REMATCH[2]:+x}"
        met=ok
        ((d * a <= n * base)) || met=MISSED
    fi
    [ "$met" != MISSED ] || echo "$figure" >>"$work/missed"
    printf '%-38s %10s %10s %6s  %-10s %s\n' "$figure" "$a" "$b" "$r" "$shown" "$met" | sed 's/ *$//'
}

printf '%-38s %10s %10s %6s  %-10s %s\n' figure fan floor ratio target met
row "instructions, empty environment" "$(instructions "$fan")" "$(instructions "$floor")" 5/2x
a=$(syscalls "$fan") || a=
row "system calls" "$a" "$(syscalls "$floor")" 25
row "peak resident memory, KiB" "$(peak_rss_kib "$fan")" "$(peak_rss_kib "$floor")" 1536

[ ! -s "$work/missed" ] || fail 1 "missed: $(paste -sd ';' "$work/missed" | sed 's/;/; /g'); $faster"
