#!/usr/bin/env bats
# fan hands the C library no standard stream after closing it, as the stream guard, a library that GUARD
# names, sees it when preloaded; MISUSE names a program that does, which the guard must stop. FAN names
# a dynamic fan binary, and SOURCE_DIR the sources. The report tests run under the guard as ctest runs them.
# shellcheck disable=SC2154 # bats' run --separate-stderr sets stderr, common.bash write_error

load common

setup() {
    : "${FAN:?set FAN to a dynamic fan binary}"
    : "${GUARD:?set GUARD to the stream guard}"
    : "${MISUSE:?set MISUSE to the program that uses stdout after closing it}"
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    # A static binary would ignore the guard, and every run here would pass.
    is_dynamic "$FAN" || fail "$FAN is static, and would ignore the guard"
    # AddressSanitizer stops a program in which another library comes before its own, and its leak check
    # cannot run under strace.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0"
}

# preload PROGRAM: LD_PRELOAD's value for the guard, relative to PROGRAM's folder: the loader splits the value at
# blanks, which a build path may hold.
preload() {
    echo "\$ORIGIN/$(realpath --relative-to="$(dirname "$(realpath "$1")")" "$GUARD")"
}

@test "the stream guard stops a program that has stdout flushed at exit after closing it" {
    run --separate-stderr env LD_PRELOAD="$(preload "$MISUSE")" "$MISUSE"
    assert_equal "status $status, stderr: $stderr" "status 134, stderr: fflush on stdout after fclose"
}

@test "fan uses no standard stream after closing it, whether its writes and its close succeed or fail" {
    needs strace strace
    local out=$BATS_TEST_TMPDIR/out
    local -a cases=(
        # how it runs|its status|its standard error
        "as it is|0|"
        "stdout /dev/full|1|$write_error: No space left on device"
        "its close failing|1|$write_error: Input/output error"
    )
    local row how want_status want_err
    local -a command
    for row in "${cases[@]}"; do
        IFS='|' read -r how want_status want_err <<<"$row"
        command=(env LD_PRELOAD="$(preload "$FAN")" "$FAN")
        case $how in
        "as it is") run --separate-stderr "${command[@]}" ;;
        "stdout /dev/full") run --separate-stderr sh -c '"$@" >/dev/full' sh "${command[@]}" ;;
        # Only the close of the file that standard output writes to fails.
        "its close failing")
            # shellcheck disable=SC2016 # the inner shell's code, which takes the file as its $0
            run --separate-stderr sh -c '"$@" >"$0"' "$out" \
                strace -f -o /dev/null -P "$out" -e trace=close -e inject=close:error=EIO "${command[@]}"
            ;;
        *) fail "no case '$how'" ;;
        esac
        assert_equal "$how: status $status, stderr: $stderr" "$how: status $want_status, stderr: $want_err"
    done
}

@test "the unit tests run with the stream guard preloaded" {
    : "${BUILD_DIR:?set BUILD_DIR to the build of the unit tests}"
    local test='^ReportTest\.WritesTheReportExactly$'
    run "${CTEST:-ctest}" --test-dir "$BUILD_DIR" ${CONFIG:+-C "$CONFIG"} -N -V -R "$test"
    assert_success
    assert_line --regexp "^[0-9]+: +LD_PRELOAD=\\\$ORIGIN/${GUARD##*/}\$"
}
