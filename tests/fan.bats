#!/usr/bin/env bats
# Tests of the built binary. FAN names it and EXPECTED the report it must write, tests/expected.txt by
# default; tests/error.txt gives the start of its error line.
# shellcheck disable=SC2154 # common.bash sets write_error

load common

setup() {
    : "${FAN:?set FAN to the fan binary}"
    : "${EXPECTED:=$BATS_TEST_DIRNAME/expected.txt}"
    line_count=$(wc -l <"$EXPECTED")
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

# The run was a success: status 0, the exact report, nothing on stderr. A failure shows the case, and
# what the run should have given against what it gave.
assert_good_run() {
    local what=$1
    expect "case $what, against $EXPECTED: status $rc, stdout:
$(marked "$out")
stderr: $(marked "$err")" "case $what, against $EXPECTED: status 0, stdout:
$(marked "$EXPECTED")
stderr: "
}

@test "writes exactly the report and exits 0" {
    run_fan
    assert_good_run "no arguments"
}

@test "arguments of any number and content change nothing" {
    local big
    big=$(head -c 100000 /dev/zero | tr '\0' x)
    local many=()
    for i in $(seq 5000); do many+=("arg$i"); done

    run_fan --help;                 assert_good_run "--help"
    run_fan -;                      assert_good_run "-"
    run_fan "";                     assert_good_run "empty string"
    run_fan $'\xff\xfe\x80 \xc3';   assert_good_run "bytes that are not UTF-8"
    run_fan "$big";                 assert_good_run "100 kB argument"
    run_fan "${many[@]}";           assert_good_run "5000 arguments"
    run_fan --version -h /dev/null; assert_good_run "several options"
}

@test "standard input is never read" {
    status_of timeout --foreground 10 "$FAN" <&- >"$out" 2>"$err"
    assert_good_run "stdin closed"
    status_of timeout --foreground 10 "$FAN" </dev/null >"$out" 2>"$err"
    assert_good_run "stdin /dev/null"

    # A pipe whose writer stays open and never writes: a read would block.
    local fifo="$BATS_TEST_TMPDIR/fifo" fd
    mkfifo "$fifo"
    exec {fd}<>"$fifo"
    status_of timeout --foreground 10 "$FAN" <"$fifo" >"$out" 2>"$err"
    exec {fd}>&-
    assert_good_run "stdin an idle pipe"
}

# Makes the locales named, as LANG_TERRITORY, in a folder of the test's that LOCPATH then names, from glibc's
# sources: they need not be installed. Skips where the sources are missing, or where the locales made
# change nothing, as a program that takes them shows: its error line is translated.
make_locales() {
    export LOCPATH=$BATS_TEST_TMPDIR/locales
    local name
    needs /usr/share/i18n/locales locales
    for name in "$@"; do
        mkdir -p "$LOCPATH"
        localedef -c -i "$name" -f UTF-8 "$LOCPATH/$name.UTF-8" 2>/dev/null || [ -d "$LOCPATH/$name.UTF-8" ]
        [ "$(LC_ALL=$name.UTF-8 /bin/echo 2>&1 >/dev/full)" != "/bin/echo: write error: No space left on device" ] ||
            machine_skip "the locale $name made here translates nothing: coreutils' translations are gone"
    done
}

@test "environment and locale change neither the report nor the error line" {
    status_of env -i "$FAN" >"$out" 2>"$err"
    assert_good_run "empty environment"
    make_locales tr_TR de_DE fr_FR
    local -a settings=(
        LC_ALL=tr_TR.UTF-8 LANG=de_DE.UTF-8 "LANG=de_DE.UTF-8 LANGUAGE=de" LC_MESSAGES=fr_FR.UTF-8
        LC_NUMERIC=de_DE.UTF-8 LC_ALL=C LC_ALL=C.UTF-8 LC_ALL=POSIX
        # A locale that exists nowhere.
        LC_ALL=xx_YY.UTF-8
    )
    local setting
    local -a words
    for setting in "${settings[@]}"; do
        read -ra words <<<"$setting"
        status_of env "${words[@]}" "$FAN" >"$out" 2>"$err"
        assert_good_run "$setting"
        status_of env "${words[@]}" "$FAN" >/dev/full 2>"$err"
        assert_write_error "$setting, stdout /dev/full" "$write_error: No space left on device"
    done
}

# A failed write must be reported on one line and fail the run, the way other tools do it.
assert_write_error() {
    local what=$1 want=$2
    expect "case $what: status $rc, stderr: $(marked "$err")" "case $what: status 1, stderr: $want\$"
}

# Runs fan with its stdout on a pipe that is full and set not to block, so its
# first write fails with EAGAIN. perl is part of every Debian. Its exec takes
# the program as an indirect object: with one argument alone, exec would hand
# a path with a blank or a quote to the shell.
run_into_full_pipe() {
    local fifo="$BATS_TEST_TMPDIR/full" fd
    mkfifo "$fifo"
    exec {fd}<>"$fifo"
    # shellcheck disable=SC2016 # perl's code, not the shell's
    status_of perl -MFcntl -e '
        fcntl(STDOUT, F_SETFL, fcntl(STDOUT, F_GETFL, 0) | O_NONBLOCK) or die "fcntl: $!";
        1 while syswrite(STDOUT, "x" x 4096);
        $!{EAGAIN} or die "filling the pipe: $!";
        exec { $ARGV[0] } @ARGV or die "exec: $!";' "$FAN" >"$fifo" 2>"$err"
    exec {fd}>&-
    rm -f "$fifo"
}


# Runs fan on a terminal of its own, made by script(1), sets $rc and keeps
# stderr in $err and what the terminal showed in $screen. MODE is one of:
#   works      stdout is the terminal;
#   read-only  stdout is the terminal opened for reading, so writes fail
#              with EBADF;
#   hung-up    fan starts once script has closed the terminal's other end,
#              so writes fail with EIO.
# INJECT, where set, holds the words of a command to run fan under. The inner
# shell takes fan and the files from its environment: a path in its text
# would break on a quote in TMPDIR. script starts SHELL, or else the account's
# login shell, which may be nologin: the shell is named.
run_on_terminal() {
    local go="$BATS_TEST_TMPDIR/go" done="$BATS_TEST_TMPDIR/rc" cmd
    screen="$BATS_TEST_TMPDIR/screen"
    rm -f "$go" "$done" "$err" "$screen"
    # shellcheck disable=SC2016 # expanded by the shell that script starts
    local fan='$INJECT "$FAN" 2>"$ERR"; echo $? >"$DONE"'
    case $1 in
    works) cmd=$fan ;;
    read-only) cmd="exec 1</dev/tty; $fan" ;;
    # fan outlives script: it waits for its start on the pipe GO, and gives
    # its status on the pipe DONE. The shell that waits ignores the SIGHUP of
    # the hang-up, which would end it before it starts fan; fan runs with the
    # default action, and the hang-up is already behind it.
    hung-up)
        mkfifo "$go" "$done"
        # shellcheck disable=SC2016 # expanded by the shell that script starts
        cmd='trap "" HUP; { read -r _ <"$GO"; env --default-signal=HUP '"$fan"'; } & exit 0'
        ;;
    *) fail "run_on_terminal: no mode '$1'" ;;
    esac
    SHELL=/bin/sh FAN=$FAN INJECT=${INJECT-} ERR=$err DONE=$done GO=$go timeout --foreground 10 \
        script -qec "$cmd" /dev/null \
        </dev/null >"$screen"
    if [ -p "$done" ]; then
        # shellcheck disable=SC2016 # the inner shell's code
        timeout --foreground 10 sh -c 'echo go >"$1"' sh "$go" || true
        rc=$(timeout --foreground 10 cat "$done")
    else
        rc=$(cat "$done" 2>/dev/null)
    fi
    [ -n "$rc" ] || rc="none: fan did not finish"
}

