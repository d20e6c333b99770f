#!/usr/bin/env bats
# Install layout, man page and Debian package of a built tree: BUILD_DIR names
# it. CMAKE and CPACK may name the tools; they are found on PATH otherwise.

setup() {
    : "${BUILD_DIR:?set BUILD_DIR to a built tree}"
    SOURCE_DIR=$(cache_value CMAKE_HOME_DIRECTORY)
    CMAKE=${CMAKE:-cmake}
    CPACK=${CPACK:-cpack}
    expected=$SOURCE_DIR/tests/expected.txt
}

# The value of a variable in the build tree's CMakeCache.txt.
cache_value() {
    sed -n "s/^$1:[A-Z]*=//p" "$BUILD_DIR/CMakeCache.txt"
}

@test "cmake --install puts the binary and the man page under the prefix, and nothing else" {
    local prefix=$BATS_TEST_TMPDIR/prefix
    "$CMAKE" --install "$BUILD_DIR" --prefix "$prefix" >/dev/null
    run bash -c "cd '$prefix' && find . -type f | sort"
    [ "$output" = "$(printf '%s\n' ./bin/fan ./share/man/man1/fan.1)" ]
    [ -x "$prefix/bin/fan" ]
    "$prefix/bin/fan" | cmp - "$expected"
    cmp "$SOURCE_DIR/fan.1" "$prefix/share/man/man1/fan.1"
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

@test "the Debian package installs /usr/bin/fan and its man page" {
    cd "$BATS_TEST_TMPDIR"
    "$CPACK" -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B pkg >/dev/null
    local debs=(pkg/*.deb)
    [ "${#debs[@]}" -eq 1 ]
    local deb=${debs[0]}

    run dpkg-deb -c "$deb"
    grep -qE ' \./usr/bin/fan$' <<<"$output"
    grep -qE ' \./usr/share/man/man1/fan\.1$' <<<"$output"

    [ "$(dpkg-deb -f "$deb" Package)" = fan ]
    [ "$(dpkg-deb -f "$deb" Version)" = "$(cache_value CMAKE_PROJECT_VERSION)" ]
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "$(cache_value FAN_PACKAGE_MAINTAINER)" ]

    dpkg-deb -x "$deb" root
    root/usr/bin/fan | cmp - "$expected"
}
