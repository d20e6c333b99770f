#!/usr/bin/env bats
# fan's build, driven the ways CMake users drive it, on copies of the source
# tree that SOURCE_DIR names, so that no folder of the caller's is touched.
# CMAKE may name cmake.

load sources

setup() {
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    CMAKE=${CMAKE:-cmake}
    tree=$BATS_TEST_TMPDIR/fan
    # CMake 3.25 finds the library architecture in g++'s verbose output, and
    # loses it when the paths of g++'s temporary files hold an apostrophe;
    # then it finds no GTest. The configures here are not about TMPDIR.
    export TMPDIR=/tmp
    copy_sources "$tree"
}

# The release preset builds with clang++, which a machine may not have.
needs_clang() {
    command -v clang++ >/dev/null || skip "the release preset needs clang++: apt-get install clang"
}

# Configures and builds a first time in FOLDER of the copy, the way the
# caller names; then runs the release workflow there, or the release preset
# with -B FOLDER.
reuse() {
    local first=$1 folder=$2
    cd "$tree" || return
    case $first in
    plain) "$CMAKE" -S . -B "$folder" >/dev/null ;;
    test-preset) "$CMAKE" --preset test -B "$folder" >/dev/null ;;
    esac
    case $folder in
    build/release) run "$CMAKE" --workflow --preset release ;;
    *) run "$CMAKE" --preset release -B "$folder" ;;
    esac
}

@test "a folder first configured another way never quietly gives a release that is not static" {
    needs_clang
    local -a cases=(
        # how the folder was first configured|the folder
        "plain|build/release"
        "test-preset|other"
    )
    local row first folder
    for row in "${cases[@]}"; do
        IFS='|' read -r first folder <<<"$row"
        reuse "$first" "$folder"
        if [ "$status" -eq 0 ]; then
            # The same compiler both times (CXX=clang++, say): a release it is.
            "$CMAKE" --build "$tree/$folder" >/dev/null
            file "$tree/$folder/fan" | grep -qF 'statically linked' ||
                { echo "$row: the run ended in a binary that is not static" >&2; false; }
            continue
        fi
        # The refusal is fan's, for another compiler, or CMake's own, for
        # another generator (CMAKE_GENERATOR=Ninja, say).
        run grep -F -e 'remove that folder, or use another' -e 'Does not match the generator used previously' \
            <<<"$output"
        [ "${#lines[@]}" -ge 1 ] || { echo "$row: $output" >&2; false; }
        if [[ $output == *'remove that folder'* ]]; then
            [ "${#lines[@]}" -eq 1 ] || { echo "$row: $output" >&2; false; }
            [[ $output == *" $tree/$folder was configured with "* ]]
        fi
        [ ! -e "$tree/$folder/fan" ] || { echo "$row: refused, yet a fan was built" >&2; false; }
    done
}

# The packages of clang's version that dpkg does not find installed, of those named.
missing_of() {
    local major package
    major=$(clang++ -dumpversion)
    major=${major%%.*}
    for package in "$@"; do
        package=${package//N/$major}
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] || echo "$package"
    done | paste -sd ' '
}

@test "configure says truly why the release does not take libc++" {
    needs_clang
    cd "$tree" || return
    command -v dpkg-query >/dev/null || skip "the packages' state needs dpkg-query"
    local missing
    missing=$(missing_of libc++-N-dev libc++abi-N-dev)
    if [ -n "$missing" ]; then
        # As on a fresh Debian: the release falls back and names the packages, and libc++ asked for
        # by name stops configure.
        run "$CMAKE" --preset release -B fallback
        [ "$status" -eq 0 ] || { echo "$output" >&2; false; }
        run grep -F 'fan: C++ library:' <<<"$output"
        [ "$output" = "-- fan: C++ library: libstdc++ (static); libc++ does not link here, and starts faster: \
on Debian, install $missing" ] || { echo "$output" >&2; false; }
        run "$CMAKE" --preset release -B named -DFAN_CXX_LIBRARY=libc++
        [ "$status" -ne 0 ]
        [[ $output == *"FAN_CXX_LIBRARY is libc++, but clang++ cannot build and link a static program with \
it here: on Debian, install $missing"* ]] || { echo "$output" >&2; false; }
        return
    fi
    # With the packages in place, the flags given are what breaks the link: AddressSanitizer's
    # runtime cannot be linked statically. Since trixie, it is a package of its own.
    clang++ -fsanitize=address -x c++ -o "$BATS_TEST_TMPDIR/asan" - <<<'int main() {}' 2>/dev/null ||
        skip "this test needs clang's sanitizer runtime: apt-get install $(missing_of libclang-rt-N-dev)"
    CXXFLAGS=-fsanitize=address run "$CMAKE" --preset release -B asan
    [ "$status" -eq 0 ]
    run grep -F 'fan: C++ library:' <<<"$output"
    [[ $output == *"libstdc++ (static); libc++ does not link here, and starts faster: libc++'s packages are \
installed, but with the flags given"*'-fsanitize=address'*'static link fails: '?* && $output != *'install lib'* ]] ||
        { echo "$output" >&2; false; }
}

