#!/usr/bin/env bats
# The install of a built tree, and the man page. BUILD_DIR names the tree and
# SOURCE_DIR the sources; CMAKE may name cmake, and CONFIG the configuration
# of a multi-config tree.

load sources
load assert

setup() {
    : "${BUILD_DIR:?set BUILD_DIR to a built tree}"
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
        [ "$status" -eq 0 ] || { echo "case $row: $output" >&2; false; }
        # A relative prefix or DESTDIR is taken from the current folder, and
        # DESTDIR goes in front of the whole prefix.
        [[ $prefix == /* ]] || prefix=$tmp/$prefix
        root=$prefix
        if [ -n "$destdir" ]; then
            [[ $destdir == /* ]] || destdir=$tmp/$destdir
            root=$destdir$prefix
        fi
        run files_under "$root"
        [ "$output" = "$(printf '%s\n' ./bin/fan ./share/man/man1/fan.1)" ] ||
            { echo "case $row: under $root: $output" >&2; false; }
        assert_reports "$root/bin/fan"
        cmp "$SOURCE_DIR/fan.1" "$root/share/man/man1/fan.1"
        run readelf -S "$root/bin/fan"
        if [ -n "$strip" ] && [[ $output == *.symtab* ]]; then
            echo "case $row: --strip left the symbol table" >&2
            false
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
    [ -n "$prefix" ] && [ -n "$paths" ] || {
        echo "README.md gives no 'sudo cmake --install build/release --prefix P --strip' or 'sudo rm FILE... #'" >&2
        false
    }
    local root=$BATS_TEST_TMPDIR/root
    local -a config=()
    [ -z "${CONFIG-}" ] || config=(--config "$CONFIG")
    DESTDIR=$root "$CMAKE" --install "$BUILD_DIR" "${config[@]}" --prefix "$prefix" --strip >/dev/null
    for path in $paths; do
        [[ $path == "$prefix"/* ]] || { echo "README.md removes $path, outside the prefix $prefix" >&2; false; }
        rm "$root$path"
    done
    run files_under "$root"
    [ -z "$output" ] || { echo "left after the README's removal: $output" >&2; false; }
}

@test "the man page gives groff no warning and renders every section" {
    run -0 groff -man -ww -z "$SOURCE_DIR/fan.1"
    assert_output ""

    run -0 env MANWIDTH=80 man -l "$SOURCE_DIR/fan.1"
    local section
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS"; do
        assert_line "$section"
    done
    assert_output --partial 'fan: write error'
}
