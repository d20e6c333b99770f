#!/usr/bin/env bats
# fan's build, driven the ways CMake users drive it, on copies of the source
# tree that SOURCE_DIR names, so that no folder of the caller's is touched.
# CMAKE may name cmake.

load sources
load assert

setup() {
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    CMAKE=${CMAKE:-cmake}
    tree=$BATS_TEST_TMPDIR/fan
    why=$(tmpdir_runs) || skip "$why"
    copy_sources "$tree"
    # Each test names the compiler and flags it wants: the caller's would change the release's line.
    unset CXX CXXFLAGS LDFLAGS
}

needs_clang() {
    command -v clang++ >/dev/null || skip "this test needs clang++: sudo apt-get install clang"
}

# How configure's line names a COMPILER (clang++ or g++), by the name it was found as.
named() {
    case $1 in
    clang++) echo "clang++ (Clang $(clang++ -dumpversion))" ;;
    *) echo "$1 (GNU $("$1" -dumpfullversion))" ;;
    esac
}

@test "the README's release command gives the static release over a folder first configured any other way" {
    cd "$tree" || return
    local -a cases=(
        # how build/release was first configured
        "-S . -B build/release"
        "--preset test -B build/release"
    )
    ! command -v ninja >/dev/null || cases+=("-S . -B build/release -G Ninja")
    local row
    for row in "${cases[@]}"; do
        rm -rf build/release
        # shellcheck disable=SC2086 # the row is the words of a command line
        "$CMAKE" $row >/dev/null
        run "$CMAKE" --workflow --preset release --fresh
        [ "$status" -eq 0 ] || { echo "$row: $output" >&2; false; }
        file build/release/fan | grep -qF 'statically linked' ||
            { echo "$row: the release is not static: $(file build/release/fan)" >&2; false; }
    done
}

# clang++'s major version.
clang_major() {
    local version
    version=$(clang++ -dumpversion)
    echo "${version%%.*}"
}

