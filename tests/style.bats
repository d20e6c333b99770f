#!/usr/bin/env bats
# The sources' style: the repository's .clang-format and .clang-tidy, and shellcheck. SOURCE_DIR
# names the sources. Each test skips where its tool is missing.

setup() {
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    cd "$SOURCE_DIR" || return
}

needs() { command -v "$1" >/dev/null || skip "this test needs $1: apt-get install ${2:-$1}"; }

@test "the C and C++ sources are formatted as .clang-format says" {
    needs clang-format
    clang-format --dry-run --Werror main.cpp tests/*.cpp bench/*.c
}

# With the language's flags rather than a build's compilation database, in which CMake writes a
# dollar sign in the path twice.
@test "clang-tidy finds nothing in main.cpp" {
    needs clang-tidy
    clang-tidy --quiet main.cpp -- -std=c++17
}

@test "shellcheck finds nothing in the shell scripts, bats files and sourced bash files" {
    needs shellcheck
    needs git
    git rev-parse --git-dir >/dev/null 2>&1 || skip "the scripts are the files git tracks: run in a checkout"
    local -a scripts
    mapfile -t scripts < <(git ls-files -z | xargs -0 awk '
        FNR == 1 && (/^#!.*[/ ](sh|bash|bats)$/ || FILENAME ~ /\.bash$/) { print FILENAME } { nextfile }')
    [ "${#scripts[@]}" -gt 0 ]
    shellcheck "${scripts[@]}"
}
