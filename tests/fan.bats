#!/usr/bin/env bats
# Tests of the built binary. FAN names it and EXPECTED the report it must write.

setup() {
    : "${FAN:?set FAN to the fan binary}"
    : "${EXPECTED:=$BATS_TEST_DIRNAME/expected.txt}"
    out="$BATS_TEST_TMPDIR/out"
    err="$BATS_TEST_TMPDIR/err"
}

# Runs the command with the caller's redirections and puts its status in $rc:
# in a function, since shellcheck takes a test's body for a subshell whose
# variables the helpers below could not read.
status_of() {
    rc=0
    "$@" || rc=$?
}

# Runs fan with the given arguments, stdout and stderr to files, status in $rc.
run_fan() { status_of "$FAN" "$@" >"$out" 2>"$err"; }

# The run was a success: the exact report, nothing on stderr, status 0.
assert_report() {
    local what=$1
    if [ "$rc" -ne 0 ] || ! cmp -s "$EXPECTED" "$out" || [ -s "$err" ]; then
        echo "case: $what: status $rc" >&2
        cmp "$EXPECTED" "$out" >&2 || true
        cat "$err" >&2
        return 1
    fi
}

@test "writes exactly the two report lines and exits 0" {
    run_fan
    assert_report "no arguments"
    [ "$(wc -c <"$out")" -eq 121 ]
}

@test "arguments of any number and content change nothing" {
    local big
    big=$(head -c 100000 /dev/zero | tr '\0' x)
    local many=()
    for i in $(seq 5000); do many+=("arg$i"); done

    run_fan --help;                 assert_report "--help"
    run_fan -;                      assert_report "-"
    run_fan "";                     assert_report "empty string"
    run_fan $'\xff\xfe\x80 \xc3';   assert_report "bytes that are not UTF-8"
    run_fan "$big";                 assert_report "100 kB argument"
    run_fan "${many[@]}";           assert_report "5000 arguments"
    run_fan --version -h /dev/null; assert_report "several options"
}

@test "standard input is never read" {
    status_of timeout 10 "$FAN" <&- >"$out" 2>"$err"
    assert_report "stdin closed"
    status_of timeout 10 "$FAN" </dev/null >"$out" 2>"$err"
    assert_report "stdin /dev/null"

    # A pipe whose writer stays open and never writes: a read would block.
    local fifo="$BATS_TEST_TMPDIR/fifo" fd
    mkfifo "$fifo"
    exec {fd}<>"$fifo"
    status_of timeout 10 "$FAN" <"$fifo" >"$out" 2>"$err"
    exec {fd}>&-
    assert_report "stdin an idle pipe"
}

@test "environment and locale change nothing" {
    status_of env -i "$FAN" >"$out" 2>"$err"
    assert_report "empty environment"
    local setting
    for setting in LC_ALL=C LC_ALL=C.UTF-8 LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 \
        LC_NUMERIC=fr_FR.UTF-8 LC_ALL=POSIX LANGUAGE=de; do
        status_of env "$setting" "$FAN" >"$out" 2>"$err"
        assert_report "$setting"
    done
}

# A failed write must be reported and fail the run, the way other tools do it.
assert_write_error() {
    local what=$1 want=$2
    if [ "$rc" -ne 1 ] || [ "$(cat "$err")" != "$want" ] || [ "$(wc -l <"$err")" -ne 1 ]; then
        echo "case: $what: status $rc, stderr:" >&2
        cat "$err" >&2
        return 1
    fi
}

@test "a failed write to standard output is reported with status 1" {
    status_of "$FAN" >&- 2>"$err"
    assert_write_error "stdout closed" "fan: write error: Bad file descriptor"
    status_of "$FAN" >/dev/full 2>"$err"
    assert_write_error "stdout /dev/full" "fan: write error: No space left on device"
}

# Runs fan with its stdout on a pipe whose reader is already gone.
run_into_closed_pipe() {
    local flag="$BATS_TEST_TMPDIR/reader-gone"
    rm -f "$flag"
    rc=0
    {
        while [ ! -e "$flag" ]; do sleep 0.01; done
        "$@" "$FAN" 2>"$err" || echo $? >"$BATS_TEST_TMPDIR/rc"
    } | { exec <&-; touch "$flag"; }
    [ -e "$BATS_TEST_TMPDIR/rc" ] && rc=$(cat "$BATS_TEST_TMPDIR/rc")
    rm -f "$BATS_TEST_TMPDIR/rc"
}

@test "a reader that leaves early ends the run by the default action of SIGPIPE" {
    run_into_closed_pipe env --default-signal=PIPE
    [ "$rc" -eq $((128 + 13)) ]
    [ ! -s "$err" ]

    run_into_closed_pipe env --ignore-signal=PIPE
    assert_write_error "SIGPIPE ignored" "fan: write error: Broken pipe"
}

@test "each line reaches standard output in one write of its own" {
    command -v strace >/dev/null || skip "strace is not installed"
    local log="$BATS_TEST_TMPDIR/strace"
    # A sanitized build's leak check cannot run under ptrace.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        strace -f -qq -s 200 -e trace=write,writev,pwrite64,pwritev -o "$log" "$FAN" >"$out"
    # -f puts the pid in front of each line; a child's writes would count too.
    # Only what reaches standard output matters: a sanitizer writes to pipes of its own.
    local want
    want=$(printf '%s\n' \
        'write(1, "Fan 1 with speed = 3 and radius = 10 has on/off status = 1\n", 59) = 59' \
        'write(1, "Fan 2 with speed = 2 and radius = 5 has on/off status =  off \n", 62) = 62')
    run sed -nE 's/^[0-9]+ +//; /^[a-z0-9]+\(1,/p' "$log"
    [ "$output" = "$want" ] || { echo "$output" >&2; false; }
}