# The packages of clang's version that dpkg does not find installed, of those in the lists named,
# cmake/CxxLibrary.cmake's fan_LIST_packages: libcxx, llvm_runtime. A list it does not set fails.
missing_of() {
    local major list packages package missing=""
    major=$(clang_major)
    for list in "$@"; do
        packages=$(sed -n "s/^set(fan_${list}_packages \(.*\))$/\1/p" "$SOURCE_DIR/cmake/CxxLibrary.cmake")
        [ -n "$packages" ] ||
            { echo "cmake/CxxLibrary.cmake has no line 'set(fan_${list}_packages ...)'" >&2; return 1; }
        for package in $packages; do
            package=${package//-N-/-$major-}
            [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] ||
                missing+=" $package"
        done
    done
    echo "${missing# }"
}

# Whether clang++, with -stdlib=libc++ and the OPTIONs, links a program that writes through libc++'s
# streams, as configure's own check does.
libcxx_links() {
    printf '#include <iostream>\nint main() { std::cout << 1.5 << std::endl; }\n' |
        clang++ -stdlib=libc++ "$@" -x c++ -o "$BATS_TEST_TMPDIR/probe" - 2>/dev/null
}

# Configure's line that names the compiler and the C++ library, configured with the ARGs; a failed
# configure fails, showing its output.
library_line() {
    local out
    out=$("$CMAKE" "$@" 2>&1) || { echo "$out" >&2; return 1; }
    grep -F ', C++ library: ' <<<"$out"
}

@test "configure says truly why the release does not take libc++" {
    needs_clang
    cd "$tree" || return
    command -v dpkg-query >/dev/null || skip "the packages' state needs dpkg-query"
    local missing line clang
    clang=$(named clang++)
    missing=$(missing_of libcxx)
    if [ -n "$missing" ]; then
        # As on a fresh Debian: the release falls back and names the packages, with those of the
        # fastest link where clang tries it, and libc++ asked for by name stops configure.
        [ "$(clang_major)" -le 16 ] || missing=$(missing_of libcxx llvm_runtime)
        line=$(library_line --preset release -B fallback)
        assert_equal "$line" "-- fan: $clang, C++ library: the compiler's default (static); libc++ does not link \
here, and starts faster: on Debian, install $missing"
        # Debian's packages are named only for a build for this machine.
        line=$(library_line --preset release -B cross -DCMAKE_SYSTEM_NAME=Linux)
        assert_equal "$line" "-- fan: $clang, C++ library: the compiler's default (static); libc++ does not link \
here, and starts faster: the link with -stdlib=libc++ -static fails"
        run "$CMAKE" --preset release -B named -DFAN_CXX_LIBRARY=libc++
        assert_failure
        [[ $output == *"FAN_CXX_LIBRARY is libc++, but clang++ cannot build and link a static program with \
it here: on Debian, install $missing"* ]] || { echo "$output" >&2; false; }
        return
    fi
    # With the packages in place, the flags given are what breaks the link: AddressSanitizer's
    # runtime cannot be linked statically. Since trixie, it is a package of its own.
    clang++ -fsanitize=address -x c++ -o "$BATS_TEST_TMPDIR/asan" - <<<'int main() {}' 2>/dev/null ||
        skip "this test needs clang's sanitizer runtime: sudo apt-get install $(missing_of llvm_runtime)"
    line=$(CXXFLAGS=-fsanitize=address library_line --preset release -B asan)
    assert_equal "$line" "-- fan: $clang, C++ library: the compiler's default (static); libc++ does not link \
here, and starts faster: the link with -stdlib=libc++ -static and CMAKE_CXX_FLAGS '-fsanitize=address' fails"
}

@test "a plain configure takes shared libc++ with clang++ where it links, and each library its compiler" {
    needs_clang
    cd "$tree" || return
    local clang gcc libcxx
    clang=$(named clang++)
    gcc=$(named g++)
    libcxx="-- fan: $clang, C++ library: libc++ (shared)"
    libcxx_links || libcxx="-- fan: $clang, C++ library: the compiler's default (shared); libc++ does not link here, \
and starts faster: *"
    local -a cases=(
        # compiler and settings|the line configure must print (a * ends what it begins with), or "error: " and
        # the line it stops with
        "g++|-- fan: $gcc, C++ library: the compiler's default (shared)"
        "clang++|$libcxx"
        "g++ -DFAN_CXX_LIBRARY=libstdc++|-- fan: $gcc, C++ library: libstdc++ (shared)"
        "clang++ -DFAN_CXX_LIBRARY=libstdc++|-- fan: $clang, C++ library: libstdc++ (shared)"
        "g++ -DFAN_CXX_LIBRARY=libc++|error: FAN_CXX_LIBRARY is libc++, which needs clang++ \
(-DCMAKE_CXX_COMPILER=clang++); GNU cannot take it"
        # Off Linux, where nothing measured it, no library is said to start faster. The try-compiles
        # build static libraries, since clang++ links for Linux alone here.
        "clang++ -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY|\
-- fan: $clang, C++ library: the compiler's default (shared)"
    )
    local row compiler settings want line
    for row in "${cases[@]}"; do
        IFS='|' read -r compiler want <<<"$row"
        read -r compiler settings <<<"$compiler"
        rm -rf b
        if [[ $want == error:* ]]; then
            # shellcheck disable=SC2086 # the settings are words
            run "$CMAKE" -S . -B b -DCMAKE_CXX_COMPILER="$compiler" -DBUILD_TESTING=OFF $settings
            [ "$status" -ne 0 ] && [[ $output == *"${want#error: }"* ]] || { echo "$row: $output" >&2; false; }
            continue
        fi
        # shellcheck disable=SC2086 # the settings are words
        line=$(library_line -S . -B b -DCMAKE_CXX_COMPILER="$compiler" -DBUILD_TESTING=OFF $settings)
        # shellcheck disable=SC2053 # the row's pattern
        [[ $line == $want ]] || { echo "$row: $line" >&2; false; }
    done
}

@test "built into another project, fan builds and runs, and keeps its tests and target names to itself" {
    local parent=$BATS_TEST_TMPDIR/parent
    mkdir "$parent"
    # The parent asks for the CMake that fan does, and its own targets take names that a project may well use.
    sed -n '/^cmake_minimum_required(/p' "$tree/CMakeLists.txt" >"$parent/CMakeLists.txt"
    cat >>"$parent/CMakeLists.txt" <<'EOF'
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
    assert_reports "$fan"
    run "$CMAKE" --build "$parent/build" --target fan_record_test
    assert_failure
    cd "$parent/build"
    run ctest -N
    assert_output --partial "Total Tests: 0"
}

@test "the static libc++ release takes compiler-rt and libunwind where they link, and says why not where not" {
    needs_clang
    cd "$tree" || return
    libcxx_links -static ||
        skip "this test needs a static libc++: sudo apt-get install $(missing_of libcxx)"
    local line missing clang
    clang=$(named clang++)
    line=$(library_line --preset release -B auto)
    echo "# $line" >&3
    if libcxx_links -static -rtlib=compiler-rt -unwindlib=libunwind; then
        assert_equal "$line" "-- fan: $clang, C++ library: libc++ (static), compiler-rt and libunwind"
        return
    fi
    # No package is named whose install would leave the link failing: up to clang 16, compiler-rt
    # lacks the long-double helpers that libc++ needs.
    if [ "$(clang_major)" -le 16 ]; then
        assert_equal "$line" "-- fan: $clang, C++ library: libc++ (static), gcc's runtime"
        return
    fi
    [[ $line == "-- fan: $clang, C++ library: libc++ (static), gcc's runtime; compiler-rt and libunwind do not \
link here, and start faster: "* ]] || { echo "$line" >&2; false; }
    missing=$(missing_of llvm_runtime)
    if [ -n "$missing" ]; then
        [[ $line == *": on Debian, install $missing" ]] || { echo "$line" >&2; false; }
    else
        [[ $line == *": the link with -stdlib=libc++ -static -rtlib=compiler-rt -unwindlib=libunwind fails" ]] ||
            { echo "$line" >&2; false; }
    fi
}

@test "the release is a static binary that passes the binary's tests" {
    cd "$tree" || return
    # The presets build with their own generator, whatever CMAKE_GENERATOR says.
    CMAKE_GENERATOR="Ninja Multi-Config" run "$CMAKE" --workflow --preset release
    assert_success
    file build/release/fan | grep -F 'statically linked'
    run env FAN="$tree/build/release/fan" bats "$tree/tests/fan.bats"
    assert_success
    # The preset names binutils' strip: LLVM 14's llvm-strip, which CMake takes with clang++ where Debian's
    # llvm is installed, cannot strip a static binary, and CMake's install goes on without a word.
    "$CMAKE" --install build/release --prefix "$BATS_TEST_TMPDIR/prefix" --strip >/dev/null
    run readelf -S "$BATS_TEST_TMPDIR/prefix/bin/fan"
    refute_output --partial .symtab
    assert_reports "$BATS_TEST_TMPDIR/prefix/bin/fan"
}

# Runs the COMMAND with clang++ gone, as on a machine without it: in a mount namespace of its own, an
# empty file that none may run hides what clang++ names.
without_clang() {
    local clang empty=$BATS_TEST_TMPDIR/no-clang
    clang=$(command -v clang++) || { "$@"; return; }
    : >"$empty"
    # shellcheck disable=SC2016 # the inner shell's code, which takes the paths as arguments
    unshare -r --mount sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$empty" "$clang" "$@"
}

@test "the release takes clang++ where CXX is unset, else CXX's compiler or the one there, and says what is faster" {
    cd "$tree" || return
    unshare -r --mount true 2>/dev/null ||
        skip "hiding clang++ needs a mount namespace of its own, and unshare -r --mount fails here"
    local faster="C++ library: the compiler's default (static); clang++ with libc++ starts faster: "
    local -a cases=(
        # how configure runs|the start of its line
        "CXX=g++|-- fan: $(named g++), $faster"
        "without clang++|-- fan: $(named c++), $faster"
    )
    ! command -v clang++ >/dev/null ||
        cases+=("clang++ there|-- fan: $(named clang++), C++ library: " "CXX=clang++|-- fan: $(named clang++), ")
    local row how want
    for row in "${cases[@]}"; do
        IFS='|' read -r how want <<<"$row"
        local -a run=(env "$how")
        case $how in
        "without clang++") run=(without_clang) ;;
        "clang++ there") run=(env) ;;
        esac
        run "${run[@]}" "$CMAKE" --workflow --preset release --fresh
        [ "$status" -eq 0 ] || { echo "$how: $output" >&2; false; }
        [[ $'\n'$output == *$'\n'"$want"* ]] || { echo "$how: no line that begins '$want': $output" >&2; false; }
        file build/release/fan | grep -qF 'statically linked' ||
            { echo "$how: the release is not static: $(file build/release/fan)" >&2; false; }
        assert_equal "$how: $(build/release/fan | cat -A)" "$how: $(cat -A tests/expected.txt)"
    done
    # With clang++ there, CXX=g++ names the setting that takes it.
    if command -v clang++ >/dev/null; then
        run env CXX=g++ "$CMAKE" --preset release --fresh
        assert_output --partial "${faster}configure with -DCMAKE_CXX_COMPILER=clang++"
    fi
}

