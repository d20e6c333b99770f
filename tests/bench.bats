#!/usr/bin/env bats
# The start-up benchmark's verdicts, on a built fan (FAN) and on stand-ins that misbehave, with the
# exit statuses that bench/README.md gives. SOURCE_DIR names the source tree, and CMAKE may name cmake.
# It checks what the benchmark decides, never how fast anything is.

load sources
load common

setup() {
    : "${FAN:?set FAN to the fan binary}"
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    CMAKE=${CMAKE:-cmake}
    needs valgrind valgrind
    needs strace strace
    needs /usr/bin/time time
    needs cc g++
    needs readelf binutils
    if is_dynamic "$FAN"; then
        needs dpkg-buildflags dpkg-dev
    fi
    why=$(tmpdir_runs) || skip "$why"
    # The benchmark's own folder lies in the test's, which bats removes even where an interrupt of ctest kills the
    # benchmark before its trap can.
    export TMPDIR=$BATS_TEST_TMPDIR
    bench=$SOURCE_DIR/bench/startup.sh
    # The statuses that bench/README.md gives: of a verdict, and of a wrong call or a figure not measured.
    local readme
    readme=$(paste -sd ' ' "$SOURCE_DIR/bench/README.md")
    verdict=$(sed -nE 's/.*exits ([0-9]+) when a target is missed.*/\1/p' <<<"$readme")
    unmeasured=$(sed -nE 's/.*; ([0-9]+) when called wrongly or a figure cannot be measured.*/\1/p' <<<"$readme")
    [ -n "$verdict" ] || fail "bench/README.md says no 'exits N when a target is missed'"
    [ -n "$unmeasured" ] || fail "bench/README.md says no '; N when called wrongly or a figure cannot be measured'"
}

# A stand-in for fan: a shell script whose body is BODY, at PATH.
stand_in() {
    printf '#!/bin/sh\n%s\n' "$2" >"$1"
    chmod +x "$1"
}

@test "a binary that hangs, fails or writes to standard error fails the run, named" {
    local dir=$BATS_TEST_TMPDIR expected=$SOURCE_DIR/tests/expected.txt
    local -a cases=(
        # name|body|the line the benchmark must print
        "hangs|exec sleep 60|did not exit within 5 seconds"
        "fails|cat \"\$EXPECTED\"; exit 1|exited with status 1"
        "complains|cat \"\$EXPECTED\"; echo trouble >&2|wrote to standard error: trouble"
        "differs|echo other|and the floor write different bytes"
    )
    local row name body want
    for row in "${cases[@]}"; do
        IFS='|' read -r name body want <<<"$row"
        stand_in "$dir/$name" "$body"
        EXPECTED=$expected run timeout --foreground 30 "$bench" "$dir/$name"
        assert_equal "$name: status $status, last line: ${lines[-1]}" \
            "$name: status $verdict, last line: startup.sh: $dir/$name $want"
    done
}

