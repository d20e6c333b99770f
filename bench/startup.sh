#!/usr/bin/env bash
# Start-up to exit of a fan binary, against the floor: a C program making the
# same two writes (floor.c), linked as the binary is. A static fan, the
# release, meets a static floor; a dynamic one, the Debian package's, meets
# one built with the package's dpkg-buildflags. Prints one table; times
# nothing in ctest.
#
# usage: bench/startup.sh [--quick] [FAN]
#   --quick  fewer timed runs, to show that the benchmark works
#   FAN      the binary to measure (default: build/release/fan, built if missing)
#
# Exits 1 when a figure that repeats from run to run misses its target:
# instructions, system calls, writes or peak memory (a dynamic binary has
# targets for instructions and writes alone). Wall time is shown against its
# target but not gated: on a shared machine it is mostly noise.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: bench/startup.sh [--quick] [FAN]"
runs=300
rss_runs=5
given=
for arg in "$@"; do
    case $arg in
    --quick)
        runs=30
        rss_runs=1
        ;;
    -h | --help)
        echo "$usage"
        exit 0
        ;;
    -*)
        echo "startup.sh: unknown option '$arg'; $usage" >&2
        exit 2
        ;;
    *)
        if [ -n "$given" ]; then
            echo "startup.sh: one binary at a time, not '$given' and '$arg'; $usage" >&2
            exit 2
        fi
        given=$arg
        ;;
    esac
done
if [ -n "$given" ] && { [ ! -f "$given" ] || [ ! -x "$given" ]; }; then
    echo "startup.sh: '$given' is not an executable file" >&2
    exit 2
fi

for tool in cc readelf valgrind strace /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "startup.sh: $tool is needed" >&2; exit 2; }
done

# The table names the binary as the caller gave it, or relative to the
# project: a path of this machine would mean nothing to a reader elsewhere.
shown=${given:-build/release/fan}
fan=${given:-$root/build/release/fan}
if [ -z "$given" ] && [ ! -x "$fan" ]; then
    (cd "$root" && cmake --workflow --preset release >/dev/null)
fi
fan=$(realpath "$fan")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
floor=$work/floor
if readelf -lW "$fan" | grep -qF 'Requesting program interpreter'; then
    # The package's own hardening, as debian/rules asks dpkg-buildflags for it.
    command -v dpkg-buildflags >/dev/null ||
        { echo "startup.sh: dpkg-buildflags is needed for a dynamic binary (apt-get install dpkg-dev)" >&2; exit 2; }
    maint=$(sed -n 's/^export DEB_BUILD_MAINT_OPTIONS = //p' "$root/debian/rules")
    flags() { DEB_BUILD_MAINT_OPTIONS=$maint dpkg-buildflags --get "$1"; }
    # The flags are lists of words.
    # shellcheck disable=SC2046
    cc $(flags CPPFLAGS) $(flags CFLAGS) -o "$floor" "$root/bench/floor.c" $(flags LDFLAGS)
    kind="dynamic, dpkg-buildflags ($maint)"
    instruction_target=3
else
    # The cheapest static link that works here: since GCC 14, gcc's
    # crtbeginT registers every frame before main, which compiler-rt's start
    # files and libunwind do not.
    if command -v clang >/dev/null &&
        clang -O2 -static -rtlib=compiler-rt -unwindlib=libunwind -o "$floor" "$root/bench/floor.c" 2>/dev/null; then
        kind="static, compiler-rt and libunwind"
    else
        cc -O2 -static -o "$floor" "$root/bench/floor.c"
        kind="static, gcc's runtime"
    fi
    instruction_target=2.5
fi
cc -O2 -o "$work/alternate" "$root/bench/alternate.c"

# A binary that hangs, fails or complains is no subject for a benchmark: it
# fails the run, named, before anything is measured.
limit=5
checked_run() {
    local status=0
    timeout -k 1 "$limit" "$1" </dev/null >"$work/out" 2>"$work/err" || status=$?
    case $status in
    0) ;;
    124 | 137)
        echo "startup.sh: $2 did not exit within $limit seconds" >&2
        exit 1
        ;;
    *)
        echo "startup.sh: $2 exited with status $status" >&2
        exit 1
        ;;
    esac
    if [ -s "$work/err" ]; then
        echo "startup.sh: $2 wrote to standard error: $(head -c 200 "$work/err" | head -n 1)" >&2
        exit 1
    fi
}
checked_run "$floor" "the floor"
cp "$work/out" "$work/floor.out"
checked_run "$fan" "$shown"
if ! cmp -s "$work/out" "$work/floor.out"; then
    echo "startup.sh: $shown and the floor write different bytes" >&2
    exit 1
fi

# The kernel copies a program's path onto its stack, and glibc's start-up
# walks it: both programs run from paths of one length, so that where the
# binary was given cannot move a ratio.
mkdir "$work/fan" "$work/flr"
cp "$fan" "$work/fan/prog"
cp "$floor" "$work/flr/prog"
fan=$work/fan/prog
floor=$work/flr/prog

