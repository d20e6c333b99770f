#!/usr/bin/env bats
# Install layout, man page and Debian package of a built tree: BUILD_DIR names
# it. CMAKE and CPACK may name the tools; they are found on PATH otherwise.

setup() {
    : "${BUILD_DIR:?set BUILD_DIR to a built tree}"
    SOURCE_DIR=$(cache_value CMAKE_HOME_DIRECTORY)
    CMAKE=${CMAKE:-cmake}
    CPACK=${CPACK:-cpack}
    expected=$SOURCE_DIR/tests/expected.txt
    changelog=$SOURCE_DIR/packaging/changelog
}

# The value of a variable in the build tree's CMakeCache.txt.
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$BUILD_DIR/CMakeCache.txt"
}

# Builds the package into DIR (relative to the test's folder) with the
# caller's environment, and sets $deb to it.
build_package() {
    cd "$BATS_TEST_TMPDIR" || return
    "$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$1" >/dev/null
    package_in "$1"
}

# Sets $deb to the one package in DIR, relative to the test's folder: in a
# function, since shellcheck takes a test's body for a subshell whose
# variables the helpers below could not read.
package_in() {
    local debs=("$BATS_TEST_TMPDIR/$1"/*.deb)
    [ "${#debs[@]}" -eq 1 ]
    [ -f "${debs[0]}" ]
    deb=${debs[0]}
}

# The date of the changelog's latest entry, in date's FORMAT, in UTC.
entry_date() {
    TZ=UTC date "+$1" -d "$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)"
}

# The files, links and folders in the package, one path a line, and their
# modification times as seconds since 1970.
package_paths() { dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||; s|/$||' | grep .; }
package_times() {
    dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time |
        awk '{ print $4 "T" $5 "Z" }' | sort -u | xargs -n 1 date +%s -d
}

@test "cmake --install puts the binary, its page and its documents under the prefix, and nothing else" {
    local prefix=$BATS_TEST_TMPDIR/prefix
    "$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" >/dev/null
    run bash -c "cd '$prefix' && find . -type f | sort"
    [ "$output" = "$(printf '%s\n' ./bin/fan ./share/doc/fan/changelog.gz \
        ./share/doc/fan/copyright ./share/man/man1/fan.1.gz)" ]
    [ -x "$prefix/bin/fan" ]
    "$prefix/bin/fan" | cmp - "$expected"
    # Exactly what gzip -9n makes: no name and no time in the header.
    gzip -9n -c "$SOURCE_DIR/fan.1" | cmp - "$prefix/share/man/man1/fan.1.gz"
    gzip -9n -c "$changelog" | cmp - "$prefix/share/doc/fan/changelog.gz"
}

@test "the man page gives groff no warning and renders every section" {
    run groff -man -ww -z "$SOURCE_DIR/fan.1"
    [ "$status" -eq 0 ]
    [ -z "$output" ] || { echo "$output" >&2; false; }

    run env MANWIDTH=80 man -l "$BUILD_DIR/fan.1.gz"
    [ "$status" -eq 0 ]
    local section
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
        grep -qx "$section" <<<"$output" || { echo "no section $section" >&2; false; }
    done
    grep -qF 'fan: write error' <<<"$output"
}

@test "the changelog, the build, the package and the man page give one version" {
    local version
    version=$(sed -nE '1s/^fan \(([^)]+)\) .*/\1/p' "$changelog")
    [ -n "$version" ]
    build_package pkg
    local -A seen=(
        [build]=$(cache_value CMAKE_PROJECT_VERSION)
        [package]=$(dpkg-deb -f "$deb" Version)
        [man page]=$(sed -nE 's/^\.TH FAN 1 [^ ]+ "fan ([^"]+)".*/\1/p' "$SOURCE_DIR/fan.1")
    )
    local where
    for where in "${!seen[@]}"; do
        [ "${seen[$where]}" = "$version" ] ||
            { echo "$where says '${seen[$where]}', the changelog '$version'" >&2; false; }
    done
}

@test "the man page's date is the changelog's latest entry's" {
    local entry page
    entry=$(entry_date %F)
    page=$(sed -nE 's/^\.TH FAN 1 ([^ ]+) .*/\1/p' "$SOURCE_DIR/fan.1")
    [ "$page" = "$entry" ] || { echo "fan.1 says '$page', the changelog '$entry'" >&2; false; }
}

@test "the Debian package holds the binary, its page, its documents and its override" {
    build_package pkg
    run package_paths
    [ "$output" = "$(printf '%s\n' usr usr/bin usr/bin/fan usr/share usr/share/doc \
        usr/share/doc/fan usr/share/doc/fan/changelog.gz usr/share/doc/fan/copyright \
        usr/share/lintian usr/share/lintian/overrides usr/share/lintian/overrides/fan \
        usr/share/man usr/share/man/man1 usr/share/man/man1/fan.1.gz)" ]

    [ "$(dpkg-deb -f "$deb" Package)" = fan ]
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "$(cache_value FAN_PACKAGE_MAINTAINER)" ]
    # A summary line, then an extended description of its own.
    [ "$(dpkg-deb -f "$deb" Description | sed -n 2p)" != "" ]

    dpkg-deb -x "$deb" root
    root/usr/bin/fan | cmp - "$expected"
    # Stripped, and without the compilers' .comment.
    run readelf -S root/usr/bin/fan
    [ "$status" -eq 0 ]
    [[ $output != *.comment* && $output != *.symtab* ]]
    zcat root/usr/share/doc/fan/changelog.gz | cmp - "$changelog"
    grep -qx 'fan: statically-linked-binary \[usr/bin/fan\]' root/usr/share/lintian/overrides/fan
    [ "$(grep -cv '^#' root/usr/share/lintian/overrides/fan)" -eq 1 ]
}

