#!/usr/bin/env bats
# fan's build, driven the ways CMake users drive it, on copies of the source
# tree that SOURCE_DIR names, so that no folder of the caller's is touched.
# CMAKE may name cmake.

load sources
load common

setup() {
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    CMAKE=${CMAKE:-cmake}
    tree=$BATS_TEST_TMPDIR/fan
    why=$(tmpdir_runs) || skip "$why"
    # What a compiler leaves in TMPDIR where an interrupt stops it goes with the test's folder.
    export TMPDIR=$BATS_TEST_TMPDIR
    copy_sources "$tree"
    # Each test names the compiler and flags it wants: the caller's would change the release's line.
    unset CXX CXXFLAGS LDFLAGS
}

# How configure names a COMPILER (clang++, g++ or c++), by the name it was found as.
named() {
    case $1 in
    clang++) echo "clang++ (Clang $(clang++ -dumpversion))" ;;
    g++ | c++) echo "$1 (GNU $("$1" -dumpfullversion))" ;;
    *) fail "named: no compiler '$1'" ;;
    esac
}

# Of the PACKAGEs, those that dpkg does not find installed.
missing() {
    local package
    for package in "$@"; do
        [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] || echo "$package"
    done | paste -sd ' '
}

# Whether clang++, with -stdlib=libc++ and the OPTIONs, links a program that writes through libc++'s
# streams, as configure's own check does.
libcxx_links() {
    printf '#include <iostream>\nint main() { std::cout << 1.5 << std::endl; }\n' |
        clang++ -stdlib=libc++ "$@" -x c++ -o "$BATS_TEST_TMPDIR/probe" - 2>/dev/null
}

# The packages of libc++ and of LLVM's runtime that configure, in the build in DIR, says the release takes or
# would take, as it keeps them for the tests, one a line.
clang_packages() {
    local packages
    packages=$(cached "$1" fan_clang_packages) || fail "configure in $1 kept no packages of libc++"
    [ -n "$packages" ] || fail "configure in $1 names no package of libc++"
    tr ';' '\n' <<<"$packages"
}

# The line configure prints on the compiler and the C++ library, as the entries in DIR's cache make it.
line_of() {
    local line command
    line="-- fan: $(cached "$1" fan_compiler), C++ library: $(cached "$1" fan_cxx_library) ($2), runtime: \
$(cached "$1" fan_runtime)"
    command=$(cached "$1" fan_faster_command)
    echo "$line${3:+; $3}${command:+; faster: $command}"
}

# Configures the build in DIR with the ARGs, a failed configure failing, showing its output, and asserts that
# its line on the compiler and the C++ library says what its cache entries hold, with WHY, if not empty, why
# nothing faster was taken. LINKAGE is static or shared.
configure_says() {
    local dir=$1 linkage=$2 why=$3 out
    shift 3
    out=$("$CMAKE" -B "$dir" "$@" 2>&1) || fail "configure with $* failed: $out"
    local said
    said=$(grep -F -- '-- fan: ' <<<"$out" | grep -vF 'tests off')
    assert_equal "$*: $said" "$*: $(line_of "$dir" "$linkage" "$why")"
}

@test "the README's release command gives the static release over a folder first configured any other way" {
    needs file file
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
        assert_equal "$row: status $status" "$row: status 0"
        assert_regex "$row: $(file build/release/fan)" 'statically linked'
    done
}

