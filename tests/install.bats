#!/usr/bin/env bats
# The install of a built tree, the man page, and the facts that the sources
# keep in more than one place. BUILD_DIR names the tree and SOURCE_DIR the
# sources; CMAKE may name cmake, CONFIG the configuration of a multi-config
# tree, and VERSION the version the build took.

setup() {
    : "${BUILD_DIR:?set BUILD_DIR to a built tree}"
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    CMAKE=${CMAKE:-cmake}
    expected=$SOURCE_DIR/tests/expected.txt
    changelog=$SOURCE_DIR/debian/changelog
}

# The files and links under DIR, one relative path a line.
files_under() { (cd "$1" && find . ! -type d | sort); }

@test "cmake --install puts the binary and its page under the prefix, and nothing else" {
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
        [ "$output" = "$(printf '%s\n' ./bin/fan ./share/man/man1/fan.1.gz)" ] ||
            { echo "case $row: under $root: $output" >&2; false; }
        "$root/bin/fan" | cmp - "$expected"
        # Exactly what gzip -9n makes: no name and no time in the header.
        gzip -9n -c "$SOURCE_DIR/fan.1" | cmp - "$root/share/man/man1/fan.1.gz"
        run readelf -S "$root/bin/fan"
        if [ -n "$strip" ] && [[ $output == *.symtab* ]]; then
            echo "case $row: --strip left the symbol table" >&2
            false
        fi
    done
}

@test "the man page gives groff no warning and renders every section" {
    run groff -man -ww -z "$SOURCE_DIR/fan.1"
    [ "$status" -eq 0 ]
    [ -z "$output" ] || { echo "$output" >&2; false; }

    run env MANWIDTH=80 man -l "$SOURCE_DIR/fan.1"
    [ "$status" -eq 0 ]
    local section
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
        grep -qx "$section" <<<"$output" || { echo "no section $section" >&2; false; }
    done
    grep -qF 'fan: write error' <<<"$output"
}

# The release's facts in CHANGELOG, one a line: its upstream version (the
# latest entry's leading MAJOR.MINOR.PATCH, after any epoch), then the
# maintainer and the date (YYYY-MM-DD) of the release's first entry, which
# later entries of the same release (a binNMU, a stable update, a
# backport) leave alone.
release_facts() {
    local entries version
    entries=$(awk '/^[a-z0-9][a-z0-9+.-]* \(/ { v = $2; gsub(/[()]/, "", v) }
        /^ -- / { sub(/^ -- /, ""); print v "|" $0 }' "$1")
    version=$(sed -nE '1s/^([0-9]+:)?([0-9]+\.[0-9]+\.[0-9]+).*/\2/p' <<<"$entries")
    [ -n "$version" ] || return 1
    local first
    first=$(sed -nE "s/^([0-9]+:)?${version//./\\.}([^0-9.][^|]*)?\|//p" <<<"$entries" | tail -n 1)
    echo "$version"
    sed -E 's/^(.*>)  .*/\1/' <<<"$first"
    TZ=UTC date +%F -d "$(sed -E 's/^.*>  //' <<<"$first")"
}

@test "the changelog gives the version, maintainer and date that the rest repeat" {
    local version maintainer date
    { read -r version && read -r maintainer && read -r date; } < <(release_facts "$changelog")
    [ -n "$version" ] && [ -n "$maintainer" ] && [ -n "$date" ]
    local -A seen=(
        [the build]=${VERSION-}
        [the man page version]=$(sed -nE 's/^\.TH FAN 1 [^ ]+ "fan ([^"]+)".*/\1/p' "$SOURCE_DIR/fan.1")
        [the man page date]=$(sed -nE 's/^\.TH FAN 1 ([^ ]+) .*/\1/p' "$SOURCE_DIR/fan.1")
        [the Maintainer of debian/control]=$(sed -n 's/^Maintainer: //p' "$SOURCE_DIR/debian/control")
    )
    local -A want=(
        [the build]=$version
        [the man page version]=$version
        [the man page date]=$date
        [the Maintainer of debian/control]=$maintainer
    )
    local where
    for where in "${!want[@]}"; do
        [ "${seen[$where]}" = "${want[$where]}" ] ||
            { echo "$where is '${seen[$where]}', the changelog's '${want[$where]}'" >&2; false; }
    done
}

@test "Debian's later entries of a release keep its version, maintainer and date" {
    local facts
    facts=$(release_facts "$changelog")
    local -a cases=(
        # version|distribution; options|trailer's maintainer
        "1.0.0+b1|unstable; urgency=low, binary-only=yes|Buildd <buildd@example.org>"
        "1.0.0+deb12u1|bookworm; urgency=medium|Someone Else <else@example.org>"
        "1.0.0~bpo12+1|bookworm-backports; urgency=medium|Back Porter <bp@example.org>"
        "1:1.0.0|unstable; urgency=medium|Someone Else <else@example.org>"
    )
    local row version rest who file=$BATS_TEST_TMPDIR/changelog
    for row in "${cases[@]}"; do
        IFS='|' read -r version rest who <<<"$row"
        version=${version/1.0.0/${facts%%$'\n'*}}
        printf 'fan (%s) %s\n\n  * Later.\n\n -- %s  Fri, 01 Jan 2100 00:00:00 +0000\n\n' \
            "$version" "$rest" "$who" | cat - "$changelog" >"$file"
        [ "$(release_facts "$file")" = "$facts" ] || { echo "$row: $(release_facts "$file")" >&2; false; }
    done
}

@test "debian/copyright is machine-readable and carries LICENSE's terms" {
    local copyright=$SOURCE_DIR/debian/copyright license=$SOURCE_DIR/LICENSE
    [ "$(sed -n 1p "$copyright")" = \
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]
    grep -qx 'Files: \*' "$copyright"
    grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$license")" "$copyright"
    # The licence text is one field: no line of it is empty or only blanks,
    # " ." stands for a blank line. Unfolded, it is LICENSE from its terms
    # to its end.
    local text
    text=$(sed -n '/^License: Expat$/,$p' "$copyright" | sed 1d)
    if grep -v '^ [^ ]' <<<"$text"; then false; fi
    diff <(sed 's/^ //; s/^\.$//' <<<"$text") \
        <(sed -n '/^Permission is hereby granted/,$p' "$license")
}