# Which C++ library the binary carries, and how: a dynamic one names it as
# needed; a static one keeps its type names (libc++'s live in std::__1).
cxx_library() {
    case $(readelf -d "$1" 2>/dev/null | grep -F '(NEEDED)') in
    *'[libc++.so'*) echo "libc++, shared" ;;
    *'[libstdc++.so'*) echo "libstdc++, shared" ;;
    *)
        if grep -qaF 'NSt3__1' "$1"; then
            echo "libc++, static"
        elif grep -qaF 'N9__gnu_cxx' "$1"; then
            echo "libstdc++, static"
        else
            echo "unknown"
        fi
        ;;
    esac
}

echo "fan: $shown (C++ library: $(cxx_library "$fan"))"
echo "floor: bench/floor.c, $kind"
# The floor is mostly glibc's start-up, whose work differs between processors.
awk -F': ' -v cpus="$(nproc)" '
    $1 ~ /^model name/ { name = $2 } $1 ~ /^cpu family/ { family = $2 } $1 ~ /^model\t/ { model = $2 }
    END { printf "processor: %s (family %s, model %s), %s CPUs\n", name, family, model, cpus }' /proc/cpuinfo
valgrind=$(command -v valgrind)

# instructions ENVIRONMENT PROGRAM: whole-process instruction count, with the
# caller's environment ("inherited") or none at all ("empty"). The empty one
# is the stricter comparison: glibc's start-up scans every variable, which
# costs both programs alike.
instructions() {
    local run=("$valgrind" --tool=callgrind --callgrind-out-file=/dev/null "$2")
    if [ "$1" = empty ]; then
        run=(env -i "${run[@]}")
    fi
    "${run[@]}" 2>&1 >/dev/null | sed -n 's/.*Collected : *//p'
}

syscalls() {
    strace -f -c -U name,calls -o "$work/calls" "$1" >/dev/null
    awk '$1 == "total" { print $2 }' "$work/calls"
}

# The sizes of the writes to standard output, as 59+62.
stdout_writes() {
    strace -f -qq -e trace=write,writev -o "$work/writes" "$1" >/dev/null
    sed -nE 's/^[0-9]+ +//; s/^writev?\(1, .*= ([0-9]+)$/\1/p' "$work/writes" | paste -sd+
}

peak_rss_kib() {
    local i kib max=0
    for ((i = 0; i < rss_runs; i++)); do
        /usr/bin/time -f %M -o "$work/rss" "$1" >/dev/null
        kib=$(tail -n 1 "$work/rss")
        if ((kib > max)); then max=$kib; fi
    done
    echo "$max"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# at_most VALUE LIMIT FIGURE: "ok", or "MISSED" with FIGURE noted as missed.
at_most() {
    if awk -v a="$1" -v l="$2" 'BEGIN { exit !(a <= l) }'; then
        echo ok
    else
        echo MISSED
        echo "$3" >>"$work/missed"
    fi
}
row() { printf '%-38s %10s %10s %6s  %-10s %s\n' "$@" | sed 's/ *$//'; }

row figure fan floor ratio target met
for environment in inherited empty; do
    a=$(instructions "$environment" "$fan")
    b=$(instructions "$environment" "$floor")
    r=$(ratio "$a" "$b")
    label="instructions, $environment env"
    if [ "$environment" = inherited ]; then label+=" ($(compgen -e | wc -l) vars)"; fi
    row "$label" "$a" "$b" "$r" "<= ${instruction_target}x" "$(at_most "$r" "$instruction_target" "$label")"
done

a=$(syscalls "$fan")
b=$(syscalls "$floor")
if [[ $kind == static* ]]; then
    row "system calls" "$a" "$b" "$(ratio "$a" "$b")" "<= 25" "$(at_most "$a" 25 "system calls")"
else
    row "system calls" "$a" "$b" "$(ratio "$a" "$b")"
fi

a=$(stdout_writes "$fan")
b=$(stdout_writes "$floor")
met=ok
if [ "$a" != 59+62 ]; then
    met=MISSED
    echo "writes to stdout" >>"$work/missed"
fi
row "writes to stdout, bytes" "$a" "$b" "" "59+62" "$met"

a=$(peak_rss_kib "$fan")
b=$(peak_rss_kib "$floor")
if [[ $kind == static* ]]; then
    row "peak resident memory, KiB" "$a" "$b" "$(ratio "$a" "$b")" "<= 1536" \
        "$(at_most "$a" 1536 "peak resident memory")"
else
    row "peak resident memory, KiB" "$a" "$b" "$(ratio "$a" "$b")"
fi

read -r a b < <("$work/alternate" "$runs" "$fan" "$floor")
r=$(ratio "$a" "$b")
met=ok
awk -v r="$r" 'BEGIN { exit !(r <= 1.2) }' || met="over, not gated"
row "wall time, $runs runs each, ms" "$((a / 1000))" "$((b / 1000))" "$r" "<= 1.2x" "$met"

a=$(stat -c %s "$fan")
b=$(stat -c %s "$floor")
row "binary size, bytes" "$a" "$b" "$(ratio "$a" "$b")" "" ""

if [ -s "$work/missed" ]; then
    echo "startup.sh: missed: $(paste -sd ';' "$work/missed" | sed 's/;/; /g')" >&2
    exit 1
fi