@test "on a terminal the report shows, and a terminal that fails the write is reported" {
    run_on_terminal read-only
    assert_write_error "terminal opened for reading" "$write_error: Bad file descriptor"
    run_on_terminal hung-up
    assert_write_error "terminal hung up" "$write_error: Input/output error"

    run_on_terminal works
    # The terminal shows each newline as CR LF.
    assert_equal "working terminal, against $EXPECTED: status $rc, screen:
$(marked "$screen")
stderr: $(marked "$err")" "working terminal, against $EXPECTED: status 0, screen:
$(sed 's/$/\r/' "$EXPECTED" | marked /dev/stdin)
stderr: "
}

# Runs fan, with the given command in front, on a pipe whose reader is already
# gone: perl makes the pipe and closes its read end before it execs, so that
# no process holds that end. In a shell's pipeline the shell itself holds it
# until it has started the reader, and a shell slow to close it lets fan's
# writes succeed.
run_into_closed_pipe() {
    # shellcheck disable=SC2016 # perl's code, not the shell's
    status_of perl -e 'pipe(my $r, my $w) or die "pipe: $!"; close $r;
        open(STDOUT, ">&", $w) or die "dup: $!"; exec { $ARGV[0] } @ARGV or die "exec: $!";' "$@" "$FAN" 2>"$err"
}

