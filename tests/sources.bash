# shellcheck shell=bash
# Loaded by the bats files that build from a copy of the sources, or run what they make in their
# folders.

# shellcheck source=tests/tree.bash
. "$BATS_TEST_DIRNAME/tree.bash"

# Fails, saying why, where programs may not run from TMPDIR, in which bats makes the tests' folders.
tmpdir_runs() {
    local probe=$BATS_FILE_TMPDIR/probe
    printf '#!/bin/sh\n' >"$probe" && chmod +x "$probe" && "$probe" 2>/dev/null && return
    echo "these tests run programs in TMPDIR, and '$(realpath "${TMPDIR:-/tmp}")' lets none run: \
set TMPDIR to a folder that does"
    return 1
}

# Copies the source tree that SOURCE_DIR names to DIR, without version control's files, CMake's
# build folders, whatever their names (each holds a CMakeCache.txt), and what a package build
# leaves in debian/, which dh_clean would remove.
copy_sources() {
    mkdir -p "$1"
    tar -C "$SOURCE_DIR" --exclude-vcs --exclude-tag-all=CMakeCache.txt --exclude=./debian/fan \
        --exclude=./debian/fan-dbgsym --exclude=./debian/.debhelper --exclude=./debian/files \
        --exclude='./debian/*.substvars' --exclude='./debian/*.debhelper.log' \
        --exclude=./debian/debhelper-build-stamp -cf - . | tar -C "$1" -xf -
    # The copy is the tests' to change and remove, even where the tree is read-only.
    chmod -R u+w "$1"
}