@test "the verdict and the instruction counts do not depend on where the binary sits" {
    if readelf -d "$FAN" | grep -qF '[libasan.so'; then
        skip "valgrind cannot run a binary built with AddressSanitizer, as FAN is"
    fi
    local short=$BATS_TEST_TMPDIR/f long=$BATS_TEST_TMPDIR
    while ((${#long} < 1000)); do long+=/a-folder-with-a-long-name; done
    mkdir -p "$long"
    cp "$FAN" "$short"
    cp "$FAN" "$long/fan"
    local a b
    a=$("$bench" "$short" | grep '^instructions') || true
    b=$("$bench" "$long/fan" | grep '^instructions') || true
    [ -n "$a" ] || fail "the benchmark of $short printed no instructions"
    assert_equal "the instructions from a long path: $b" "the instructions from a long path: $a"
}

@test "a missed target ends the run with what would meet it, as configure keeps it in the build's cache" {
    # A shell script that counts to 1,000 before it writes the report costs many more instructions than any floor.
    local -a cases=(
        # how the build is configured: its settings as words, or none
        ""
        "CXX=g++"
        "-DFAN_CXX_LIBRARY=default"
        "none"
    )
    local how build n=0 command want
    local -a settings
    for how in "${cases[@]}"; do
        n=$((n + 1))
        build=$BATS_TEST_TMPDIR/build$n
        mkdir "$build"
        read -ra settings <<<"$how"
        case $how in
        none) ;;
        CXX=*) env "$how" "$CMAKE" --preset release -S "$SOURCE_DIR" -B "$build" >/dev/null ;;
        "" | -D*) "$CMAKE" --preset release -S "$SOURCE_DIR" -B "$build" "${settings[@]}" >/dev/null ;;
        *) fail "no case '$how'" ;;
        esac
        if [ "$how" = none ]; then
            want="it lies in no build, whose configure would say what makes it faster"
        else
            command=$(cached "$build" fan_faster_command)
            want="configure took the fastest it knows here: $(cached "$build" fan_compiler), C++ library: \
$(cached "$build" fan_cxx_library), runtime: $(cached "$build" fan_runtime)"
            [ -z "$command" ] || want="faster: $command"
        fi
        # On Debian, g++ always has something faster to do; the compiler's own library, nothing.
        if [ "$how" = CXX=g++ ] && command -v dpkg >/dev/null; then
            [[ $want == "faster: "* ]] || fail "$how: configure kept no command that makes fan faster: $want"
        fi
        # shellcheck disable=SC2016 # the stand-in's code, which takes the report's path from its environment
        stand_in "$build/fan" 'i=0; while [ "$i" -lt 1000 ]; do i=$((i + 1)); done; cat "$EXPECTED"'
        EXPECTED=$SOURCE_DIR/tests/expected.txt run "$bench" "$build/fan"
        # A shell script misses more than the instructions.
        assert_regex "${lines[-1]}" '^startup\.sh: missed: instructions, empty environment; '
        assert_equal "$how: status $status, the last line's end: ${lines[-1]##*; }" \
            "$how: status $verdict, the last line's end: $want"
    done
    # A build whose cache lacks an entry fails the run, naming it.
    sed -i '/^fan_faster_command:/d' "$BATS_TEST_TMPDIR/build1/CMakeCache.txt"
    EXPECTED=$SOURCE_DIR/tests/expected.txt run "$bench" "$BATS_TEST_TMPDIR/build1/fan"
    assert_equal "status $status, last line: ${lines[-1]}" "status $unmeasured, last line: startup.sh: \
$BATS_TEST_TMPDIR/build1/CMakeCache.txt keeps no fan_faster_command, which configure writes"
}

@test "a static binary's floor takes the runtime and hardening that its build kept, and none outside a build" {
    local build=$BATS_TEST_TMPDIR/build alone=$BATS_TEST_TMPDIR/alone/fan
    "$CMAKE" --preset release -S "$SOURCE_DIR" -B "$build" >/dev/null
    # shellcheck disable=SC2016 # the stand-in's code, which takes the report's path from its environment
    stand_in "$build/fan" 'cat "$EXPECTED"'
    mkdir "${alone%/*}"
    cp "$build/fan" "$alone"
    local runtime hardening compiler=cc
    runtime=$(cached "$build" fan_runtime_options)
    hardening=$(cached "$build" fan_hardening)
    [ -n "$hardening" ] || fail "configure kept no hardening for the release"
    [ -z "$runtime" ] || compiler=clang
    EXPECTED=$SOURCE_DIR/tests/expected.txt run "$bench" "$build/fan"
    assert_line "floor: bench/floor.c, static, built with $compiler -O2 ${hardening//;/ } -static${runtime:+ $runtime}"
    EXPECTED=$SOURCE_DIR/tests/expected.txt run "$bench" "$alone"
    local plain='^floor: bench/floor\.c, static, built with (clang|cc) -O2 -static( -rtlib=[^ ]+ -unwindlib=[^ ]+)?$'
    assert_line --regexp "$plain"
}