@test "configure takes a maintainer only as Name <address>" {
    local -a cases=(
        # FAN_PACKAGE_MAINTAINER|taken or "error"
        "Zoë Łukasiewicz <zoe@example.org>|taken"
        "Seán O'Brien <sean@mail.example.ie>|taken"
        "Jean-Luc Picard-Smith <jean-luc.picard+fan@example.org>|taken"
        "J. R. Smith <jrs@example.org>|taken"
        "李小龙 <li@example.cn>|taken"
        "Bob|error"
        "|error"
        "<bob@example.org>|error"
        "Bob bob@example.org|error"
        "Bob <bob>|error"
        "Bob <bob@localhost>|error"
        "Bob <bob@example.org|error"
        "Bob <bob@example.org>, Ann <ann@example.org>|error"
        " Bob <bob@example.org>|error"
        "Bob (fan) <bob@example.org>|error"
        "Bob <bob smith@example.org>|error"
        "Bob <bob@exa_mple.org>|error"
    )
    local row given want tree=$BATS_TEST_TMPDIR/tree
    for row in "${cases[@]}"; do
        IFS='|' read -r given want <<<"$row"
        run "$CMAKE" -S "$SOURCE_DIR" -B "$tree" -DBUILD_TESTING=OFF \
            "-DFAN_PACKAGE_MAINTAINER=$given"
        if [ "$want" = taken ]; then
            [ "$status" -eq 0 ] || { echo "'$given' was refused: $output" >&2; false; }
            grep -qxF "set(CPACK_PACKAGE_CONTACT \"$given\")" "$tree/CPackConfig.cmake"
        else
            [ "$status" -ne 0 ] || { echo "'$given' was taken" >&2; false; }
            run grep -F FAN_PACKAGE_MAINTAINER <<<"$output"
            [ "${#lines[@]}" -eq 1 ]
            [[ $output == *"FAN_PACKAGE_MAINTAINER is '$given': give it as Name <address>,"* ]]
        fi
    done

    # A name taken reaches the package unchanged.
    "$CMAKE" -S "$SOURCE_DIR" -B "$tree" "-DFAN_PACKAGE_MAINTAINER=Zoë O'Brien-Smith <zoe@example.org>" >/dev/null
    "$CMAKE" --build "$tree" >/dev/null
    "$CPACK" -G DEB --config "$tree/CPackConfig.cmake" -B "$BATS_TEST_TMPDIR/pkg" >/dev/null
    package_in pkg
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "Zoë O'Brien-Smith <zoe@example.org>" ]
}

@test "the copyright file is machine-readable and carries LICENSE's terms" {
    build_package pkg
    dpkg-deb -x "$deb" root
    local copyright=root/usr/share/doc/fan/copyright
    [ "$(sed -n 1p "$copyright")" = \
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]
    grep -qx 'Files: \*' "$copyright"
    grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$SOURCE_DIR/LICENSE")" "$copyright"
    # The licence text is one field: no line of it is empty or only blanks,
    # " ." stands for a blank line. Unfolded, it is LICENSE from its terms
    # to its end.
    local text
    text=$(sed -n '/^License: Expat$/,$p' "$copyright" | sed 1d)
    if grep -v '^ [^ ]' <<<"$text"; then false; fi
    diff <(sed 's/^ //; s/^\.$//' <<<"$text") \
        <(sed -n '/^Permission is hereby granted/,$p' "$SOURCE_DIR/LICENSE")
}