@test "the release's line and cache entries say truly why it does not take libc++, and what would" {
    needs clang++ clang
    cd "$tree" || return
    local missing clang
    clang=$(named clang++)
    if libcxx_links -static; then
        # With the packages in place, the flags given are what breaks the link, and nothing would mend it.
        CXXFLAGS=-nostdlib++ configure_says flags static \
            "the link with -stdlib=libc++ -static and CMAKE_CXX_FLAGS '-nostdlib++' fails" --preset release
        assert_equal "$(cached flags fan_cxx_library), $(cached flags fan_faster_command)" "the compiler's own, "
        return
    fi
    # As on a fresh Debian: the release falls back, and names in one install the packages of libc++ and,
    # where clang tries it, of the fastest link.
    needs_dpkg "naming the missing packages"
    configure_says fallback static "" --preset release
    local -a packages
    mapfile -t packages < <(clang_packages fallback)
    missing=$(missing "${packages[@]}")
    [ -n "$missing" ] || fail "libc++ does not link, but its packages are installed: ${packages[*]}"
    assert_equal "$(cached fallback fan_cxx_library)" "the compiler's own"
    assert_equal "$(cached fallback fan_faster_packages)" "$missing"
    assert_equal "$(cached fallback fan_faster_command)" \
        "sudo apt-get install --no-install-recommends $missing && cmake --workflow --preset release --fresh"
    # libc++ asked for by name stops configure, saying why.
    run "$CMAKE" --preset release -B named -DFAN_CXX_LIBRARY=libc++
    assert_failure
    assert_output --partial "FAN_CXX_LIBRARY is libc++, but clang++ cannot build and link a static program with \
it here: the link with -stdlib=libc++ -static fails"
}

@test "a configure that asks nothing of the C++ library takes the compiler's own, looking at nothing installed" {
    cd "$tree" || return
    local -a compilers=(g++)
    ! command -v clang++ >/dev/null || compilers+=(clang++)
    local compiler trace
    for compiler in "${compilers[@]}"; do
        rm -rf b
        configure_says b shared "" -S . -DCMAKE_CXX_COMPILER="$compiler" -DBUILD_TESTING=OFF \
            --trace-expand --trace-redirect=trace --trace-source="$tree/cmake/CxxLibrary.cmake"
        assert_equal "$compiler: $(cached b fan_cxx_library), $(cached b fan_runtime), $(cached b fan_faster_command)" \
            "$compiler: the compiler's own, the compiler's own, "
        trace=$(grep -E 'try_compile|execute_process|find_program' trace || true)
        assert_equal "$compiler: what configure ran: $trace" "$compiler: what configure ran: "
    done
}

@test "where apt names no clang, g++'s release says that clang++ with libc++ is faster, with no command" {
    cd "$tree" || return
    local fake=$BATS_TEST_TMPDIR/bin
    mkdir "$fake"
    printf '#!/bin/sh\nexit 100\n' >"$fake/apt-cache"
    chmod +x "$fake/apt-cache"
    PATH=$fake:$PATH configure_says b static "clang++ with libc++ starts faster, and apt names no clang to install" \
        --preset release -DCMAKE_CXX_COMPILER=g++
    assert_equal "$(cached b fan_faster_packages), $(cached b fan_faster_command)" ", "
}

