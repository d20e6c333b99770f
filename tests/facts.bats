#!/usr/bin/env bats
# The facts that the tree keeps in more than one file, against their homes: the version, which is
# the build's (VERSION, as configure took it from CMakeLists.txt), the licence, which is LICENSE's,
# the report, which is tests/expected.txt's, and the packages that skipping tests name, which
# README.md's install commands give. SOURCE_DIR names the sources. What a Debian upload may
# change, such as the maintainer, is the package's own, and no test here checks it.

setup() {
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    : "${VERSION:?set VERSION to the version the build took}"
    changelog=$SOURCE_DIR/debian/changelog
}

# The release's facts in CHANGELOG, one a line: its upstream version (the
# latest entry's leading MAJOR.MINOR.PATCH, after any epoch), then the
# date (YYYY-MM-DD) of the release's first entry, which later entries of
# the same release (a binNMU, a stable update, a backport) leave alone. Its
# bracket ranges are the C locale's.
release_facts() {
    local entries version
    entries=$(LC_ALL=C awk '/^[a-z0-9][a-z0-9+.-]* \(/ { v = $2; gsub(/[()]/, "", v) }
        /^ -- / { sub(/^ -- /, ""); print v "|" $0 }' "$1")
    version=$(LC_ALL=C sed -nE '1s/^([0-9]+:)?([0-9]+\.[0-9]+\.[0-9]+).*/\2/p' <<<"$entries")
    [ -n "$version" ] || return 1
    local first
    first=$(LC_ALL=C sed -nE "s/^([0-9]+:)?${version//./\\.}([^0-9.][^|]*)?\|//p" <<<"$entries" | tail -n 1)
    echo "$version"
    TZ=UTC date +%F -d "$(sed -E 's/^.*>  //' <<<"$first")"
}

# compare_facts SEEN WANT HOME: the value each place has in the array SEEN against its value in WANT, which the
# file that HOME names for that place gives; shows every difference, and fails if there is one.
compare_facts() {
    local -n seen_=$1 want_=$2 home_=$3
    local place failed=0
    for place in "${!want_[@]}"; do
        [ "${seen_[$place]}" = "${want_[$place]}" ] ||
            { echo "$place is '${seen_[$place]}', ${home_[$place]} '${want_[$place]}'" >&2; failed=1; }
    done
    ((!failed))
}

@test "the changelog and the man page give the build's version, and the man page the release's date" {
    local version date
    { read -r version && read -r date; } < <(release_facts "$changelog")
    [ -n "$version" ] && [ -n "$date" ] ||
        { echo "debian/changelog gives no upstream version ('$version') or date of its release ('$date')" >&2; false; }
    # shellcheck disable=SC2034 # compare_facts reads the arrays by name
    local -A seen=(
        [the upstream version of debian/changelog]=$version
        [the version in the .TH of fan.1]=$(sed -nE 's/^\.TH FAN 1 [^ ]+ "fan ([^"]+)".*/\1/p' "$SOURCE_DIR/fan.1")
        [the date in the .TH of fan.1]=$(sed -nE 's/^\.TH FAN 1 ([^ ]+) .*/\1/p' "$SOURCE_DIR/fan.1")
    )
    local -A want=(
        [the upstream version of debian/changelog]=$VERSION
        [the version in the .TH of fan.1]=$VERSION
        [the date in the .TH of fan.1]=$date
    )
    local -A home=(
        [the upstream version of debian/changelog]="CMakeLists.txt's project VERSION"
        [the version in the .TH of fan.1]="CMakeLists.txt's project VERSION"
        [the date in the .TH of fan.1]="the date of debian/changelog's first entry of $version"
    )
    compare_facts seen want home
}

@test "Debian's later entries of a release keep its version and date" {
    local facts
    facts=$(release_facts "$changelog")
    local -a cases=(
        # version|distribution; options|trailer's maintainer
        "1.0.0+b1|unstable; urgency=low, binary-only=yes|Buildd <buildd@example.org>"
        "1.0.0+deb12u1|bookworm; urgency=medium|Someone Else <else@example.org>"
        "1.0.0~bpo12+1|bookworm-backports; urgency=medium|Back Porter <bp@example.org>"
        "1.0.0+nmu1|unstable; urgency=medium|Someone Else <else@example.org>"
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

@test "README.md and fan.1 show the report as tests/expected.txt has it" {
    local expected=$SOURCE_DIR/tests/expected.txt
    # README's first code block, and fan.1's first example, whose trailing blank is escaped.
    awk '/^```/ { if (on) exit; on = 1; next } on { print }' "$SOURCE_DIR/README.md" | diff - "$expected"
    awk '/^\.EE$/ { exit } on { print } /^\.EX$/ { on = 1 }' "$SOURCE_DIR/fan.1" | sed 's/\\ / /g' | diff - "$expected"
}

@test "README.md's install commands give every package that a skipping test names" {
    local -A readme=()
    local -a words
    local package failed=0
    read -ra words <<<"$(sed -n 's/^sudo apt-get install //p' "$SOURCE_DIR/README.md" | paste -sd ' ')"
    for package in "${words[@]}"; do readme[$package]=1; done
    # The skip lines' commands with the packages they spell out; the libc++ packages that build.bats
    # names are configure's.
    read -ra words <<<"$(LC_ALL=C grep -ohE 'sudo apt-get install [a-z0-9 .+-]*[a-z0-9+]' \
        "$SOURCE_DIR"/tests/*.bats "$SOURCE_DIR/bench/startup.sh" | cut -d ' ' -f 4- | paste -sd ' ')"
    ((${#words[@]})) || { echo "no skip line names 'sudo apt-get install PACKAGE...'" >&2; false; }
    for package in "${words[@]}"; do
        [ -n "${readme[$package]-}" ] || { echo "README.md does not install $package" >&2; failed=1; }
    done
    ((!failed))
}

@test "README.md's first screen says what fan is, sets it up, builds, installs and removes it, and names the licence" {
    local screen failed=0 want
    screen=$(head -n 40 "$SOURCE_DIR/README.md")
    local licence
    licence=$(sed -n 1p "$SOURCE_DIR/LICENSE")
    [ "$licence" = "MIT License" ] || { echo "LICENSE begins '$licence', not README's 'MIT License'" >&2; false; }
    local -a wants=(
        "\`fan\` models two fans" "## Set-up" "sudo apt-get install cmake " "cmake --workflow --preset release"
        "sudo cmake --install " "sudo rm " "free software under the MIT"
    )
    for want in "${wants[@]}"; do
        grep -qF -- "$want" <<<"$screen" || { echo "README.md's first 40 lines hold no '$want'" >&2; failed=1; }
    done
    ((!failed))
}

@test "README.md and debian/control ask for the CMake that CMakeLists.txt asks for" {
    local minimum readme=$SOURCE_DIR/README.md control=$SOURCE_DIR/debian/control
    minimum=$(sed -nE 's/^cmake_minimum_required\(VERSION ([0-9]+\.[0-9]+)\)$/\1/p' "$SOURCE_DIR/CMakeLists.txt")
    [ -n "$minimum" ] || { echo "CMakeLists.txt has no line 'cmake_minimum_required(VERSION MAJOR.MINOR)'" >&2; false; }
    # shellcheck disable=SC2034 # compare_facts reads the arrays by name
    local -A seen=(
        [the CMake that README.md asks for]=$(sed -nE 's/.*fan needs CMake ([0-9.]+) or later.*/\1/p' "$readme")
        [the CMake that debian/control asks for]=$(sed -nE 's/^ cmake \(>= ([0-9.]+)\),$/\1/p' "$control")
    ) want=(
        [the CMake that README.md asks for]=$minimum
        [the CMake that debian/control asks for]=$minimum
    ) home=(
        [the CMake that README.md asks for]="CMakeLists.txt's cmake_minimum_required"
        [the CMake that debian/control asks for]="CMakeLists.txt's cmake_minimum_required"
    )
    compare_facts seen want home
}

@test "README.md and fan.1 give the report's size as tests/expected.txt has it, with CR LF on Windows" {
    local expected=$SOURCE_DIR/tests/expected.txt page=$SOURCE_DIR/fan.1 bytes lines
    bytes=$(wc -c <"$expected")
    lines=$(wc -l <"$expected")
    # shellcheck disable=SC2034 # compare_facts reads the arrays by name
    local -A seen=(
        [the size in README.md]=$(sed -nE 's/.*these two lines \(([0-9]+) bytes\).*/\1/p' "$SOURCE_DIR/README.md")
        [the size in fan.1]=$(sed -nE 's/.*, ([0-9]+) bytes in all:$/\1/p' "$page")
        [the Windows size in fan.1]=$(sed -nE 's/.*CR LF, as its text streams write it: ([0-9]+) bytes\.$/\1/p' "$page")
    ) want=(
        [the size in README.md]=$bytes
        [the size in fan.1]=$bytes
        [the Windows size in fan.1]=$((bytes + lines))
    ) home=(
        [the size in README.md]="the size of tests/expected.txt"
        [the size in fan.1]="the size of tests/expected.txt"
        [the Windows size in fan.1]="the size of tests/expected.txt with a CR on each line"
    )
    compare_facts seen want home
}
