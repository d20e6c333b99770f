# shellcheck shell=bash
# Loaded by every bats file: bats-assert's assertions, which show the case, what they wanted and what
# they got; the skips; and what more than one file checks.

bats_require_minimum_version 1.5.0
bats_load_library bats-support
bats_load_library bats-assert

# FAN_NO_SKIPS=1 says that every tool a test needs is here, as CI and the package's builds promise:
# then a test that skips fails, naming its reason, but for the reasons of the machine below.
case ${FAN_NO_SKIPS:-0} in
0) ;;
1)
    # bats' own skip, kept for the machine's reasons.
    eval "bats_skip() $(declare -f skip | sed 1d)"
    skip() { fail "'$BATS_TEST_DESCRIPTION' skipped where every tool is promised (FAN_NO_SKIPS=1): ${1-}"; }
    ;;
*)
    echo "FAN_NO_SKIPS is '$FAN_NO_SKIPS': use 1, or 0 to let a test skip for a missing tool" >&2
    return 1
    ;;
esac

# needs [--cross] COMMAND PACKAGE...: where COMMAND, or the file that an absolute path names, is missing,
# skips, naming the Debian PACKAGEs that bring it: with --cross, the packages of a cross-build, which README.md
# installs under its heading Cross-built, else those of its headings Set-up and Test. Each call stands on a
# line of its own, with the PACKAGEs as words: facts.bats reads them.
needs() {
    [ "$1" != --cross ] || shift
    if [[ $1 == /* ]]; then [ -e "$1" ]; else command -v "$1" >/dev/null; fi ||
        skip "this test needs $1: sudo apt-get install ${*:2}"
}

# The reasons of the machine, which no install mends: they alone skip where every tool is promised.
# machine_skip REASON: skips for REASON, whatever FAN_NO_SKIPS says.
machine_skip() {
    if declare -F bats_skip >/dev/null; then bats_skip "$1"; else skip "$1"; fi
}
# needs_root WHAT: WHAT needs root.
needs_root() {
    [ "$(id -u)" -eq 0 ] || machine_skip "$1 needs root"
}
# needs_unshare WHAT OPTION...: WHAT needs namespaces of its own, as unshare makes them with the OPTIONs.
needs_unshare() {
    unshare "${@:2}" true 2>/dev/null || machine_skip "$1 needs unshare ${*:2}, which fails here"
}
# needs_fuse WHAT: WHAT needs FUSE, which this account may not have.
needs_fuse() {
    if [ ! -r /dev/fuse ] || [ ! -w /dev/fuse ]; then machine_skip "$1 needs FUSE, which this account cannot open"; fi
}
# needs_dpkg WHAT: WHAT needs a Debian system, whose dpkg knows the packages installed.
needs_dpkg() {
    command -v dpkg-query >/dev/null || machine_skip "$1 needs a Debian system: dpkg-query is missing"
}
# needs_checkout WHAT: WHAT needs a git checkout of the tree, which git trusts.
needs_checkout() {
    local why
    why=$(git -C "$SOURCE_DIR" rev-parse --git-dir 2>&1 >/dev/null) ||
        machine_skip "$1 needs a git checkout, and git says: ${why%%$'\n'*}"
}

# The start of fan's error line, which tests/error.txt keeps for every test.
write_error=$(<"$BATS_TEST_DIRNAME/error.txt")
export write_error

# is_dynamic FILE: whether FILE is a dynamic program, which asks for a program interpreter.
is_dynamic() {
    local headers
    headers=$(readelf -lW "$1") || fail "readelf cannot read the program headers of $1"
    [[ $headers == *"Requesting program interpreter"* ]]
}

# marked FILE: the bytes of FILE as they are but for the ends of lines: each newline shown as $ and each
# CR as ^M, so that a blank at a line's end, a CR or a missing last newline shows. perl is in every Debian.
marked() { perl -pe 's/\r/^M/g; s/\n/\$\n/' <"$1"; }

# expect GOT WANT: as assert_equal, but a difference is kept, and the test goes on: teardown fails the test after
# its last case, showing each difference, so that a table shows every case that fails, not the first alone.
expect() {
    [ "$1" != "$2" ] || return 0
    printf -- '-- expected:\n%s\n-- actual:\n%s\n' "$2" "$1" >>"$BATS_TEST_TMPDIR/unexpected"
}
# assert_expected: fails, showing every difference that expect kept, where it kept one. A file that has a
# teardown of its own calls it there.
assert_expected() {
    [ ! -s "$BATS_TEST_TMPDIR/unexpected" ] || fail "$(cat "$BATS_TEST_TMPDIR/unexpected")"
}
teardown() { assert_expected; }

# assert_same_file WHAT GOT WANT: the file GOT holds the bytes of the file WANT; else fails, naming WHAT and showing
# where they part: cmp's first difference, both sizes and, where both are text, the first lines that differ.
assert_same_file() {
    local parted
    parted=$(cmp -- "$2" "$3" 2>&1) && return
    parted+=", sizes $(wc -c <"$2") and $(wc -c <"$3")"
    if grep -qI '' "$2" && grep -qI '' "$3"; then
        parted+=$'\n'$(diff <(marked "$2") <(marked "$3") | head -n 20)
    fi
    expect "$1: $parted" "$1: the same bytes"
}

# assert_writes_report COMMAND...: the COMMAND, a fan with anything that runs it in front, writes the report
# of SOURCE_DIR's tests/expected.txt and exits 0.
assert_writes_report() {
    local got=$BATS_TEST_TMPDIR/report status=0
    "$@" >"$got" || status=$?
    expect "$*, against tests/expected.txt: status $status, stdout:
$(marked "$got")" "$*, against tests/expected.txt: status 0, stdout:
$(marked "$SOURCE_DIR/tests/expected.txt")"
}