@test "each C++ library that configure is told to take is its compiler's, or configure stops" {
    needs clang++ clang
    cd "$tree" || return
    local clang gcc libcxx="libc++ (shared), runtime: the compiler's own"
    clang=$(named clang++)
    gcc=$(named g++)
    libcxx_links || libcxx="error: FAN_CXX_LIBRARY is libc++, but clang++ cannot build and link a shared program"
    local -a cases=(
        # compiler and settings|the start of the line configure must print after "-- fan: " and the compiler,
        # or "error: " and the line it stops with
        "g++ -DFAN_CXX_LIBRARY=libstdc++|$gcc, C++ library: libstdc++ (shared), runtime: the compiler's own"
        "clang++ -DFAN_CXX_LIBRARY=libstdc++|$clang, C++ library: libstdc++ (shared), runtime: the compiler's own"
        "clang++ -DFAN_CXX_LIBRARY=libc++|$clang, C++ library: $libcxx"
        "g++ -DFAN_CXX_LIBRARY=libc++|error: FAN_CXX_LIBRARY is libc++, which needs clang++ (CXX=clang++); GNU \
cannot take it"
        # Off Linux, where nothing was measured, nothing is said to start faster. The try-compiles
        # build static libraries, since clang++ links for Linux alone here.
        "clang++ -DFAN_CXX_LIBRARY=fastest -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY|\
$clang, C++ library: the compiler's own (shared), runtime: the compiler's own"
    )
    local row compiler settings want
    for row in "${cases[@]}"; do
        IFS='|' read -r compiler want <<<"$row"
        read -r compiler settings <<<"$compiler"
        want=${want/#"$clang, C++ library: error: "/error: }
        rm -rf b
        # shellcheck disable=SC2086 # the settings are words
        run "$CMAKE" -S . -B b -DCMAKE_CXX_COMPILER="$compiler" -DBUILD_TESTING=OFF $settings
        if [[ $want == error:* ]]; then
            assert_equal "$row: status $((status != 0 ? 1 : 0))" "$row: status 1"
            assert_output --partial "${want#error: }"
            continue
        fi
        assert_equal "$row: status $status" "$row: status 0"
        assert_line "-- fan: $want"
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
    assert_equal "the binaries: $fan" "the binaries: $(grep -x '.*/fan' <<<"$fan" | head -n 1)"
    assert_writes_report "$fan"
    run "$CMAKE" --build "$parent/build" --target fan_record_test
    assert_failure
    cd "$parent/build"
    run ctest -N
    assert_output --partial "Total Tests: 0"
}

@test "the release takes compiler-rt and libunwind where they link with libc++, and says in one install what would" {
    needs clang++ clang
    cd "$tree" || return
    local -a runtime
    configure_says auto static "" --preset release
    mapfile -t runtime < <(clang_packages auto | grep -v '^libc++')
    echo "# $(cached auto fan_compiler), $(cached auto fan_cxx_library), $(cached auto fan_runtime)" >&3
    if ! libcxx_links -static; then
        # Without libc++, the one install names the runtime's missing packages too.
        needs_dpkg "naming the missing packages"
        local package
        for package in $(missing "${runtime[@]}"); do
            [[ " $(cached auto fan_faster_packages) " == *" $package "* ]] ||
                fail "the one install, '$(cached auto fan_faster_packages)', leaves out $package"
        done
        return
    fi
    assert_equal "$(cached auto fan_cxx_library)" libc++
    if ((${#runtime[@]} == 0)); then
        # No package is named whose install would leave the link failing.
        assert_equal "$(cached auto fan_runtime), $(cached auto fan_faster_command)" "the compiler's own, "
    elif libcxx_links -static -rtlib=compiler-rt -unwindlib=libunwind; then
        assert_equal "$(cached auto fan_runtime), $(cached auto fan_faster_command)" "compiler-rt and libunwind, "
    else
        needs_dpkg "naming the missing packages"
        assert_equal "$(cached auto fan_runtime)" "the compiler's own"
        assert_equal "$(cached auto fan_faster_packages)" "$(missing "${runtime[@]}")"
    fi
}

@test "the release is a static binary that passes the binary's tests" {
    needs file file
    cd "$tree" || return
    # The presets build with their own generator, whatever CMAKE_GENERATOR says.
    CMAKE_GENERATOR="Ninja Multi-Config" run "$CMAKE" --workflow --preset release
    assert_success
    run file build/release/fan
    assert_output --partial 'statically linked'
    run env FAN="$tree/build/release/fan" bats "$tree/tests/fan.bats"
    assert_success
    # The release names binutils' strip: LLVM 14's llvm-strip, which CMake takes with clang++ where Debian's
    # llvm is installed, cannot strip a static binary, and CMake's install goes on without a word.
    "$CMAKE" --install build/release --prefix "$BATS_TEST_TMPDIR/prefix" --strip >/dev/null
    run readelf -S "$BATS_TEST_TMPDIR/prefix/bin/fan"
    refute_output --partial .symtab
    assert_writes_report "$BATS_TEST_TMPDIR/prefix/bin/fan"
}

@test "the release is hardened: a stack that is not executable, relocations read-only, main with a canary and CET" {
    needs objdump binutils
    [ "$(uname -m)" = x86_64 ] || machine_skip "the canary and CET are read from x86-64's instructions alone"
    cd "$tree" || return
    "$CMAKE" --workflow --preset release >/dev/null
    local fan=build/release/fan got
    # readelf's segments, and main as objdump disassembles it: its first instruction and its reads of the canary.
    got=$(LC_ALL=C readelf -lW "$fan" |
        awk '$1 == "GNU_STACK" { print "stack " $7 } $1 == "GNU_RELRO" { print "relro" }'
        LC_ALL=C objdump -d --no-show-raw-insn --disassemble=main "$fan" |
            awk '/^ +[0-9a-f]+:/ && !seen++ { print "main begins " $2 } /%fs:0x28/ && !canary++ { print "canary" }')
    assert_equal "the release's hardening: $(paste -sd ',' <<<"$got")" \
        "the release's hardening: stack RW,relro,main begins endbr64,canary"
    # _FORTIFY_SOURCE and the C++ library's checks leave nothing that fan's code shows: read how make compiled it.
    local flags=build/release/CMakeFiles/fan.dir/flags.make want="-D_GLIBCXX_ASSERTIONS"
    [ "$(cached build/release fan_cxx_library)" != libc++ ] || want+=" -D_LIBCPP_"
    got=$(grep -oE -- '-D_FORTIFY_SOURCE=[0-9]|-D_GLIBCXX_ASSERTIONS|-D_LIBCPP_' "$flags" | LC_ALL=C sort -u |
        paste -sd ' ')
    assert_equal "how make compiles main.cpp: $got" "how make compiles main.cpp: -D_FORTIFY_SOURCE=3 $want"
}

# Runs the COMMAND with clang++ gone, as on a machine without it: in a mount namespace of its own, an
# empty file that none may run hides what clang++ names.
# How make compiles and links fan in the folder BUILD: the options of the flags and the link line that CMake wrote.
made_with() {
    cat "$1/CMakeFiles/fan.dir/flags.make" "$1/CMakeFiles/fan.dir/link.txt"
}

@test "the presets build C++17, the tests' with warnings as errors, the release without unused sections" {
    cd "$tree" || return
    "$CMAKE" --preset test -G "Unix Makefiles" >/dev/null
    "$CMAKE" --preset release >/dev/null
    local -a cases=(
        # the build|an option that its make must pass
        "build/test|-std=c++17"
        "build/test|-Werror"
        "build/release|-std=c++17"
        "build/release|--gc-sections"
    )
    local row build option
    for row in "${cases[@]}"; do
        IFS='|' read -r build option <<<"$row"
        expect "$build passes $option: $(made_with "$build" | grep -oF -- "$option" | head -n 1)" \
            "$build passes $option: $option"
    done
    # A filter that names no test fails, rather than passing nothing.
    run ctest --preset test -R '^no test is named so$'
    expect "ctest --preset test with a filter that matches nothing: status $((status != 0 ? 1 : 0))
${output}" "ctest --preset test with a filter that matches nothing: status 1
${output}"
}

without_clang() {
    local clang empty=$BATS_TEST_TMPDIR/no-clang
    clang=$(command -v clang++) || { "$@"; return; }
    : >"$empty"
    # shellcheck disable=SC2016 # the inner shell's code, which takes the paths as arguments
    unshare -r --mount sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$empty" "$clang" "$@"
}

# assert_release_by HOW COMPILER COMMAND...: the README's release command, run with the COMMAND in front, builds
# with the COMPILER a static release that writes the report; where the compiler is not clang++, configure names a
# command that would make the release faster.
assert_release_by() {
    local how=$1 compiler=$2 command rc=0
    shift 2
    needs file file
    "$@" "$CMAKE" --workflow --preset release --fresh >"$BATS_TEST_TMPDIR/release" 2>&1 || rc=$?
    assert_equal "$how: status $rc, $(tail -n 5 "$BATS_TEST_TMPDIR/release")" "$how: status 0, \
$(tail -n 5 "$BATS_TEST_TMPDIR/release")"
    assert_equal "$how: $(cached build/release fan_compiler)" "$how: $(named "$compiler")"
    command=$(cached build/release fan_faster_command)
    if [ "$compiler" != clang++ ]; then
        [[ $command == *"CXX=clang++ cmake --workflow --preset release --fresh" ]] ||
            fail "$how: configure names no faster command, but '$command'"
    fi
    assert_regex "$how: $(file build/release/fan)" 'statically linked'
    assert_equal "$how: $(build/release/fan | cat -A)" "$how: $(cat -A tests/expected.txt)"
}

@test "the release takes clang++ where CXX is unset, else CXX's compiler, and says what is faster" {
    cd "$tree" || return
    assert_release_by CXX=g++ g++ env CXX=g++
    command -v clang++ >/dev/null || return 0
    assert_release_by "clang++ there" clang++ env
    assert_release_by CXX=clang++ clang++ env CXX=clang++
}

@test "without clang++, the release takes CMake's default compiler, and names the clang that would be faster" {
    cd "$tree" || return
    ! command -v clang++ >/dev/null || needs_unshare "hiding clang++" -r --mount
    assert_release_by "without clang++" c++ without_clang
}

@test "configure's advice to a user with CXX=g++ exported and clang++ there, pasted as it is, gives what it says" {
    needs clang++ clang
    cd "$tree" || return
    export CXX=g++
    "$CMAKE" --preset release --fresh >/dev/null
    local command
    command=$(cached build/release fan_faster_command)
    if ! libcxx_links -static; then
        # Where libc++ is missing, one install comes first, which a test cannot make: CI's runs it.
        needs_dpkg "naming the missing packages"
        local -a packages
        mapfile -t packages < <(clang_packages build/release)
        assert_equal "$command" "sudo apt-get install --no-install-recommends $(missing "${packages[@]}") && \
CXX=clang++ cmake --workflow --preset release --fresh"
        return
    fi
    run sh -c "$command"
    assert_success
    assert_equal "$(cached build/release fan_compiler)" "$(named clang++)"
    assert_equal "$(cached build/release fan_cxx_library)" libc++
}

@test "configure names on one line the tests it leaves off, or stops under FAN_REQUIRE_TESTS, naming the tool" {
    cd "$tree" || return
    local gtest="fan_record_test and report_test need GoogleTest (on Debian, install libgtest-dev, or name its \
prefix in GTest_ROOT)"
    local bats="the bats tests need bats (on Debian, install bats, or put it on PATH)"
    local required="FAN_REQUIRE_TESTS or FAN_NO_SKIPS is ON, but"
    local assert="the bats tests need bats-assert and bats-support (on Debian, install bats-assert bats-support, \
or name the folders that hold them in BATS_LIB_PATH)"
    local -a cases=(
        # what is missing|settings|the line configure must print, or "error: " and the line it must stop with
        "nothing||"
        "GoogleTest|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON|-- fan: tests off: $gtest"
        "bats|-DBATS_EXECUTABLE=|-- fan: tests off: $bats"
        "bats-assert|-DFAN_BATS_ASSERT=|-- fan: tests off: $assert"
        "both|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DBATS_EXECUTABLE=|-- fan: tests off: $gtest; $bats"
        "a static fan|-DFAN_STATIC=ON|-- fan: tests off: fan's stream guard needs a dynamic fan (FAN_STATIC OFF)"
        "a cross-build without an emulator|-DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64|-- fan: tests \
off: all tests of a cross-build need an emulator for the target (CMAKE_CROSSCOMPILING_EMULATOR); the bats tests need \
a Linux build for this machine"
        "GoogleTest, required|-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DFAN_REQUIRE_TESTS=ON|error: $required $gtest"
        "bats, required|-DBATS_EXECUTABLE= -DFAN_REQUIRE_TESTS=ON|error: $required $bats"
        "bats-support, required|-DFAN_BATS_SUPPORT= -DFAN_REQUIRE_TESTS=ON|error: $required $assert"
        # The README's test command runs what it can, where its strict form requires them all.
        "GoogleTest, test preset|--preset test -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON|-- fan: tests off: $gtest"
        "bats-assert, test preset|--preset test -DFAN_BATS_ASSERT=|-- fan: tests off: $assert"
        "GoogleTest, strict|--preset test -DFAN_NO_SKIPS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON|error: $required \
$gtest"
        "bats-assert, strict|--preset test -DFAN_NO_SKIPS=ON -DFAN_BATS_ASSERT=|error: $required $assert"
    )
    local row what settings want
    for row in "${cases[@]}"; do
        IFS='|' read -r what settings want <<<"$row"
        rm -rf b
        [[ $settings == --preset* ]] || settings="-S . $settings"
        # shellcheck disable=SC2086 # the settings are words
        run "$CMAKE" -B b $settings
        if [[ $want == error:* ]]; then
            local stop=${want#error: } said
            said=$([[ $output == *"$stop"* ]] && echo "$stop" || tail -n 5 <<<"$output")
            expect "$what: status $((status != 0 ? 1 : 0)), stops with: $said" "$what: status 1, stops with: $stop"
            continue
        fi
        expect "$what: status $status, $(grep -F 'fan: tests off' <<<"$output")" "$what: status 0, $want"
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
    [[ $found == /*/lib/* ]] ||
        machine_skip "this test copies a GoogleTest found by its package configuration, not '$found'"
    local from=${found%%/lib/*} rel=lib/${found#*/lib/}
    local libdir=${rel%/cmake/*} config=$prefix/$rel
    mkdir -p "$prefix/include" "$prefix/$libdir/cmake"
    # GoogleMock is a package of its own, which may be missing.
    find "$from/include" -maxdepth 1 \( -name gtest -o -name gmock \) -exec cp -a -t "$prefix/include" {} +
    find "$from/$libdir" -maxdepth 1 \( -name 'libgtest*' -o -name 'libgmock*' \) -exec cp -a -t "$prefix/$libdir" {} +
    cp -a "$found" "$prefix/$libdir/cmake/"
    [ -f "$config/GTestConfig.cmake" ] || fail "the copy has no $config/GTestConfig.cmake: $(find "$prefix")"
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
        # The environment that ctest gives this file's tests, and a configure in it, told nothing. A
        # multi-config generator's tests are listed for a configuration.
        env=$(ctest --test-dir told -C Debug -N -V -L '^build$' |
            LC_ALL=C sed -nE 's/^[0-9]+:  (GTest_DIR|GTEST_ROOT)=/\1=/p' | head -n 1)
        [ -n "$env" ] || fail "$how: ctest gives build.bats' tests no GoogleTest"
        env "$env" "$CMAKE" -S . -B inner >/dev/null
        inner=$(sed -n 's/^GTest_DIR:PATH=//p' inner/CMakeCache.txt)
        assert_equal "$how: the test's configure found GoogleTest in '$inner'" \
            "$how: the test's configure found GoogleTest in '$config'"
    done
}

@test "a FAN_ setting that is not one of its values stops configure, naming it" {
    cd "$tree" || return
    local -a cases=(
        # setting|the line configure must stop with
        "FAN_STATIC=static|FAN_STATIC is 'static': use ON or OFF"
        "FAN_REQUIRE_TESTS=maybe|FAN_REQUIRE_TESTS is 'maybe': use ON or OFF"
        "FAN_NO_SKIPS=some|FAN_NO_SKIPS is 'some': use ON or OFF"
        "FAN_CXX_LIBRARY=gnu|FAN_CXX_LIBRARY is 'gnu': use default, fastest, libc++ or libstdc++"
    )
    local row setting want
    for row in "${cases[@]}"; do
        IFS='|' read -r setting want <<<"$row"
        rm -rf b
        run "$CMAKE" -S . -B b -DBUILD_TESTING=OFF "-D$setting"
        assert_equal "$setting: status $((status != 0 ? 1 : 0))" "$setting: status 1"
        assert_output --partial "$want"
    done
    # Any of CMake's own words for a boolean will do.
    rm -rf b
    run "$CMAKE" -S . -B b -DBUILD_TESTING=OFF -DFAN_STATIC=yes -DFAN_REQUIRE_TESTS=Off -DFAN_NO_SKIPS=0
    assert_success
}

@test "each bats test is a test of its own, labelled by its file, and one configure cannot name stops it" {
    cd "$tree" || return
    printf '\n@test "an added test (with a [bracket], a dot. and a * star)" {\n    false\n}\n' >>tests/fan.bats
    "$CMAKE" -S . -B b >/dev/null
    run ctest --test-dir b -C Debug -N -L '^fan$' -R 'an added test'
    assert_line --partial 'fan: an added test (with a [bracket], a dot. and a * star)'
    # bats takes the test's name as a pattern, which must find it, and ctest runs what bats runs.
    run ctest --test-dir b -C Debug --output-on-failure -L '^fan$' -R 'an added test'
    assert_failure
    assert_output --partial "not ok 1 an added test (with a [bracket], a dot. and a * star)"
    # A test renamed after configure: bats runs none of it, and ctest fails it.
    "$CMAKE" -S . -B renamed >/dev/null
    sed -i 's/^@test "writes exactly the report and exits 0" {$/@test "writes the report" {/' tests/fan.bats
    run ctest --test-dir renamed -C Debug --output-on-failure -R '^fan: writes exactly the report and exits 0$'
    assert_failure
    assert_line "1..0"
    printf '\n@test "a test; with a semicolon" {\n    false\n}\n' >>tests/fan.bats
    run "$CMAKE" -S . -B b
    assert_failure
    assert_output --partial 'tests/fan.bats: a test named other than as @test "DESCRIPTION" {'
}

@test "a bats test that skips is skipped, with its reason, or fails under FAN_NO_SKIPS but for the machine's reasons" {
    cd "$tree" || return
    printf '\n@test "%s" {\n    %s\n}\n' "a skip for a tool" "needs no-such-tool no-such-package" \
        "a skip for the machine" "machine_skip 'the machine says no'" >>tests/fan.bats
    local setting
    for setting in OFF ON; do
        rm -rf b
        "$CMAKE" -S . -B b -DFAN_NO_SKIPS=$setting >/dev/null
        run ctest --test-dir b -C Debug -V -L '^fan$' -R 'a skip for'
        assert_line --regexp "Test +#[0-9]+: fan: a skip for the machine \.+\*\*\*Skipped"
        assert_output --partial "ok 1 a skip for the machine # skip the machine says no"
        if [ $setting = OFF ]; then
            assert_line --regexp "Test +#[0-9]+: fan: a skip for a tool \.+\*\*\*Skipped"
            assert_output --partial "# skip this test needs no-such-tool: sudo apt-get install no-such-package"
        else
            assert_line --regexp "Test +#[0-9]+: fan: a skip for a tool \.+\*\*\*Failed"
            assert_output --partial "'a skip for a tool' skipped where every tool is promised (FAN_NO_SKIPS=1): \
this test needs no-such-tool: sudo apt-get install no-such-package"
        fi
    done
    # bats run alone takes the setting from its environment, and a word that is not one of its values stops it.
    run env FAN=b/fan FAN_NO_SKIPS=yes bats --filter 'a skip for a tool' tests/fan.bats
    assert_failure
    assert_output --partial "FAN_NO_SKIPS is 'yes': use 1, or 0 to let a test skip for a missing tool"
}

@test "the README's strict form fails skips until the next test command, which lets them skip again" {
    cd "$tree" || return
    local -a steps=(
        # the configure, as its words|the FAN_NO_SKIPS that ctest then gives the tests
        "--preset test -DFAN_NO_SKIPS=ON|1"
        "--preset test|0"
    )
    local row how want
    for row in "${steps[@]}"; do
        IFS='|' read -r how want <<<"$row"
        # shellcheck disable=SC2086 # the configure's words
        "$CMAKE" $how >/dev/null
        run ctest --preset test -N -V -R '^fan: '
        assert_equal "after cmake $how: $(grep -o 'FAN_NO_SKIPS=[0-9]*' <<<"$output" | sort -u)" \
            "after cmake $how: FAN_NO_SKIPS=$want"
    done
}

@test "the README's test commands fail where their ctest is killed by a signal, as CMake 3.25's workflow does not" {
    cd "$tree" || return
    # The one test of this copy ends its ctest as a kill or the OOM killer would, ctest being its parent.
    # shellcheck disable=SC2016 # the test's code, for its shell
    echo 'add_test(NAME ends_its_ctest COMMAND sh -c "kill -TERM $PPID")' >tests/CMakeLists.txt
    local commands command
    commands=$(readme_code . Test | cut -f 2- | grep -v '^sudo ') || fail "README.md runs no command under '## Test'"
    while IFS= read -r command; do
        run sh -c "$command"
        ((status != 0)) || fail "'$command' exited 0 where its ctest was killed: $output"
    done <<<"$commands"
}

@test "a multi-config generator builds the build type given, by default" {
    needs ninja ninja-build
    cd "$tree" || return
    local type
    for type in Release Debug; do
        rm -rf b
        "$CMAKE" -S . -B b -G "Ninja Multi-Config" -DCMAKE_BUILD_TYPE=$type -DBUILD_TESTING=OFF >/dev/null
        "$CMAKE" --build b >/dev/null
        assert_equal "$type: the build made '$(find b -name fan -type f)'" "$type: the build made 'b/$type/fan'"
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
    assert_writes_report "$BATS_TEST_TMPDIR/prefix/bin/fan"
    assert_same_file "the installed man page" "$BATS_TEST_TMPDIR/prefix/share/man/man1/fan.1" "$tree/fan.1"
}

@test "breaks.sh fails, naming it, on a break that its test passes, that no longer applies or names no test there" {
    needs git git
    cd "$tree" || return
    # The tree with four breaks of its own, committed: breaks.sh copies what git has.
    local fan='Test: fan: writes exactly the report and exits 0' edit='s/"Fan 1 with speed = "/"Fan 1 with speed: "/'
    # The one break that its test catches is made from main.cpp as it is, so that a change of its code keeps it.
    local caught
    sed "$edit" main.cpp >"$BATS_TEST_TMPDIR/main.cpp"
    caught=$(diff -U1 --label a/main.cpp --label b/main.cpp main.cpp "$BATS_TEST_TMPDIR/main.cpp") &&
        fail "main.cpp holds no \"Fan 1 with speed = \", which the break edits"
    cat >tests/breaks.txt <<BREAKS
Break: a word of the report changed
$fan

$caught

Break: a word the report does not hold
$fan

diff --git a/README.md b/README.md
--- a/README.md
+++ b/README.md
@@ -1,2 +1,2 @@
-# fan
+# fan, the fan
 

Break: a line that is not there
$fan

diff --git a/README.md b/README.md
--- a/README.md
+++ b/README.md
@@ -1,2 +1,2 @@
-# no such line
+# fan
 

Break: a test that is not there
Test: fan: no such test

diff --git a/README.md b/README.md
--- a/README.md
+++ b/README.md
@@ -1,2 +1,2 @@
-# fan
+# fan!
 
BREAKS
    git init -q && git add -A && git -c user.name=t -c user.email=t@example.org commit -qm tree
    run tests/breaks.sh 1
    assert_failure
    assert_line "caught: 'a word of the report changed', by 'fan: writes exactly the report and exits 0'"
    assert_line --regexp "^break 'a word the report does not hold' passes 'fan: writes exactly .*Passed"
    assert_line --regexp "^break 'a line that is not there' no longer applies: "
    assert_line "a break names a test that is not there: fan: no such test"
    assert_line "a test with no break: fan: standard input is never read"
    # A change not yet committed that fails a test before any break: then no break counts.
    sed -i "$edit" main.cpp
    run tests/breaks.sh 1
    assert_failure
    assert_line "the tree as it is fails its tests: The following tests FAILED:"
    refute_line --partial "caught: "
}
