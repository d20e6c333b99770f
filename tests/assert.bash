# shellcheck shell=bash
# shellcheck disable=SC2154 # status and output are those that bats' run sets
# The bats files' assertions, which show the case, what they wanted and what they got: bats-assert's
# where bats finds it (sudo apt-get install bats-assert bats-support), or else these stand-ins for the
# few that the files use, which give the same verdicts and show the same values.
# assert_reports COMMAND...: the COMMAND, a fan with anything that runs it in front, writes the report of
# SOURCE_DIR's tests/expected.txt and exits 0; cat -A marks each line's end.
assert_reports() {
    local got=$BATS_TEST_TMPDIR/report status=0
    "$@" >"$got" || status=$?
    assert_equal "$*: status $status, stdout: $(cat -A "$got")" \
        "$*: status 0, stdout: $(cat -A "$SOURCE_DIR/tests/expected.txt")"
}

# bats_load_library fails the file where a library is missing, so each is looked for first, where bats looks.
IFS=: read -ra fan_lib_path <<<"$BATS_LIB_PATH"
for fan_lib in "${fan_lib_path[@]}"; do
    if [ -f "$fan_lib/bats-assert/load.bash" ] && [ -f "$fan_lib/bats-support/load.bash" ]; then
        bats_load_library bats-support
        bats_load_library bats-assert
        return
    fi
done

# failed TITLE NAME VALUE...: the report of a failed assertion, each NAME with its VALUE, and a failure.
failed() {
    printf -- '-- %s --\n' "$1"
    shift
    while (($#)); do
        printf '%-10s: %s\n' "$1" "$2"
        shift 2
    done
    echo --
    return 1
} >&2

assert_equal() { [ "$1" = "$2" ] || failed "values do not equal" expected "$2" actual "$1"; }
assert_success() { ((status == 0)) || failed "command failed" status "$status" output "$output"; }
assert_failure() { ((status != 0)) || failed "command succeeded, but it was expected to fail" output "$output"; }
assert_line() { grep -qxF -- "$1" <<<"$output" || failed "output does not contain line" line "$1" output "$output"; }
assert() { "$@" || failed "assertion failed" expression "$*"; }

# assert_output [--partial] TEXT: the output of run is TEXT, or holds it.
assert_output() {
    if [ "$1" != --partial ]; then
        assert_equal "$output" "$1"
    elif [[ $output != *"$2"* ]]; then
        failed "output does not contain substring" substring "$2" output "$output"
    fi
}

# refute_output --partial TEXT: the output of run does not hold TEXT.
refute_output() {
    [[ $output != *"$2"* ]] || failed "output should not contain substring" substring "$2" output "$output"
}
