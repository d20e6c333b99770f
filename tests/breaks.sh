#!/usr/bin/env bash
# usage: tests/breaks.sh [WORKERS]: applies each break of tests/breaks.txt to a copy of the tree as git has it (the
# last commit and the changes to the files that git tracks), runs there, alone and with every tool required, the
# tests that the break names, and fails, naming them, where one of them passes, where a test of the test command has
# no break, where a break names a test that is not there, or where it no longer applies; and, before any break,
# where the tree as it is fails a test. WORKERS copies, each with its build, take the breaks in turn: the machine's
# CPUs, up to 4, by default.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
breaks=$source_dir/tests/breaks.txt
workers=${1:-$(nproc)}
[ -n "${1-}" ] || ((workers <= 4)) || workers=4
if [[ ! $workers =~ ^[1-9][0-9]*$ ]]; then
    echo "breaks.sh: WORKERS is '$workers': give a number of copies, 1 or more" >&2
    exit 2
fi

work=$(mktemp -d)
# shellcheck disable=SC2317,SC2329 # called by the trap
cleanup() {
    local pid
    # Each worker is a job of its own, whose process group holds every process it started.
    for pid in $(jobs -pr); do kill -TERM -- "-$pid" 2>/dev/null || true; done
    wait
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Each break to a file of its own, numbered from 1, and the tests that it names to another, a name a line: a long
# name goes on in the lines after its "Test: ", each indented by two blanks.
awk -v dir="$work" 'function flush() { if (name != "") print name >names; name = "" }
    /^Break: / { flush(); n++; file = dir "/" n; names = file ".tests"; head = 1; printf "" >names }
    head && /^diff --git / { flush(); head = 0 }
    head && /^Test: / { flush(); name = substr($0, 7) }
    head && /^  [^ ]/ && name != "" { name = name " " substr($0, 3) }
    n { print >file }
    END { flush() }' "$breaks"
count=$(grep -c '^Break: ' "$breaks") || { echo "breaks.sh: $breaks holds no 'Break: ' line" >&2; exit 2; }

# The tree as git has it, without touching the checkout: stash create makes a commit of its changes, or nothing.
rev=$(git -C "$source_dir" stash create)
rev=${rev:-$(git -C "$source_dir" rev-parse HEAD)}
echo 0 >"$work/taken"
: >"$work/skipped"

# pattern: ctest's regular expression that matches the tests named on standard input, a name a line, and no other.
pattern() {
    local name regex=""
    while IFS= read -r name; do regex+="|$(printf '%s' "$name" | sed 's/[][\.*^$+?(){}|]/\\&/g')"; done
    echo "^(${regex#|})$"
}

# report LINE: LINE on standard output and in the list of failures.
report() { printf '%s\n' "$1" | tee -a "$work/failures"; }

# take: the number of the next break that no worker took, once the tree as it is passed its tests, or a failure
# where none is left or the tree failed them.
take() {
    local n
    until [ -e "$work/unbroken" ]; do sleep 1; done
    [ "$(<"$work/unbroken")" = passed ] || return 1
    {
        flock 9
        n=$(($(<"$work/taken") + 1))
        echo "$n" >"$work/taken"
    } 9>"$work/lock"
    ((n <= count)) && echo "$n"
}

# result LOG NAME: what ctest's LOG says of the test NAME: caught, where it failed; skipped, where it skipped for a
# reason of the machine, which FAN_NO_SKIPS lets stand; else passed, or did not run.
result() {
    local line rest
    while IFS= read -r line; do
        [[ $line =~ ^\ *[0-9]+/[0-9]+\ Test\ +#[0-9]+:\ (.*)$ ]] || continue
        rest=${BASH_REMATCH[1]}
        [[ $rest == "$2 "* ]] || continue
        rest=${rest#"$2 "}
        if [[ $rest =~ ^[.\ ]*\*\*\*(Failed|Timeout|Exception) ]]; then
            echo caught
        elif [[ $rest =~ ^[.\ ]*\*\*\*Skipped ]]; then
            echo skipped
        fi
        return
    done <"$1"
}

# check COPY N: break N applied to COPY, its tests run, and COPY restored.
check() {
    local copy=$1 n=$2 what name log=$work/$2.log
    local -a names
    what=$(sed -n '1s/^Break: //p' "$work/$n")
    mapfile -t names <"$work/$n.tests"
    ((${#names[@]})) || { report "break '$what' names no test"; return; }
    if ! git -C "$copy" apply --check --whitespace=nowarn "$work/$n" 2>"$log"; then
        report "break '$what' no longer applies: $(head -n 3 "$log" | paste -sd ' ')"
        return
    fi
    git -C "$copy" apply --whitespace=nowarn "$work/$n"
    if ! (cd "$copy" && cmake --build --preset test) >"$log" 2>&1; then
        report "break '$what' leaves a tree that does not build: $(tail -n 5 "$log")"
    else
        (cd "$copy" && ctest --preset test -R "$(pattern <"$work/$n.tests")") >"$log" 2>&1 || true
        for name in "${names[@]}"; do
            case $(result "$log" "$name") in
            caught) echo "caught: '$what', by '$name'" ;;
            skipped) echo "skipped here, for the machine: '$name', for '$what'" | tee -a "$work/skipped" ;;
            *) report "break '$what' passes '$name': $(grep -F ": $name " "$log" || echo 'not run')" ;;
            esac
        done
    fi
    git -C "$copy" apply -R --whitespace=nowarn "$work/$n"
}

# worker K: a copy of the tree, built for the tests with every tool required, that checks breaks until none is left.
worker() {
    local copy=$work/copy$1/fan n
    git clone -q --no-checkout "$source_dir" "$copy"
    git -C "$copy" checkout -q --detach "$rev"
    if ! (cd "$copy" && cmake --preset test -DFAN_NO_SKIPS=ON && cmake --build --preset test) \
        >"$work/copy$1/setup.log" 2>&1; then
        report "a copy of the tree does not build: $(tail -n 5 "$work/copy$1/setup.log")"
        [ "$1" -gt 1 ] || echo failed >"$work/unbroken"
        return 1
    fi
    # A break counts only where its test passes without it: the first copy runs the tests named on the tree as it is.
    if [ "$1" -eq 1 ]; then
        (cd "$copy" && ctest --preset test -N) | sed -En 's/^ +Test +#[0-9]+: //p' >"$work/all"
        if (cd "$copy" && ctest --preset test -R "$(pattern <"$work/named")") >"$work/unbroken.log" 2>&1; then
            echo passed >"$work/unbroken"
        else
            report "the tree as it is fails its tests: $(sed -n '/tests FAILED:/,$p' "$work/unbroken.log")"
            echo failed >"$work/unbroken"
        fi
    fi
    while n=$(take); do check "$copy" "$n"; done
}

sort -u "$work"/*.tests >"$work/named"
set -m
pids=()
for ((k = 1; k <= workers; k++)); do
    worker "$k" &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
set +m

comm -23 <(sort -u "$work/all") "$work/named" | sed "s/^/a test with no break: /" | tee -a "$work/failures"
comm -13 <(sort -u "$work/all") "$work/named" | sed "s/^/a break names a test that is not there: /" |
    tee -a "$work/failures"
((status == 0)) || report "a worker stopped before the breaks were done: its copy is in disorder"
if [ -s "$work/failures" ]; then
    echo "breaks.sh: $(wc -l <"$work/failures") failures, above, of $count breaks" >&2
    exit 1
fi
echo "breaks.sh: each of the $count breaks fails the tests it names, but for $(wc -l <"$work/skipped") that skipped \
here for a reason of the machine, and each test has a break"
