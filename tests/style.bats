#!/usr/bin/env bats
# The sources' style: the repository's .clang-format and .clang-tidy, and shellcheck. SOURCE_DIR
# names the sources. Each test skips where its tool is missing.

setup() {
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    cd "$SOURCE_DIR" || return
}

# needs TOOL INSTALL: skips, naming TOOL and the command INSTALL that installs it, where TOOL is missing.
needs() { command -v "$1" >/dev/null || skip "this test needs $1: $2"; }

@test "the C and C++ sources are formatted as .clang-format says" {
    needs clang-format "sudo apt-get install clang-format"
    clang-format --dry-run --Werror main.cpp tests/*.cpp bench/*.c
}

# With the language's flags rather than a build's compilation database, in which CMake writes a
# dollar sign in the path twice.
@test "clang-tidy finds nothing in main.cpp" {
    needs clang-tidy "sudo apt-get install clang-tidy"
    clang-tidy --quiet main.cpp -- -std=c++17
}

@test "shellcheck finds nothing in the shell scripts, bats files and sourced bash files" {
    needs shellcheck "sudo apt-get install shellcheck"
    needs git "sudo apt-get install git"
    # Outside a checkout, or in one of another account's, which git does not trust, git says why.
    local why
    why=$(git rev-parse --git-dir 2>&1 >/dev/null) ||
        skip "the scripts are the files git tracks, and git says: ${why%%$'\n'*}"
    local -a scripts
    mapfile -t scripts < <(git ls-files -z | xargs -0 awk '
        FNR == 1 && (/^#!.*[/ ](sh|bash|bats)$/ || FILENAME ~ /\.bash$/) { print FILENAME } { nextfile }')
    ((${#scripts[@]})) || { echo "git tracks no shell script, bats file or .bash file" >&2; false; }
    shellcheck "${scripts[@]}"
}