@test "a figure that a tool gives no count for, or a fact it cannot read, fails the run, named" {
    local fake=$BATS_TEST_TMPDIR/bin
    mkdir "$fake"
    local -a cases=(
        # the tool that misbehaves|its body|the figure the benchmark must name
        "valgrind|exit 0|instructions, empty environment"
        "strace|exit 0|system calls"
        "time|echo none >&2|peak resident memory, KiB"
    )
    local row tool body figure
    for row in "${cases[@]}"; do
        IFS='|' read -r tool body figure <<<"$row"
        rm -f "$fake"/*
        stand_in "$fake/$tool" "$body"
        PATH=$fake:$PATH run "$bench" "$FAN"
        assert_equal "$tool: status $status" "$tool: status $unmeasured"
        assert_regex "${lines[-1]}" "^startup\.sh: $figure: no count measured, but "
    done
    # A dynamic binary's floor is built with the package's hardening, which debian/rules gives.
    is_dynamic "$FAN" || return 0
    local tree=$BATS_TEST_TMPDIR/fan want
    copy_sources "$tree"
    # Read as make reads it, however it is assigned: the floor is the one the tree as it is gives.
    want=$("$tree/bench/startup.sh" "$FAN" | grep '^floor: ') || true
    [ -n "$want" ] || fail "the benchmark of the tree as it is named no floor"
    sed -i 's/^export DEB_BUILD_MAINT_OPTIONS = /export DEB_BUILD_MAINT_OPTIONS := /' "$tree/debian/rules"
    run "$tree/bench/startup.sh" "$FAN"
    assert_output --partial "$want"
    sed -i '/DEB_BUILD_MAINT_OPTIONS/d' "$tree/debian/rules"
    run "$tree/bench/startup.sh" "$FAN"
    assert_equal "status $status, last line: ${lines[-1]}" "status $unmeasured, last line: \
startup.sh: debian/rules sets no DEB_BUILD_MAINT_OPTIONS, which the floor's build needs"
}

@test "a target is judged on the counts, not on the ratio that the table rounds" {
    local fake=$BATS_TEST_TMPDIR/bin
    mkdir "$fake"
    # A readelf that finds no program interpreter makes any fan static, whose figures are judged.
    stand_in "$fake/readelf" "exit 0"
    local -a cases=(
        # the instructions of fan|of the floor|the verdict, 2 × fan <= 5 × floor
        "42845|17138|ok"
        "42846|17138|MISSED"
    )
    local row a b want
    for row in "${cases[@]}"; do
        IFS='|' read -r a b want <<<"$row"
        # A valgrind that counts each program's instructions as the row says, which it reads from a file beside
        # it: the benchmark runs it in an empty environment.
        echo "$a $b" >"$fake/counts"
        # shellcheck disable=SC2016 # the stand-in's code
        stand_in "$fake/valgrind" 'read -r fan floor <"${0%/*}/counts"
case $3 in */fan/prog) n=$fan ;; */flr/prog) n=$floor ;; *) exit 2 ;; esac
echo "==1== Collected : $n" >&2'
        PATH=$fake:$PATH run "$bench" "$FAN"
        assert_line --regexp "^instructions, empty environment +$a +$b +2\.50  <= 2\.5x +$want\$"
    done
}

# The benchmark, called with the ARGUMENTs, exits with the status of a wrong call and the one line WANT.
# The stand-ins of the figures' tools, in FAKE: valgrind, strace and GNU time, which give each program's count as the
# file FAKE/counts has it, "FIGURE FAN FLOOR" a line; time gives fan's memory of each run in turn, one a word. valgrind
# runs in an empty environment, which dash gives a PATH of its own.
fake_figures() {
    stand_in "$1/readelf" "exit 0"
    # shellcheck disable=SC2016 # the stand-ins' code
    stand_in "$1/valgrind" 'set -- "$3" $(grep "^instructions " "${0%/*}/counts")
case $1 in */fan/prog) n=$3 ;; */flr/prog) n=$4 ;; *) exit 2 ;; esac
echo "==1== Collected : $n" >&2'
    # shellcheck disable=SC2016
    stand_in "$1/strace" 'out=$6
