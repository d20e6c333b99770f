# shellcheck shell=bash
# Loaded by the bats files that build from a copy of the sources.

# Copies the source tree that SOURCE_DIR names to DIR, without version control's files, CMake's
# build folders, whatever their names (each holds a CMakeCache.txt), and what dh leaves behind.
copy_sources() {
    mkdir -p "$1"
    tar -C "$SOURCE_DIR" --exclude-vcs --exclude-tag-all=CMakeCache.txt --exclude=./debian/fan \
        --exclude=./debian/.debhelper -cf - . | tar -C "$1" -xf -
}