@test "configure names on one line the tests it leaves off, or stops under FAN_REQUIRE_TESTS, naming the tool" {
    cd "$tree" || return
    local gtest="fan_record_test and report_test need GoogleTest (install it, or name its prefix in GTest_ROOT)"
    local bats="fan_binary, fan_install and the tests of the tree need bats (install it, or put it on PATH)"
    local -a cases=(
        # what is missing|settings|the line configure must print, or "error: " and the line it must stop with
        "nothing||"
        "GoogleTest|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON|-- fan: tests off: $gtest"
        "bats|-DBATS_EXECUTABLE=|-- fan: tests off: $bats"
        "both|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DBATS_EXECUTABLE=|-- fan: tests off: $gtest; $bats"
        "GoogleTest, required|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DFAN_REQUIRE_TESTS=ON|error: \
FAN_REQUIRE_TESTS is ON, but $gtest"
        "bats, required|-DBATS_EXECUTABLE= -DFAN_REQUIRE_TESTS=ON|error: FAN_REQUIRE_TESTS is ON, but $bats"
        "both, required|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DBATS_EXECUTABLE= -DFAN_REQUIRE_TESTS=ON|error: \
FAN_REQUIRE_TESTS is ON, but $gtest; $bats"
    )
    local row what settings want
    for row in "${cases[@]}"; do
        IFS='|' read -r what settings want <<<"$row"
        rm -rf b
        # shellcheck disable=SC2086 # the settings are words
        run "$CMAKE" -S . -B b $settings
        if [[ $want == error:* ]]; then
            [ "$status" -ne 0 ] || { echo "$what: configure went on" >&2; false; }
            [[ $output == *"${want#error: }"* ]] || { echo "$what: $output" >&2; false; }
            continue
        fi
        [ "$status" -eq 0 ] || { echo "$what: $output" >&2; false; }
        run grep -F 'fan: tests off' <<<"$output"
        [ "$output" = "$want" ] || { echo "$what: $output" >&2; false; }
    done
}