@test "the package's folders are 0755 whatever the builder's umask" {
    (umask 077 && build_package pkg)
    package_in pkg
    run bash -c "dpkg-deb --fsys-tarfile '$deb' | tar -tv | awk '/^d/ { print \$1 }' | sort -u"
    [ "$output" = drwxr-xr-x ]
}

@test "the package is the same to the byte whatever the builder's umask" {
    local mask
    for mask in 022 002 077 027 000; do
        (umask "$mask" && build_package "pkg-$mask")
    done
    package_in pkg-022
    # The ar members too carry fixed modes, as dpkg-deb writes them.
    run ar tv "$deb"
    [ "$status" -eq 0 ]
    [ "$(awk '{ print $1 }' <<<"$output" | sort -u)" = rw-r--r-- ]
    for mask in 002 077 027 000; do
        cmp "$deb" "$BATS_TEST_TMPDIR/pkg-$mask"/*.deb
    done
}

@test "the package's times are the changelog's latest entry, unless SOURCE_DATE_EPOCH says otherwise" {
    local entry
    entry=$(entry_date %s)
    # Past 8589934591 (8^11 - 1) tar would hold the latest time it can and
    # say nothing; a malformed value would give the time of the build.
    local -a cases=(
        # SOURCE_DATE_EPOCH|package time, or "error"
        "<unset>|$entry"
        "|$entry"
        "1700000000|1700000000"
        "0|0"
        "007|7"
        "8589934591|8589934591"
        "8589934592|error"
        "99999999999999|error"
        "abc|error"
        "-5|error"
        "+5|error"
        "5.0|error"
        "1e9|error"
        " 5|error"
        "5 |error"
        "1 2|error"
    )
    local row given want n=0 out=$BATS_TEST_TMPDIR/out
    for row in "${cases[@]}"; do
        IFS='|' read -r given want <<<"$row"
        n=$((n + 1))
        if [ "$want" = error ]; then
            run env SOURCE_DATE_EPOCH="$given" "$CPACK" -G DEB \
                --config "$BUILD_DIR/CPackConfig.cmake" -B "$out-$n"
            [ "$status" -ne 0 ] || { echo "SOURCE_DATE_EPOCH='$given' was taken" >&2; false; }
            # One line says what was wrong and what would do.
            run grep -F SOURCE_DATE_EPOCH <<<"$output"
            [ "${#lines[@]}" -eq 1 ]
            [[ $output == *"SOURCE_DATE_EPOCH is '$given': "*"digits only, from 0 to 8589934591;"* ]]
            [ -z "$(find "$out-$n" -name '*.deb' 2>/dev/null)" ]
            continue
        fi
        if [ "$given" = '<unset>' ]; then
            (unset SOURCE_DATE_EPOCH && build_package "pkg-$n")
        else
            (export SOURCE_DATE_EPOCH=$given && build_package "pkg-$n")
        fi
        package_in "pkg-$n"
        run package_times
        [ "$output" = "$want" ] || { echo "SOURCE_DATE_EPOCH='$given': times $output" >&2; false; }
    done

    # Built again a second later, the package is the same to the byte.
    sleep 1
    (unset SOURCE_DATE_EPOCH && build_package pkg-again)
    cmp "$BATS_TEST_TMPDIR"/pkg-1/*.deb "$BATS_TEST_TMPDIR"/pkg-again/*.deb
}

@test "dpkg installs the package into an empty root and purges it without a trace" {
    [ "$(id -u)" -eq 0 ] || skip "dpkg --root needs root"
    build_package pkg
    local root=$BATS_TEST_TMPDIR/root db=$BATS_TEST_TMPDIR/root/var/lib/dpkg
    mkdir -p "$db"/info "$db"/updates "$db"/triggers
    : >"$db/status"

    dpkg --root="$root" -i "$deb" >/dev/null
    "$root/usr/bin/fan" | cmp - "$expected"
    run env MANWIDTH=80 man -l "$root/usr/share/man/man1/fan.1.gz"
    [ "$status" -eq 0 ]
    grep -qx NAME <<<"$output"
    [ "$(dpkg-query --root="$root" -W -f '${Status}' fan)" = "install ok installed" ]

    dpkg --root="$root" -P fan >/dev/null
    run bash -c "cd '$root' && find . -path ./var/lib/dpkg -prune -o -print | sort"
    [ "$output" = "$(printf '%s\n' . ./var ./var/lib)" ]
}
