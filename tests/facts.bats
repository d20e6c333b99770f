#!/usr/bin/env bats
# The facts that the tree keeps in more than one file, against their homes: the version, which is
# the build's (VERSION, as configure took it from CMakeLists.txt), the licence, which is LICENSE's,
# the report, which is tests/expected.txt's, the releases, which are .ci/releases', the commands
# and figures that the documents give, and the packages that the tests need, which the tests' needs
# calls and configure name (REQUIRED_PACKAGES, BATS_PACKAGES; BINARY_TESTS names the bats files that
# the package build runs). SOURCE_DIR names the sources. What a Debian upload may change, such as
# the maintainer, is the package's own, and no test here checks it.

load common
load tree

setup() {
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    : "${VERSION:?set VERSION to the version the build took}"
    : "${REQUIRED_PACKAGES:?set REQUIRED_PACKAGES to the packages that configure requires for the tests}"
    : "${BATS_PACKAGES:?set BATS_PACKAGES to the packages of bats and its libraries}"
    : "${BINARY_TESTS:?set BINARY_TESTS to the bats files that the package build runs}"
    : "${RELEASE_COMMAND:?set RELEASE_COMMAND to the command that configure names to build the release}"
    changelog=$SOURCE_DIR/debian/changelog
    # The files' facts are read, compared and sorted as the C locale does: in another, a ratio could read 4,22.
    export LC_ALL=C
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
# file that HOME names for that place gives; shows them all, and fails where one differs.
# Its own names end in _facts, which no caller's array has: a local of a name that a nameref points to would hide
# the caller's array, and compare nothing.
compare_facts() {
    local -n seen_facts=$1 want_facts=$2 home_facts=$3
    local place got_facts="" wanted_facts=""
    ((${#want_facts[@]})) || fail "compare_facts: no fact in '$2'"
    while IFS= read -r place; do
        got_facts+="$place, against ${home_facts[$place]}: '${seen_facts[$place]-(none)}'"$'\n'
        wanted_facts+="$place, against ${home_facts[$place]}: '${want_facts[$place]}'"$'\n'
    done < <(printf '%s\n' "${!want_facts[@]}" | LC_ALL=C sort)
    assert_equal "$got_facts" "$wanted_facts"
}

@test "the changelog and the man page give the build's version, and the man page the release's date" {
    local version date
    { read -r version && read -r date; } < <(release_facts "$changelog")
    [ -n "$version" ] && [ -n "$date" ] ||
        fail "debian/changelog gives no upstream version ('$version') or date of its release ('$date')"
    local suite
    suite=$(sed -nE '1s/^[^ ]+ \([^)]*\) ([^;]+);.*/\1/p' "$changelog")
    [ -n "$suite" ] && [ "$suite" != UNRELEASED ] ||
        fail "debian/changelog's first entry is for '$suite', which is no suite: a release names the one it goes to"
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
    facts=$(release_facts "$changelog") ||
        fail "debian/changelog's first line gives no version MAJOR.MINOR.PATCH: $(sed -n 1p "$changelog")"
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
        assert_equal "$row: $(release_facts "$file" | paste -sd ' ')" "$row: $(paste -sd ' ' <<<"$facts")"
    done
}

@test "debian/copyright is machine-readable and carries LICENSE's terms" {
    local copyright=$SOURCE_DIR/debian/copyright license=$SOURCE_DIR/LICENSE
    assert_equal "$(sed -n 1p "$copyright")" \
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    run cat "$copyright"
    assert_line 'Files: *'
    assert_line "Copyright: $(sed -n 's/^Copyright (c) //p' "$license")"
    # The licence text is one field: no line of it is empty or only blanks,
    # " ." stands for a blank line. Unfolded, it is LICENSE from its terms
    # to its end.
    local text
    text=$(sed -n '/^License: Expat$/,$p' "$copyright" | sed 1d)
    assert_equal "the lines of the licence that are not a field's: $(grep -v '^ [^ ]' <<<"$text")" \
        "the lines of the licence that are not a field's: "
    assert_equal "$(sed 's/^ //; s/^\.$//' <<<"$text")" "$(sed -n '/^Permission is hereby granted/,$p' "$license")"
}

@test "README.md and fan.1 show the report as tests/expected.txt has it" {
    local expected=$SOURCE_DIR/tests/expected.txt
    # README's first code block, and fan.1's first example, whose trailing blank is escaped.
    awk '/^```/ { if (on) exit; on = 1; next } on { print }' "$SOURCE_DIR/README.md" >"$BATS_TEST_TMPDIR/readme"
    awk '/^\.EE$/ { exit } on { print } /^\.EX$/ { on = 1 }' "$SOURCE_DIR/fan.1" | sed 's/\\ / /g' \
        >"$BATS_TEST_TMPDIR/page"
    assert_equal "README.md's report:
$(marked "$BATS_TEST_TMPDIR/readme")" "README.md's report:
$(marked "$expected")"
    assert_equal "fan.1's report:
$(marked "$BATS_TEST_TMPDIR/page")" "fan.1's report:
$(marked "$expected")"
}


# The packages that the needs calls of the FILEs, paths under tests/, name, one a line: with --cross first, those
# of cross-builds, else the others.
needed_packages() {
    # needs [--cross] COMMAND PACKAGE...: the first word is the command, the words after it are packages.
    local script='/^ *needs --cross /d; s/^ *needs ("[^"]*"|[^ ]+) //p' file
    if [ "$1" = --cross ]; then
        script='s/^ *needs --cross ("[^"]*"|[^ ]+) //p'
        shift
    fi
    for file in "$@"; do
        sed -nE "$script" "$SOURCE_DIR/tests/$file"
    done | tr ' ' '\n' | grep -E '^[a-z0-9][a-z0-9+.-]+$' | LC_ALL=C sort -u
}

# The packages of debian/control's Build-Depends, or of debian/tests/control's Depends, one a line, without
# versions or profiles; debhelper-compat is debhelper's.
control_packages() {
    sed -n "/^$1:/,/^[A-Z]/p" "$2" | sed "1s/^$1://; /^[A-Z]/d" | tr ',' '\n' |
        sed -E 's/[(<].*//; s/^ +//; s/ +$//; /^$/d; /^@$/d; s/^debhelper-compat$/debhelper/' | LC_ALL=C sort -u
}

# assert_holds WHAT WHERE LIST...: every package of the LISTs, one a line, is in WHERE, a list of them.
assert_holds() {
    local what=$1 where=$2 missing
    shift 2
    missing=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort -u | LC_ALL=C comm -23 - <(echo "$where") |
        paste -sd ' ')
    assert_equal "what $what lacks: $missing" "what $what lacks: "
}

@test "every package that a test needs is one that README.md, debian/control and debian/tests/control install" {
    local -a files
    mapfile -t files < <(cd "$SOURCE_DIR/tests" && ls -- *.bats)
    local -a binary_files autopkgtest_files
    read -ra binary_files <<<"$BINARY_TESTS"
    mapfile -t autopkgtest_files < <(sed -n 's/^Test-Command: .*bats tests\/\([^ ]*\).*/\1/p' \
        "$SOURCE_DIR/debian/tests/control")
    local all cross binary autopkgtest required bats build_depends
    all=$(needed_packages "${files[@]}" common.bash)
    [ -n "$all" ] || fail "no test names a package in a needs call"
    cross=$(needed_packages --cross "${files[@]}")
    binary=$(needed_packages "${binary_files[@]}")
    autopkgtest=$(needed_packages "${autopkgtest_files[@]}")
    required=$(tr ' ' '\n' <<<"$REQUIRED_PACKAGES")
    bats=$(tr ' ' '\n' <<<"$BATS_PACKAGES")
    build_depends=$(control_packages Build-Depends "$SOURCE_DIR/debian/control")
    assert_holds "README.md under Set-up and Test" "$(readme_packages "$SOURCE_DIR" Set-up Test)" "$all" "$required" \
        "$build_depends"
    assert_holds "README.md under Set-up" "$(readme_packages "$SOURCE_DIR" Set-up)" "$required"
    assert_holds "README.md under Cross-built" "$(readme_packages "$SOURCE_DIR" Cross-built)" "$cross"
    assert_holds "debian/control's Build-Depends" "$build_depends" "$binary" "$required"
    assert_holds "debian/tests/control's Depends" "$(control_packages Depends "$SOURCE_DIR/debian/tests/control")" \
        "$autopkgtest" "$bats"
}

@test "README.md's first screen says what fan is, sets it up, builds, installs and removes it, and names the licence" {
    local screen want
    screen=$(head -n 40 "$SOURCE_DIR/README.md")
    assert_equal "LICENSE begins: $(sed -n 1p "$SOURCE_DIR/LICENSE")" "LICENSE begins: MIT License"
    local -a wants=(
        "\`fan\` models two fans" "## Set-up" "sudo apt-get install --no-install-recommends cmake " "$RELEASE_COMMAND"
        "sudo cmake --install " "sudo rm " "free software under the MIT"
    )
    for want in "${wants[@]}"; do
        [[ $screen == *"$want"* ]] || fail "README.md's first 40 lines hold no '$want'"
    done
}

@test "README.md's release command is the one that configure's advice names" {
    run sed -n '/^## Build/,/^## /p' "$SOURCE_DIR/README.md"
    assert_line "$RELEASE_COMMAND && build/release/fan"
}

@test "README.md and debian/control ask for the CMake that CMakeLists.txt asks for" {
    local minimum readme=$SOURCE_DIR/README.md control=$SOURCE_DIR/debian/control
    minimum=$(sed -nE 's/^cmake_minimum_required\(VERSION ([0-9]+\.[0-9]+)\)$/\1/p' "$SOURCE_DIR/CMakeLists.txt")
    [ -n "$minimum" ] || fail "CMakeLists.txt has no line 'cmake_minimum_required(VERSION MAJOR.MINOR)'"
    # shellcheck disable=SC2034 # compare_facts reads the arrays by name
    local -A seen=(
        [the CMake that README.md asks for]=$(sed -nE 's/.*\(elsewhere: CMake ([0-9.]+) or later.*/\1/p' "$readme")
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

@test "README.md and fan.1 give the report's size and lines as tests/expected.txt has them, with CR LF on Windows" {
    local expected=$SOURCE_DIR/tests/expected.txt page=$SOURCE_DIR/fan.1 bytes lines
    bytes=$(wc -c <"$expected")
    lines=$(wc -l <"$expected")
    local -a words=(none one two three four five six seven eight nine)
    # shellcheck disable=SC2034 # compare_facts reads the arrays by name
    local -A seen=(
        [the size in README.md]=$(sed -nE 's/.*these [a-z]+ lines \(([0-9]+) bytes\).*/\1/p' "$SOURCE_DIR/README.md")
        [the lines in README.md]=$(sed -nE 's/.*these ([a-z]+) lines \([0-9]+ bytes\).*/\1/p' "$SOURCE_DIR/README.md")
        [the size in fan.1]=$(sed -nE 's/.*, ([0-9]+) bytes in all:$/\1/p' "$page")
        [the lines in fan.1]=$(sed -nE 's/^It writes exactly these ([a-z]+) lines, .*/\1/p' "$page")
        [the Windows size in fan.1]=$(sed -nE 's/.*CR LF, as its text streams write it: ([0-9]+) bytes\.$/\1/p' "$page")
    ) want=(
        [the size in README.md]=$bytes
        [the lines in README.md]=${words[$lines]-$lines}
        [the size in fan.1]=$bytes
        [the lines in fan.1]=${words[$lines]-$lines}
        [the Windows size in fan.1]=$((bytes + lines))
    ) home=(
        [the size in README.md]="the size of tests/expected.txt"
        [the lines in README.md]="the lines of tests/expected.txt"
        [the size in fan.1]="the size of tests/expected.txt"
        [the lines in fan.1]="the lines of tests/expected.txt"
        [the Windows size in fan.1]="the size of tests/expected.txt with a CR on each line"
    )
    compare_facts seen want home
}

@test "README.md and bench/README.md name the Debian releases that CI tests" {
    local releases readme bench
    releases=$(ci_releases "$SOURCE_DIR" | paste -sd ' ')
    [ -n "$releases" ] || fail ".ci/releases names no release"
    # README's sentence, as in 12 (bookworm), 13 (trixie) or unstable, and the releases of the benchmark's rows.
    readme=$(sed -n 's/^On Debian \(.*\), the least that builds fan,$/\1/p' "$SOURCE_DIR/README.md" |
        grep -oE '\([a-z]+\)|unstable$' | tr -d '()' | paste -sd ' ')
    bench=$(sed -n 's/^| \([a-z]*\) | release | .*/\1/p' "$SOURCE_DIR/bench/README.md" | awk '!seen[$0]++' |
        paste -sd ' ')
    assert_equal "the releases of README.md: $readme; of bench/README.md's figures: $bench" \
        "the releases of README.md: $releases; of bench/README.md's figures: $releases"
}

@test "bench/README.md's ratios are its counts', and each release's versions give its libc6" {
    local row release counts ratio fan floor
    local -a rows
    # | release | build | C++ library and runtime | instructions: fan / floor | ratio | system calls |
    local table='s/^\| ([a-z]+) \| [a-z]+ \| [^|]* \| ([0-9,]+ \/ [0-9,]+) \| ([0-9.]+) \| .*/\1|\2|\3/p'
    mapfile -t rows < <(sed -nE "$table" "$SOURCE_DIR/bench/README.md")
    ((${#rows[@]})) || fail "bench/README.md has no row of figures"
    for row in "${rows[@]}"; do
        IFS='|' read -r release counts ratio <<<"$row"
        counts=${counts//,/}
        fan=${counts% / *}
        floor=${counts#* / }
        assert_equal "$release, $counts: $ratio" "$release, $counts: $(awk -v a="$fan" -v b="$floor" \
            'BEGIN { printf "%.2f", a / b }')"
        grep -qE "^- ${release}[ :].*libc6 [0-9]" "$SOURCE_DIR/bench/README.md" ||
            fail "bench/README.md's versions give no libc6 for $release"
    done
}

@test "the commands that CONTRIBUTING.md gives work as typed in a tree built with the README's test command" {
    [ -f "$SOURCE_DIR/build/test/CTestTestfile.cmake" ] ||
        skip "CONTRIBUTING.md's commands run in a tree that the README's test command built, and this one is not"
    local -a commands
    mapfile -t commands < <(awk '/^```sh$/ { on = 1; next } /^```$/ { on = 0 } on' "$SOURCE_DIR/CONTRIBUTING.md")
    ((${#commands[@]})) || fail "CONTRIBUTING.md gives no command"
    # In a copy of the presets and of the build's test lists, where ctest writes its log, not in the tree's own,
    # which the running test command is writing.
    local copy=$BATS_TEST_TMPDIR/tree
    mkdir "$copy"
    cp "$SOURCE_DIR/CMakePresets.json" "$copy"
    (cd "$SOURCE_DIR" && find build/test -name CTestTestfile.cmake -exec cp --parents -t "$copy" {} +)
    local command line
    for line in "${commands[@]}"; do
        command=${line%%  #*}
        case $command in
        "ctest "*)
            # Listed, as each would run: at least one test.
            run sh -c "cd \"\$1\" && $command -N" sh "$copy"
            assert_success
            refute_line "Total Tests: 0"
            ;;
        *"bash .ci/run"*) [ -f "$SOURCE_DIR/.ci/run" ] || fail "CONTRIBUTING.md runs .ci/run, which is missing" ;;
        "tests/breaks.sh"*)
            [ -x "$SOURCE_DIR/tests/breaks.sh" ] || fail "CONTRIBUTING.md runs tests/breaks.sh, which is no program"
            ;;
        *) fail "CONTRIBUTING.md gives a command that no test runs: $command" ;;
        esac
    done
}

# job_of JOB: the lines of JOB's case in .ci/job, from its label to its end.
job_of() { sed -n "/^$1) /,/^    ;;\$/p" "$SOURCE_DIR/.ci/job"; }

# What CONTRIBUTING.md says that CI does, and each job's own comment, against what the job runs, and every release's
# chroot: the README's blocks, in its order, then the jobs that follow them.
@test "CI runs what CONTRIBUTING.md and each job's comment say, and each release the README and the jobs after it" {
    local contributing
    contributing=$(paste -sd ' ' "$SOURCE_DIR/CONTRIBUTING.md")
    local -a cases=(
        # who says it|what it says|the job|a command of the job
        "CONTRIBUTING.md|CI runs the breaks|host|run tests/breaks.sh"
        "CONTRIBUTING.md|configure's advice|advice|cached \"\$clone/build/release\" fan_faster_command"
        "CONTRIBUTING.md|the autopkgtest|package|run autopkgtest "
        "CONTRIBUTING.md|Wine|windows|ctest --preset windows -V"
        "CONTRIBUTING.md|foreign architectures|cross|ctest --preset test -L '^package\$' -R cross"
        "host|the test command in Turkish|host|LC_ALL=tr_TR.UTF-8 sh -c 'cmake --build --preset test && ctest --preset"
        "host|sanitize's|host|ctest --preset sanitize"
        "tools|the fastest release's targets|tools|bench/startup.sh build/release/fan"
        "tools|every tool there|tools|cmake --preset test -DFAN_NO_SKIPS=ON"
        "windows|each one required|windows|cmake --preset windows -DFAN_REQUIRE_TESTS=ON -DFAN_NO_SKIPS=ON"
    )
    local row who says job command said does
    for row in "${cases[@]}"; do
        IFS='|' read -r who says job command <<<"$row"
        if [ "$who" = CONTRIBUTING.md ]; then said=$contributing; else said=$(job_of "$who" | head -n 1); fi
        [[ $said == *"$says"* ]] && said=yes || said=no
        does=$(job_of "$job" | grep -cF -- "$command" || true)
        expect "$row: said $said, run $((does > 0 ? 1 : 0))" "$row: said yes, run 1"
    done
    # Each release's chroot runs the README's blocks under every heading, in its order, then the jobs that need them.
    local -a headings words
    mapfile -t headings < <(sed -n 's/^## //p' "$SOURCE_DIR/README.md")
    local chroot='s/.*"readme \([^"]*\)" advice tools *\\ *windows package.*/\1/p'
    read -ra words < <(paste -sd ' ' "$SOURCE_DIR/.ci/run" | sed -n "$chroot") || true
    ((${#words[@]})) || fail ".ci/run starts no chroot with \"readme WORD...\" advice tools windows package"
    local i
    for i in "${!headings[@]}"; do
        [[ ${headings[$i]} == "${words[$i]-(none)}"* ]] ||
            fail "README.md's heading $((i + 1)), '${headings[$i]}', is not the one that CI's readme takes: ${words[*]}"
    done
    assert_equal "the words of CI's readme: ${#words[@]}" "the words of CI's readme: ${#headings[@]}"
    # The host installs what the README's Set-up and Test install.
    grep -qF 'readme_packages . Set-up Test' "$SOURCE_DIR/.ci/run" ||
        fail ".ci/run installs no 'readme_packages . Set-up Test': the host lacks what the README's Test lines install"
}

# kind_of COMMAND: the kind of preset that COMMAND, cmake or ctest with their options, takes.
kind_of() {
    case $1 in
    "cmake --workflow") echo workflow ;;
    "cmake --build") echo build ;;
    cmake) echo configure ;;
    ctest) echo test ;;
    *) fail "kind_of: no command '$1'" ;;
    esac
}

@test "every preset that README.md and CONTRIBUTING.md name is one of CMakePresets.json, of its kind" {
    local cmake=${CMAKE:-cmake} ctest=${CTEST:-ctest} file named command name found
    local preset_commands='(cmake --workflow|cmake --build|cmake|ctest) +--preset +[a-z]+'
    local -A listed=(
        [workflow]=$(cd "$SOURCE_DIR" && "$cmake" --workflow --list-presets)
        [configure]=$(cd "$SOURCE_DIR" && "$cmake" --list-presets=configure)
        [build]=$(cd "$SOURCE_DIR" && "$cmake" --list-presets=build)
        [test]=$(cd "$SOURCE_DIR" && "$ctest" --list-presets)
    )
    for file in README.md CONTRIBUTING.md; do
        named=$(paste -sd ' ' "$SOURCE_DIR/$file" | grep -oE "$preset_commands" | sed -E 's/ +/ /g' | LC_ALL=C sort -u)
        [ -n "$named" ] || fail "$file names no preset"
        while read -r line; do
            command=${line% --preset *}
            name=${line##* }
            found=$(grep -oF "\"$name\"" <<<"${listed[$(kind_of "$command")]}" || true)
            expect "$file: $line: $found" "$file: $line: \"$name\""
        done <<<"$named"
    done
}

@test "every package that README.md installs is one that apt knows" {
    command -v apt-cache >/dev/null || machine_skip "apt-cache is missing: this is no Debian"
    apt-cache show --no-all-versions cmake >/dev/null 2>&1 ||
        machine_skip "apt knows no package: its lists are empty until sudo apt-get update"
    local wanted known
    wanted=$(readme_packages "$SOURCE_DIR" Set-up Test Windows Cross-built | sed 's/:.*//' | LC_ALL=C sort -u)
    # apt-cache policy names each package that it knows on a line of its own, and no other.
    # shellcheck disable=SC2086 # the packages are words
    known=$(apt-cache policy $wanted 2>/dev/null | sed -n 's/^\([^ ].*\):$/\1/p' | LC_ALL=C sort -u)
    assert_equal "the packages of README.md that apt does not know: $(LC_ALL=C comm -23 <(echo "$wanted") \
        <(echo "$known") | paste -sd ' ')" "the packages of README.md that apt does not know: "
}

@test "CONTRIBUTING.md and .ci/run say the same Debian for CI's host" {
    local contributing run
    contributing=$(sed -nE 's/.*# CI, as root on Debian ([0-9]+)$/\1/p' "$SOURCE_DIR/CONTRIBUTING.md")
    run=$(sed -nE 's/^# CI, as root on a fresh Debian ([0-9]+):.*/\1/p' "$SOURCE_DIR/.ci/run")
    [ -n "$run" ] || fail ".ci/run says no '# CI, as root on a fresh Debian N:'"
    assert_equal "CONTRIBUTING.md's CI host: Debian ${contributing:-(none)}" "CONTRIBUTING.md's CI host: Debian $run"
}

@test "the bats tests of the binary that CONTRIBUTING.md names are those that configure gives the package build" {
    local named
    named=$(paste -sd ' ' "$SOURCE_DIR/CONTRIBUTING.md" | sed -nE 's/.*bats tests of the binary +\(([^)]*)\).*/\1/p' |
        tr -d '`,' | tr -s ' ' '\n' | LC_ALL=C sort | paste -sd ' ')
    [ -n "$named" ] || fail "CONTRIBUTING.md names no 'bats tests of the binary (FILE, ...)'"
    assert_equal "the binary's bats files: $named" \
        "the binary's bats files: $(tr ' ' '\n' <<<"$BINARY_TESTS" | LC_ALL=C sort | paste -sd ' ')"
}

@test "what tree.bash reads of a tree fails, naming what it found none of, rather than giving nothing" {
    mkdir -p "$BATS_TEST_TMPDIR/tree/.ci" "$BATS_TEST_TMPDIR/tree/build"
    cd "$BATS_TEST_TMPDIR/tree" || return
    cat >README.md <<'README'
# fan

## Build

```sh
cmake --workflow --preset release
```

## Test

No code.
README
    : >.ci/releases
    printf 'CMAKE_BUILD_TYPE:STRING=Release\n' >build/CMakeCache.txt
    local -a cases=(
        # the call|what it must say on standard error
        "readme_code . Test|./README.md has no sh block under '## Test'"
        "readme_code . Nowhere|./README.md has no sh block under '## Nowhere'"
        "readme_packages . Build|./README.md installs nothing under '## Build'"
        "readme_packages . Build Test|./README.md installs nothing under '## Build'"
        "ci_releases .|./.ci/releases names no release"
        "cached build fan_compiler|build/CMakeCache.txt keeps no fan_compiler, which configure writes"
    )
    local row call want out rc
    for row in "${cases[@]}"; do
        IFS='|' read -r call want <<<"$row"
        rc=0
        # shellcheck disable=SC2086 # the call's words
        out=$($call 2>"$BATS_TEST_TMPDIR/said") || rc=$?
        assert_equal "$call: status $rc, said '$(<"$BATS_TEST_TMPDIR/said")', gave '$out'" \
            "$call: status 2, said '$want', gave ''"
    done
    run readme_code . Build
    assert_output "$(printf '6\tcmake --workflow --preset release')"
}
