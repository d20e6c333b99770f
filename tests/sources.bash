# shellcheck shell=bash
# Loaded by the bats files that build from a copy of the sources.

# Copies the source tree that SOURCE_DIR names to DIR, without the build and
# package trees that a build leaves in it.
copy_sources() {
    mkdir -p "$1"
    tar -C "$SOURCE_DIR" --exclude=./build --exclude=./.git --exclude=./debian/fan \
        --exclude=./debian/.debhelper -cf - . | tar -C "$1" -xf -
}
