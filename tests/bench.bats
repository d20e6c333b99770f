#!/usr/bin/env bats
# The start-up benchmark's verdicts, on a built fan (FAN) and on stand-ins
# that misbehave. SOURCE_DIR names the source tree. It checks what the
# benchmark decides, never how fast anything is.

load sources

setup() {
    : "${FAN:?set FAN to the fan binary}"
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    local tool
    for tool in valgrind strace /usr/bin/time cc readelf; do
        command -v "$tool" >/dev/null || skip "the benchmark needs $tool: sudo apt-get install valgrind strace time"
    done
    if readelf -lW "$FAN" | grep -qF 'Requesting program interpreter'; then
        command -v dpkg-buildflags >/dev/null ||
            skip "the benchmark of a dynamic fan needs dpkg-dev: sudo apt-get install dpkg-dev"
    fi
    why=$(tmpdir_runs) || skip "$why"
    bench=$SOURCE_DIR/bench/startup.sh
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
        EXPECTED=$expected run timeout 30 "$bench" "$dir/$name"
        [ "$status" -eq 1 ] || { echo "$name: status $status: $output" >&2; false; }
        [ "${lines[-1]}" = "startup.sh: $dir/$name $want" ] || { echo "$name: $output" >&2; false; }
    done
}

@test "the verdict and the instruction counts do not depend on where the binary sits" {
    if readelf -d "$FAN" | grep -qF '[libasan.so'; then
        skip "valgrind cannot run a binary built with AddressSanitizer"
    fi
    local short=$BATS_TEST_TMPDIR/f long=$BATS_TEST_TMPDIR
    while ((${#long} < 1000)); do long+=/a-folder-with-a-long-name; done
    mkdir -p "$long"
    cp "$FAN" "$short"
    cp "$FAN" "$long/fan"
    local a b
    a=$("$bench" "$short" | grep '^instructions') || true
    b=$("$bench" "$long/fan" | grep '^instructions') || true
    [ -n "$a" ] && [ "$a" = "$b" ] || { printf '%s\n---\n%s\n' "$a" "$b" >&2; false; }
}

@test "a missed target ends the run with what would meet it: configure's word, from the build's cache" {
    # A shell script writes the report with many more instructions than the floor.
    local -a cases=(
        # the line configure kept in the cache, or none|what the benchmark's last line must end with
        "clang++ (Clang 14.0.6), C++ library: the compiler's default (static); libc++ does not link here, and \
starts faster: on Debian, install libc++-14-dev libc++abi-14-dev|libc++ does not link here, and starts faster: on \
Debian, install libc++-14-dev libc++abi-14-dev"
        "clang++ (Clang 19.1.7), C++ library: libc++ (static), compiler-rt and libunwind|configure took the fastest \
it knows here: clang++ (Clang 19.1.7), C++ library: libc++ (static), compiler-rt and libunwind"
        "none|configure's line names what makes a release faster: cmake --workflow --preset release --fresh"
    )
    local row line want build n=0
    for row in "${cases[@]}"; do
        IFS='|' read -r line want <<<"$row"
        n=$((n + 1))
        build=$BATS_TEST_TMPDIR/build$n
        mkdir "$build"
        [ "$line" = none ] || printf 'fan_library_line:INTERNAL=%s\n' "$line" >"$build/CMakeCache.txt"
        stand_in "$build/fan" "cat $(printf '%q' "$SOURCE_DIR/tests/expected.txt")"
        run "$bench" "$build/fan"
        [ "$status" -eq 1 ] || { echo "$row: status $status: $output" >&2; false; }
        [[ ${lines[-1]} == "startup.sh: missed: "*"; $want" ]] || { echo "$row: ${lines[-1]}" >&2; false; }
    done
}

@test "a figure that a tool gives no count for, or a fact it cannot read, fails the run with status 2, named" {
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
        [ "$status" -eq 2 ] || { echo "$tool: status $status: $output" >&2; false; }
        [[ ${lines[-1]} == "startup.sh: $figure: no count measured, but "* ]] || { echo "$tool: $output" >&2; false; }
    done
    # A dynamic binary's floor is built with the package's hardening, which debian/rules gives.
    readelf -lW "$FAN" | grep -qF 'Requesting program interpreter' || return 0
    local tree=$BATS_TEST_TMPDIR/fan want
    copy_sources "$tree"
    # Read as make reads it, however it is assigned: the floor is the one the tree as it is gives.
    want=$("$tree/bench/startup.sh" "$FAN" | grep '^floor: ') || true
    [ -n "$want" ] || { echo "the benchmark of the tree as it is named no floor" >&2; false; }
    sed -i 's/^export DEB_BUILD_MAINT_OPTIONS = /export DEB_BUILD_MAINT_OPTIONS := /' "$tree/debian/rules"
    run "$tree/bench/startup.sh" "$FAN"
    [[ $output == *"$want"* ]] || { echo "wanted '$want': $output" >&2; false; }
    sed -i '/DEB_BUILD_MAINT_OPTIONS/d' "$tree/debian/rules"
    run "$tree/bench/startup.sh" "$FAN"
    [ "$status" -eq 2 ] && [ "${lines[-1]}" = \
        "startup.sh: debian/rules sets no DEB_BUILD_MAINT_OPTIONS, which the floor's build needs" ] ||
        { echo "status $status: $output" >&2; false; }
}

# The benchmark, called with the ARGUMENTs, exits 2 with the one line WANT.
assert_wrong_call() {
    local want=$1 rc=0 out
    shift
    out=$("$bench" "$@" 2>&1) || rc=$?
    if [ "$rc" -ne 2 ] || [ "$out" != "startup.sh: $want; usage: bench/startup.sh [FAN]" ]; then
        echo "$*: status $rc: $out" >&2
        return 1
    fi
}

@test "a wrong call exits 2, naming what is wrong" {
    assert_wrong_call "'$BATS_TEST_TMPDIR/none' is not an executable file" "$BATS_TEST_TMPDIR/none"
    assert_wrong_call "'$BATS_TEST_TMPDIR' is not an executable file" "$BATS_TEST_TMPDIR"
    assert_wrong_call "one binary at a time" "$FAN" "$FAN"
}