set -- "$7" $(grep "^calls " "${0%/*}/counts")
case $1 in */fan/prog) n=$3 ;; */flr/prog) n=$4 ;; *) exit 2 ;; esac
echo "total $n" >"$out"'
    # shellcheck disable=SC2016
    stand_in "$1/time" 'runs=${0%/*}/runs
set -- "$3" $(grep "^memory " "${0%/*}/counts")
case $1 in
*/flr/prog) echo "$3" >&2 ;;
*/fan/prog) echo run >>"$runs"; shift $((2 + $(wc -l <"$runs"))); echo "${1:-none}" >&2 ;;
*) exit 2 ;;
esac'
}

@test "each target is the one that bench/README.md gives, and memory the largest of five runs" {
    # Its patterns' ranges, as [a-z], are the C locale's: Turkish leaves the i out.
    export LC_ALL=C
    local readme fake=$BATS_TEST_TMPDIR/bin
    readme=$(paste -sd ' ' "$SOURCE_DIR/bench/README.md")
    local sentence='instructions at most ([0-9.]+) times the floor.s, ([0-9,]+) system calls, and a peak memory'
    sentence+=' of ([0-9,]+) KiB, the largest of ([a-z]+) runs'
    [[ $readme =~ $sentence ]] || fail "bench/README.md gives no '$sentence'"
    local ratio=${BASH_REMATCH[1]} calls=${BASH_REMATCH[2]//,/} memory=${BASH_REMATCH[3]//,/} runs=${BASH_REMATCH[4]}
    assert_equal "the runs of memory: $runs" "the runs of memory: five"
    local floor=10000 most
    most=$(awk -v r="$ratio" -v f="$floor" 'BEGIN { print r * f }')
    mkdir "$fake"
    fake_figures "$fake"
    local -a cases=(
        # fan's instructions|system calls|memory of its five runs|the verdict of each
        "$most|$calls|$memory $memory $memory $memory $memory|ok"
        "$((most + 1))|$((calls + 1))|$memory $memory $memory $memory $((memory + 1))|MISSED"
    )
    local row a c m want
    for row in "${cases[@]}"; do
        IFS='|' read -r a c m want <<<"$row"
        rm -f "$fake/runs"
        printf '%s\n' "instructions $a $floor" "calls $c 20" "memory 500 $m" >"$fake/counts"
        PATH=$fake:$PATH run "$bench" "$FAN"
        # Each row's figure, counts and verdict, without the ratio and the target.
        local got
        got=$(grep -E '^(instructions|system|peak)' <<<"$output" | sed -E 's/ +/ /g; s/ [0-9.]+ <= [^ ]+ / /')
        expect "$row: $got" \
            "$row: $(printf '%s\n' "instructions, empty environment $a $floor $want" "system calls $c 20 $want" \
                "peak resident memory, KiB ${m##* } 500 $want")"
    done
}

assert_wrong_call() {
    local want=$1 rc=0 out
    shift
    out=$("$bench" "$@" 2>&1) || rc=$?
    assert_equal "$*: status $rc, output: $out" \
        "$*: status $unmeasured, output: startup.sh: $want; usage: bench/startup.sh [FAN]"
}

@test "a wrong call exits 2, naming what is wrong" {
    assert_wrong_call "'$BATS_TEST_TMPDIR/none' is not an executable file" "$BATS_TEST_TMPDIR/none"
    assert_wrong_call "'$BATS_TEST_TMPDIR' is not an executable file" "$BATS_TEST_TMPDIR"
    assert_wrong_call "one binary at a time" "$FAN" "$FAN"
}