@test "the tests' own configures find GoogleTest where configure found it, however it was told" {
    cd "$tree" || return
    # What this file's configures were given, which would tell them where to look.
    unset GTest_DIR GTest_ROOT GTEST_ROOT CMAKE_PREFIX_PATH
    # A copy of the GoogleTest found here, in a prefix of its own, laid out as in its first.
    local found prefix=$BATS_TEST_TMPDIR/gtest
    "$CMAKE" -S . -B plain >/dev/null
    found=$(sed -n 's/^GTest_DIR:PATH=//p' plain/CMakeCache.txt)
    [[ $found == /*/lib/* ]] || skip "this test copies a GoogleTest found by its package configuration, not '$found'"
    local from=${found%%/lib/*} rel=lib/${found#*/lib/}
    local libdir=${rel%/cmake/*} config=$prefix/$rel
    mkdir -p "$prefix/include" "$prefix/$libdir/cmake"
    # GoogleMock is a package of its own, which may be missing.
    find "$from/include" -maxdepth 1 \( -name gtest -o -name gmock \) -exec cp -a -t "$prefix/include" {} +
    find "$from/$libdir" -maxdepth 1 \( -name 'libgtest*' -o -name 'libgmock*' \) -exec cp -a -t "$prefix/$libdir" {} +
    cp -a "$found" "$prefix/$libdir/cmake/"
    [ -f "$config/GTestConfig.cmake" ] || { find "$prefix" >&2; false; }
    local -a cases=(
        # how configure is told
        "-DGTest_DIR=$config"
        "-DGTest_ROOT=$prefix"
        "-DCMAKE_PREFIX_PATH=$prefix"
        "CMAKE_PREFIX_PATH=$prefix"
    )
    local how env inner
    for how in "${cases[@]}"; do
        rm -rf told inner
        if [[ $how == -D* ]]; then
            "$CMAKE" -S . -B told "$how" >/dev/null
        else
            env "$how" "$CMAKE" -S . -B told >/dev/null
        fi
        # The environment that ctest gives this file's test, and a configure in it, told nothing. A
        # multi-config generator's tests are listed for a configuration.
        env=$(ctest --test-dir told -C Debug -N -V -R '^fan_build$' |
            LC_ALL=C sed -nE 's/^[0-9]+:  (GTest_DIR|GTEST_ROOT)=/\1=/p')
        [ -n "$env" ] || { echo "$how: ctest gives fan_build no GoogleTest" >&2; false; }
        env "$env" "$CMAKE" -S . -B inner >/dev/null
        inner=$(sed -n 's/^GTest_DIR:PATH=//p' inner/CMakeCache.txt)
        [ "$inner" = "$config" ] || { echo "$how: the test's configure found GoogleTest in '$inner'" >&2; false; }
    done
}

@test "a FAN_ setting that is not one of its values stops configure, naming it" {
    cd "$tree" || return
    local -a cases=(
        # setting|the line configure must stop with
        "FAN_STATIC=static|FAN_STATIC is 'static': use ON or OFF"
        "FAN_REQUIRE_TESTS=maybe|FAN_REQUIRE_TESTS is 'maybe': use ON or OFF"
        "FAN_CXX_LIBRARY=gnu|FAN_CXX_LIBRARY is 'gnu': use auto, libc++ or libstdc++"
    )
    local row setting want
    for row in "${cases[@]}"; do
        IFS='|' read -r setting want <<<"$row"
        rm -rf b
        run "$CMAKE" -S . -B b -DBUILD_TESTING=OFF "-D$setting"
        [ "$status" -ne 0 ] || { echo "$setting: configure went on" >&2; false; }
        [[ $output == *"$want"* ]] || { echo "$setting: $output" >&2; false; }
    done
    # Any of CMake's own words for a boolean will do.
    rm -rf b
    run "$CMAKE" -S . -B b -DBUILD_TESTING=OFF -DFAN_STATIC=yes -DFAN_REQUIRE_TESTS=Off
    assert_success
}

@test "a package test without a tag, which no ctest test would run, stops configure, naming it" {
    cd "$tree" || return
    printf '\n@test "an untagged test" {\n    false\n}\n' >>tests/package.bats
    run "$CMAKE" -S . -B b
    [ "$status" -ne 0 ] || { echo "configure went on: $output" >&2; false; }
    assert_output --partial "tests/package.bats has no '# bats test_tags=' line before: @test \"an untagged test\" {"
}

@test "a multi-config generator builds the build type given, by default" {
    command -v ninja >/dev/null || skip "this test needs Ninja: sudo apt-get install ninja-build"
    cd "$tree" || return
    local type
    for type in Release Debug; do
        rm -rf b
        "$CMAKE" -S . -B b -G "Ninja Multi-Config" -DCMAKE_BUILD_TYPE=$type -DBUILD_TESTING=OFF >/dev/null
        "$CMAKE" --build b >/dev/null
        [ -x "b/$type/fan" ] || { echo "$type: the build made '$(find b -name fan -type f)'" >&2; false; }
    done
}

@test "the Windows toolchain file refuses a processor it does not build for" {
    cd "$tree" || return
    run "$CMAKE" -S . -B b --toolchain cmake/mingw-w64.cmake -DCMAKE_SYSTEM_PROCESSOR=i686
    assert_failure
    assert_output --partial "CMAKE_SYSTEM_PROCESSOR is 'i686': this file builds for x86_64 alone"
}

@test "a copy of the tree without debian/ configures, builds and installs" {
    rm -rf "$tree/debian"
    "$CMAKE" -S "$tree" -B "$tree/b" -DBUILD_TESTING=OFF >/dev/null
    # A multi-config generator's build and install each take a configuration of their own by default.
    "$CMAKE" --build "$tree/b" --config Release >/dev/null
    "$CMAKE" --install "$tree/b" --config Release --prefix "$BATS_TEST_TMPDIR/prefix" >/dev/null
    assert_reports "$BATS_TEST_TMPDIR/prefix/bin/fan"
    cmp "$BATS_TEST_TMPDIR/prefix/share/man/man1/fan.1" "$tree/fan.1"
}
