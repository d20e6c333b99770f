#!/usr/bin/env bats
# The sources' style: the repository's .clang-format and .clang-tidy, and shellcheck. SOURCE_DIR names
# the sources, the tree this file is in by default.

load common

setup() {
    : "${SOURCE_DIR:=$BATS_TEST_DIRNAME/..}"
    cd "$SOURCE_DIR" || return
}

@test "the C and C++ sources are formatted as .clang-format says" {
    needs clang-format clang-format
    clang-format --dry-run --Werror main.cpp tests/*.cpp bench/*.c
}

# With the language's flags rather than a build's compilation database, in which CMake writes a
# dollar sign in the path twice.
@test "clang-tidy finds nothing in main.cpp" {
    needs clang-tidy clang-tidy
    clang-tidy --quiet main.cpp -- -std=c++17
}

# The files that git tracks and shellcheck takes for shell scripts: those whose leading comments and
# blank lines, under the file's name, tell it the shell, by a shebang, a shell directive or bats' or
# bash's extension. Of the others it says that it cannot tell their shell (SC2148), or that it does
# not check theirs (SC1008, SC1071).
shell_scripts() {
    local probes=$BATS_TEST_TMPDIR/probes file
    local -a files
    mapfile -d '' -t files < <(git ls-files -z)
    for file in "${files[@]}"; do
        mkdir -p "$probes/$(dirname "$file")"
        sed -En '/^(#|$)/!q; p' "$file" >"$probes/$file"
    done
    (cd "$probes" && shellcheck -f gcc "${files[@]}") |
        sed -En 's/^(.*):[0-9]+:[0-9]+: .*\[SC(2148|1008|1071)\]$/\1/p' | sort -u >"$BATS_TEST_TMPDIR/others"
    printf '%s\n' "${files[@]}" | sort | comm -23 - "$BATS_TEST_TMPDIR/others"
}

@test "shellcheck finds nothing in the shell scripts that git tracks" {
    needs shellcheck shellcheck
    needs git git
    needs_checkout "the list of the scripts that git tracks"
    local -a scripts
    mapfile -t scripts < <(shell_scripts)
    ((${#scripts[@]})) || fail "shellcheck takes none of the files that git tracks for a shell script"
    run shellcheck "${scripts[@]}"
    assert_success
}