# Runs fan with its stdout on a new file, under a file-size limit of 0 and
# with SIGXFSZ set as env's option ACTION asks; stderr goes through a pipe,
# which the limit does not reach. Sets $rc and keeps stderr in $err.
run_over_file_size_limit() {
    local file=$BATS_TEST_TMPDIR/limited status=$BATS_TEST_TMPDIR/limited-rc
    rm -f "$file" "$status"
    { bash -c 'ulimit -f 0 && exec env "$@"' bash "$1" "$FAN" 2>&1 >"$file" || echo $? >"$status"; } |
        cat >"$err"
    rc=$(cat "$status" 2>/dev/null || echo 0)
    assert_equal "$1: the file's size $(wc -c <"$file")" "$1: the file's size 0"
}

@test "a reader that leaves early, or a file-size limit, ends the run by its signal's default action, or is reported" {
    local -a cases=(
        # what stops the write|env's option for its signal|the signal's number, or the error's text
        "reader gone|--default-signal=PIPE|13"
        "reader gone|--ignore-signal=PIPE|Broken pipe"
        "file-size limit|--default-signal=XFSZ|25"
        "file-size limit|--ignore-signal=XFSZ|File too large"
    )
    local row what option want
    for row in "${cases[@]}"; do
        IFS='|' read -r what option want <<<"$row"
        case $what in
        "reader gone") run_into_closed_pipe env "$option" ;;
        "file-size limit") run_over_file_size_limit "$option" ;;
        *) fail "no case '$what'" ;;
        esac
        if [[ $want == [0-9]* ]]; then
            assert_equal "case $row: status $rc, stderr: $(marked "$err")" "case $row: status $((128 + want)), stderr: "
        else
            assert_write_error "$row" "$write_error: $want"
        fi
    done
}

