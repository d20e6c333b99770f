#!/usr/bin/env bats
# The install of a built tree, and the man page. BUILD_DIR names the tree, FAN
# the binary built there, and SOURCE_DIR the sources; CMAKE may name cmake, and
# CONFIG the configuration of a multi-config tree.

load sources
load common

setup() {
    : "${BUILD_DIR:?set BUILD_DIR to a built tree}"
    : "${FAN:?set FAN to the fan binary built there}"
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    CMAKE=${CMAKE:-cmake}
}

# The files and links under DIR, one relative path a line, in the C locale's order.
files_under() { (cd "$1" && find . ! -type d | LC_ALL=C sort); }

@test "cmake --install puts the binary and its page under the prefix, and nothing else" {
    local why
    why=$(tmpdir_runs) || skip "$why"
    local -a cases=(
        # --prefix|DESTDIR|strip or not
        "\$tmp/abs||"
        "\$tmp/abs-strip||--strip"
        "/usr|\$tmp/dest|"
        "/usr|\$tmp/dest-strip|--strip"
        "rel||"
        "rel|\$tmp/rel-dest|--strip"
        "usr/local|rel-dest|--strip"
    )
    local tmp=$BATS_TEST_TMPDIR row prefix destdir strip root
    local -a config=()
    [ -z "${CONFIG-}" ] || config=(--config "$CONFIG")
    for row in "${cases[@]}"; do
        IFS='|' read -r prefix destdir strip <<<"$row"
        prefix=${prefix//\$tmp/$tmp}
        destdir=${destdir//\$tmp/$tmp}
        cd "$tmp"
        run env ${destdir:+DESTDIR="$destdir"} "$CMAKE" --install "$BUILD_DIR" "${config[@]}" \
            --prefix "$prefix" ${strip:+"$strip"}
        expect "case $row: status $status" "case $row: status 0"
        # A relative prefix or DESTDIR is taken from the current folder, and
        # DESTDIR goes in front of the whole prefix.
        [[ $prefix == /* ]] || prefix=$tmp/$prefix
        root=$prefix
        if [ -n "$destdir" ]; then
            [[ $destdir == /* ]] || destdir=$tmp/$destdir
            root=$destdir$prefix
        fi
        expect "case $row: under $root: $(files_under "$root")" \
            "case $row: under $root: $(printf '%s\n' ./bin/fan ./share/man/man1/fan.1)"
        assert_writes_report "$root/bin/fan"
        assert_same_file "case $row: the installed man page" "$root/share/man/man1/fan.1" "$SOURCE_DIR/fan.1"
        if [ -n "$strip" ]; then
            expect "case $row: symbol tables: $(readelf -S "$root/bin/fan" | grep -c '\.symtab')" \
                "case $row: symbol tables: 0"
        fi
    done
}

@test "the README's removal takes away all that its install put there" {
    local why
    why=$(tmpdir_runs) || skip "$why"
    # The README's install, and its removal of the files, each under the install's prefix.
    local readme=$SOURCE_DIR/README.md prefix paths path
    prefix=$(sed -n 's|^sudo cmake --install build/release --prefix \([^ ]*\) --strip$|\1|p' "$readme")
    paths=$(sed -n 's|^sudo rm \([^#]*[^ #]\) *#.*$|\1|p' "$readme")
    [ -n "$prefix" ] || fail "README.md gives no line 'sudo cmake --install build/release --prefix P --strip'"
    [ -n "$paths" ] || fail "README.md gives no line 'sudo rm FILE... # COMMENT'"
    local root=$BATS_TEST_TMPDIR/root
    local -a config=()
    [ -z "${CONFIG-}" ] || config=(--config "$CONFIG")
    DESTDIR=$root "$CMAKE" --install "$BUILD_DIR" "${config[@]}" --prefix "$prefix" --strip >/dev/null
    for path in $paths; do
        [[ $path == "$prefix"/* ]] || fail "README.md removes $path, outside the prefix $prefix"
        rm "$root$path"
    done
    assert_equal "left after the README's removal: $(files_under "$root")" "left after the README's removal: "
}

@test "the man page gives groff no warning and renders every section" {
    needs groff groff-base
    needs man man-db
    run groff -man -ww -z "$SOURCE_DIR/fan.1"
    assert_success
    assert_output ""

    run env MANWIDTH=80 man -l "$SOURCE_DIR/fan.1"
    assert_success
    local section
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
        assert_line "$section"
    done
}

# The man page's section NAME, one source line a line, without its .SH line, fonts or escaped blanks.
section_of() {
    sed -n "/^\.SH $1\$/,/^\.SH /p" "$SOURCE_DIR/fan.1" | sed '1d; /^\.SH /d; s/\\f[BIRP]//g; s/\\ / /g'
}

@test "the man page's exit statuses and error line are fan's" {
    local page status_ok=0 status_full=0 err
    page=$(section_of 'EXIT STATUS')
    "$FAN" >/dev/null || status_ok=$?
    err=$("$FAN" 2>&1 >/dev/full) || status_full=$?
    local reason=${err#"$write_error: "}
    # Each status is the tag of a .TP paragraph: first a run that writes the report, then one whose write fails.
    local statuses example text
    statuses=$(sed -n '/^\.TP$/{n;s/^\.B //p}' <<<"$page" | paste -sd ' ')
    assert_equal "the statuses in EXIT STATUS: $statuses" "the statuses in EXIT STATUS: $status_ok $status_full"
    # Its example line stands 'reason' for the system's text, and gives /dev/full's as an example.
    example=$(sed -n '/^\.EX$/{n;p}' <<<"$page")
    assert_equal "the error line in EXIT STATUS: $example" "the error line in EXIT STATUS: $write_error: reason"
    text=$(paste -sd ' ' <<<"$page")
    [[ $text =~ "for example "(.*)"; the line is just "(.*)" when the system gives no reason" ]] ||
        fail "EXIT STATUS says no 'for example REASON; the line is just LINE when the system gives no reason': $text"
    assert_equal "the example reason, and the line without one: ${BASH_REMATCH[1]}, ${BASH_REMATCH[2]}" \
        "the example reason, and the line without one: $reason, $write_error"
}

# fan takes no option, and a signal's default action ends it where the reader leaves or a file-size limit stops it.
@test "the man page's synopsis has no option, and the signals it names are those that end fan" {
    assert_equal "SYNOPSIS: $(section_of SYNOPSIS | sed 's/^\.B //' | paste -sd ' ')" "SYNOPSIS: fan"
    local named pipe=0 limit=0
    named=$(LC_ALL=C grep -oE '\\fBSIG[A-Z0-9]+\\fP' "$SOURCE_DIR/fan.1" | sed 's/^\\fB//; s/\\fP$//' | paste -sd ' ')
    # perl closes the pipe's read end before it runs fan, which no process then holds.
    # shellcheck disable=SC2016 # perl's code
    perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, ">&", $w) or die; exec { $ARGV[0] } @ARGV' \
        env --default-signal=PIPE "$FAN" 2>/dev/null || pipe=$?
    bash -c 'ulimit -f 0 && exec env --default-signal=XFSZ "$1" >"$2"' bash "$FAN" "$BATS_TEST_TMPDIR/limited" ||
        limit=$?
    assert_equal "the signals that fan.1 names: $named" \
        "the signals that fan.1 names: SIG$(kill -l $((pipe - 128)) 2>&1) SIG$(kill -l $((limit - 128)) 2>&1)"
}