@test "built into another project, fan builds and runs, and keeps its tests and target names to itself" {
    local parent=$BATS_TEST_TMPDIR/parent
    mkdir "$parent"
    # The parent's own targets take names that a project may well use.
    cat >"$parent/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES CXX)
include(CTest)
add_subdirectory("${FAN_SOURCE_DIR}" fan)
add_custom_target(changelog)
add_custom_target(manpage)
add_custom_target(report_test)
EOF
    "$CMAKE" -S "$parent" -B "$parent/build" -DFAN_SOURCE_DIR="$tree" >/dev/null
    "$CMAKE" --build "$parent/build" >/dev/null
    # A multi-config generator (CMAKE_GENERATOR="Ninja Multi-Config") puts
    # the binary in a folder of its configuration.
    local fan
    fan=$(find "$parent/build/fan" -name fan -type f -perm -u+x)
    [ "$(wc -l <<<"$fan")" -eq 1 ] && [ -n "$fan" ] || { echo "binaries: $fan" >&2; false; }
    "$fan" | cmp - "$tree/tests/expected.txt"
    run "$CMAKE" --build "$parent/build" --target fan_record_test
    [ "$status" -ne 0 ]
    cd "$parent/build"
    run ctest -N
    [[ $output == *"Total Tests: 0"* ]] || { echo "$output" >&2; false; }
}

@test "configure takes the release from any Debian version of it, and names an entry it cannot read" {
    local -a cases=(
        # the latest entry's version|the version configure takes, or "error"
        "1.0.0|1.0.0"
        "1.0.0+b1|1.0.0"
        "1.0.0+deb12u1|1.0.0"
        "1.0.0~bpo12+1|1.0.0"
        "2:1.2.3|1.2.3"
        "10.20.30-1|10.20.30"
        "1.0|error"
        "1.0.x|error"
        "v1.0.0|error"
    )
    local row given want top
    for row in "${cases[@]}"; do
        IFS='|' read -r given want <<<"$row"
        top="fan ($given) unstable; urgency=medium"
        { printf '%s\n\n  * Later.\n\n -- A <a@example.org>  Fri, 01 Jan 2100 00:00:00 +0000\n\n' "$top"
            cat "$SOURCE_DIR/debian/changelog"; } >"$tree/debian/changelog"
        rm -rf "$tree/b"
        run "$CMAKE" -S "$tree" -B "$tree/b" -DBUILD_TESTING=OFF
        if [ "$want" = error ]; then
            [ "$status" -ne 0 ] || { echo "$row: configure took it" >&2; false; }
            run grep -F "debian/changelog's latest entry, '$top', does not begin" <<<"$output"
            [ "${#lines[@]}" -eq 1 ] || { echo "$row: $output" >&2; false; }
            [[ $output == *"'fan (MAJOR.MINOR.PATCH...)'"* ]]
        else
            [ "$status" -eq 0 ] || { echo "$row: $output" >&2; false; }
            grep -qx "CMAKE_PROJECT_VERSION:STATIC=$want" "$tree/b/CMakeCache.txt" ||
                { echo "$row: $(grep PROJECT_VERSION: "$tree/b/CMakeCache.txt")" >&2; false; }
        fi
    done
}

@test "the static libc++ release takes compiler-rt and libunwind where they link, and says why not where not" {
    needs_clang
    cd "$tree" || return
    local probe=$BATS_TEST_TMPDIR/probe.cpp
    printf '#include <iostream>\nint main() { std::cout << 1.5 << std::endl; }\n' >"$probe"
    clang++ -static -stdlib=libc++ -o "$BATS_TEST_TMPDIR/probe" "$probe" 2>/dev/null ||
        skip "this test needs a static libc++: apt-get install $(missing_of libc++-N-dev libc++abi-N-dev)"
    run "$CMAKE" --preset release -B auto
    [ "$status" -eq 0 ] || { echo "$output" >&2; false; }
    run grep -F 'fan: C++ library:' <<<"$output"
    local line=$output missing
    echo "# $line" >&3
    if clang++ -static -stdlib=libc++ -rtlib=compiler-rt -unwindlib=libunwind -o "$BATS_TEST_TMPDIR/probe" \
        "$probe" 2>/dev/null; then
        [ "$line" = "-- fan: C++ library: libc++ (static), compiler-rt and libunwind" ] || { echo "$line" >&2; false; }
        return
    fi
    [[ $line == "-- fan: C++ library: libc++ (static), gcc's runtime; compiler-rt and libunwind do not link \
here, and start faster: "* ]] || { echo "$line" >&2; false; }
    missing=$(missing_of libclang-rt-N-dev libunwind-N-dev)
    if [ -n "$missing" ]; then
        [[ $line == *": on Debian, install $missing" ]] || { echo "$line" >&2; false; }
    else
        [[ $line == *": the link fails: "?* && $line != *install* ]] ||
            { echo "$line" >&2; false; }
    fi
}

@test "the release is a static binary that passes the binary's tests and, with libc++, meets its start-up targets" {
    needs_clang
    cd "$tree" || return
    # The presets build with their own generator, whatever CMAKE_GENERATOR says.
    CMAKE_GENERATOR="Ninja Multi-Config" run "$CMAKE" --workflow --preset release
    [ "$status" -eq 0 ] || { echo "$output" >&2; false; }
    local line
    line=$(grep -F 'fan: C++ library:' <<<"$output")
    file build/release/fan | grep -F 'statically linked'
    run env FAN="$tree/build/release/fan" bats "$tree/tests/fan.bats"
    [ "$status" -eq 0 ] || { echo "$output" >&2; false; }
    # Static libstdc++ builds its whole locale at start-up, and misses them by design.
    [[ $line == *'libc++ (static)'* ]] || skip "the release links libstdc++: $line"
    local tool
    for tool in valgrind strace /usr/bin/time; do
        command -v "$tool" >/dev/null || skip "the benchmark needs $tool: apt-get install valgrind strace time"
    done
    run bench/startup.sh build/release/fan
    [ "$status" -eq 0 ] || { echo "$output" >&2; false; }
}