# Each test that traces fan calls this once: strace must be there, and a
# sanitized build's leak check cannot run under ptrace.
needs_strace() {
    needs strace strace
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

# Runs fan under strace with the caller's redirections; stdio_writes then
# prints its writes to standard output and standard error, one call a line.
# strace gives each error's text in its locale, and fan is the same in any.
trace_fan() {
    LC_ALL=C strace -f -qq -s 200 -e trace=write,writev,pwrite64,pwritev -o "$BATS_TEST_TMPDIR/strace" "$FAN"
}
# -f puts the pid in front of each line; a child's writes would count too.
# A sanitizer writes to pipes of its own, so only descriptors 1 and 2 count.
stdio_writes() { LC_ALL=C sed -nE 's/^[0-9]+ +//; /^[a-z0-9]+\([12],/p' "$BATS_TEST_TMPDIR/strace"; }

# The traced run wrote exactly the calls given, one an argument.
assert_stdio_writes() {
    assert_equal "$(stdio_writes)" "$(printf '%s\n' "$@")"
}

# write_call FD TEXT: the call that writes TEXT and a newline to FD, as strace shows it, but for its result.
write_call() {
    local text=${2//\\/\\\\}
    text=${text//\"/\\\"}
    printf 'write(%s, "%s\\n", %d)' "$1" "$text" $((${#2} + 1))
}

@test "each line reaches standard output in one write of its own" {
    needs_strace
    trace_fan >"$out"
    local line
    local -a calls=()
    while IFS= read -r line; do
        calls+=("$(write_call 1 "$line") = $((${#line} + 1))")
    done <"$EXPECTED"
    assert_stdio_writes "${calls[@]}"
}

# Runs the COMMAND with standard output closed, or else on the file KIND names.
to_stdout() {
    local kind=$1
    shift
    if [ "$kind" = closed ]; then "$@" >&-; else "$@" >"$kind"; fi
}

@test "a failed write to standard output is reported with status 1, and then fan writes only its error line" {
    needs_strace
    local line1
    line1=$(write_call 1 "$(head -n 1 "$EXPECTED")")
    local -a cases=(
        # standard output|the write's error|its text
        "closed|EBADF|Bad file descriptor"
        "/dev/full|ENOSPC|No space left on device"
    )
    local row kind errno text line
    for row in "${cases[@]}"; do
        IFS='|' read -r kind errno text <<<"$row"
        to_stdout "$kind" status_of "$FAN" 2>"$err"
        assert_write_error "stdout $kind" "$write_error: $text"
        to_stdout "$kind" trace_fan || true
        line="$write_error: $text"
        assert_stdio_writes "$line1 = -1 $errno ($text)" "$(write_call 2 "$line") = $((${#line} + 1))"
    done
    run_into_full_pipe
    assert_write_error "stdout a full pipe that does not block" "$write_error: Resource temporarily unavailable"
}

@test "a close of standard output that fails, as NFS may fail it, is reported with status 1 after every line" {
    needs_strace
    local -a cases=(
        # the close's error|its text
        "EIO|Input/output error"
        "ENOSPC|No space left on device"
        "EDQUOT|Disk quota exceeded"
    )
    local row errno text
    for row in "${cases[@]}"; do
        IFS='|' read -r errno text <<<"$row"
        # Only the close of the file that standard output writes to fails.
        # shellcheck disable=SC2094 # strace takes the path to match it, not to read it
        status_of strace -f -o /dev/null -P "$out" -e trace=close -e "inject=close:error=$errno" "$FAN" \
            >"$out" 2>"$err"
        assert_write_error "close failing with $errno" "$write_error: $text"
        assert_equal "case $row: $(marked "$out")" "case $row: $(marked "$EXPECTED")"
    done
}

# Which of fan's write calls is its Nth to standard output: a sanitizer makes
# writes of its own before fan's.
nth_stdout_write() {
    strace -qq -e trace=write -o "$BATS_TEST_TMPDIR/writes" "$FAN" >/dev/null
    LC_ALL=C awk -v n="$1" '/^write\(1,/ && ++seen == n { print NR; exit }' "$BATS_TEST_TMPDIR/writes"
}

# The write of each line may fail, on any kind of output. On a terminal, a
# failed write of a whole line leaves only the stream's error indicator set.
@test "each write that fails, on a terminal, a pipe or a file, is reported with status 1, after the lines before it" {
    needs_strace
    local -a kinds=(
        # standard output|the error of its write|the error's text
        "terminal|EIO|Input/output error"
        "pipe|EPIPE|Broken pipe"
        "file|ENOSPC|No space left on device"
    )
    local -a cases=()
    local row kind n errno text
    for row in "${kinds[@]}"; do
        IFS='|' read -r kind errno text <<<"$row"
        for ((n = 1; n <= line_count; n++)); do cases+=("$kind|$n|$errno|$text"); done
    done
    local -a inject
    for row in "${cases[@]}"; do
        IFS='|' read -r kind n errno text <<<"$row"
        inject=(strace -o /dev/null -e trace=write -e "inject=write:error=$errno:when=$(nth_stdout_write "$n")")
        case $kind in
        terminal)
            INJECT="${inject[*]}" run_on_terminal works
            # The terminal shows each newline as CR LF.
            tr -d '\r' <"$screen" >"$out"
            ;;
        pipe)
            "${inject[@]}" "$FAN" 2>"$err" | cat >"$out"
            rc=${PIPESTATUS[0]}
            ;;
        file) status_of "${inject[@]}" "$FAN" >"$out" 2>"$err" ;;
        *) fail "no kind of standard output '$kind'" ;;
        esac
        assert_write_error "$row" "$write_error: $text"
        assert_equal "case $row: $(marked "$out")" "case $row: $(head -n $((n - 1)) "$EXPECTED" | marked /dev/stdin)"
    done
}
