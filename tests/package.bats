#!/usr/bin/env bats
# The Debian package, built with dpkg-buildpackage from copies of the source tree that SOURCE_DIR
# names, each in a folder of its own, since the package is written beside the tree. The first test
# builds the package that the others check, in PACKAGE_DIR. Each test has a tag of its own, and
# ctest runs each tag as a test (fan_package_TAG): the first as a fixture, the others beside each
# other once it is done. Where the tools are missing, every test skips, naming what to install.

load sources
load assert

setup_file() {
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    export PACKAGE_DIR=${PACKAGE_DIR:-$BATS_FILE_TMPDIR/package}
    export FAN_PACKAGE_SKIP=
    if ! command -v dpkg-buildpackage >/dev/null || ! command -v dh >/dev/null; then
        FAN_PACKAGE_SKIP="the package tests need dpkg-buildpackage and dh: sudo apt-get install dpkg-dev debhelper"
        return
    fi
    # The caller's dpkg settings (DEB_BUILD_OPTIONS=nostrip, say), compilers, flags and date would change
    # the package these tests check; each test that wants one sets it.
    local name
    for name in $(compgen -e); do
        case $name in
        DEB_* | DPKG_* | CC | CXX | CFLAGS | CXXFLAGS | CPPFLAGS | LDFLAGS | SOURCE_DATE_EPOCH) unset "$name" ;;
        esac
    done
    local out tmp
    tmp=$(realpath "${TMPDIR:-/tmp}")
    if ! out=$(dpkg-checkbuilddeps "$SOURCE_DIR/debian/control" 2>&1); then
        FAN_PACKAGE_SKIP="the package tests need the build dependencies: $out; in the tree, sudo apt-get build-dep ./"
    # The builds whose bytes are compared run in TMPDIR (plain_folder).
    elif LC_ALL=C grep -q '[^-+:.~/_A-Za-z0-9]' <<<"$tmp"; then
        FAN_PACKAGE_SKIP="the package tests build in TMPDIR, and dpkg-buildflags keeps a build path out of the \
binary only where it holds nothing but -+:.~/_, ASCII letters and digits, unlike '$tmp': set TMPDIR to such a folder"
    elif ! out=$(tmpdir_runs); then
        FAN_PACKAGE_SKIP=$out
    fi
}

setup() {
    [ -z "$FAN_PACKAGE_SKIP" ] || skip "$FAN_PACKAGE_SKIP"
    changelog=$SOURCE_DIR/debian/changelog
    version=$(dpkg-parsechangelog -l "$changelog" -SVersion)
    arch=$(dpkg --print-architecture)
    deb=fan_${version}_$arch.deb
    DEB=$PACKAGE_DIR/$deb
    DBGSYM=$PACKAGE_DIR/fan-dbgsym_${version}_$arch.deb
    cd "$BATS_TEST_TMPDIR" || return
}

# A folder in TMPDIR for a build whose bytes are compared, outside bats' own, which only root may
# enter: dpkg-buildflags keeps the build path out of the binary only where the path holds nothing but
# -+:.~/_ and ASCII letters and digits, which the checkout's folder may not, and setup_file checked
# TMPDIR's. It goes with the test.
plain_folder() {
    outside=$(mktemp -d -t fan-package.XXXXXX)
    chmod 755 "$outside"
}
teardown() {
    [ -z "${outside-}" ] || rm -rf "$outside"
}

# Builds the package from a fresh copy of the sources in NAME/fan in the test's folder, with the
# settings given after NAME: VAR=VALUE in its environment, -OPTION for dpkg-buildpackage,
# ENTRY=TEXT, a changelog entry put above the first, and MAINTAINER=TEXT, the Maintainer of
# debian/control. The package and the build's log land in NAME/, where it ends. A build that fails
# shows the end of its log and fails.
variant() {
    local parent=$BATS_TEST_TMPDIR/$1 setting
    shift
    local -a settings=() options=()
    copy_sources "$parent/fan"
    for setting in "$@"; do
        case $setting in
        ENTRY=*)
            printf '%s\n\n' "${setting#ENTRY=}" | cat - "$changelog" >"$parent/changelog"
            mv "$parent/changelog" "$parent/fan/debian/changelog"
            ;;
        MAINTAINER=*)
            MAINTAINER=${setting#MAINTAINER=} perl -pi -e 's/^Maintainer: .*/Maintainer: $ENV{MAINTAINER}/' \
                "$parent/fan/debian/control"
            ;;
        -*) options+=("$setting") ;;
        *) settings+=("$setting") ;;
        esac
    done
    cd "$parent" || return
    (cd fan && env "${settings[@]}" dpkg-buildpackage -b -us -uc "${options[@]}" >../log 2>&1) ||
        { echo "the build with $* failed:" >&2; tail -n 30 log >&2; return 1; }
}

# Whether ctest's output in LOG shows that the test NAME passed.
passed() { LC_ALL=C grep -qE "^[0-9]+/[0-9]+ Test +#[0-9]+: $1 \.+ +Passed" "$2"; }

# The paths in package DEB, one a line.
package_paths() { dpkg-deb --fsys-tarfile "$1" | tar -t; }

# The files in package DEB, one a line: type and mode, owner, size, path and any link's target.
contents() { dpkg-deb --fsys-tarfile "$1" | tar -tv | awk '{ $4 = $5 = ""; print }'; }

# The shared libraries that BINARY needs, one a line.
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }

# A changelog entry of VERSION for DISTRIBUTION, with the given options and text, a day after the
# latest, by the given person or else the latest entry's.
entry() {
    local latest
    latest=$(date +%s -d "$(dpkg-parsechangelog -l "$changelog" -SDate)")
    printf 'fan (%s) %s; %s\n\n  * %s\n\n -- %s  %s' "$1" "$2" "$3" "$4" \
        "${5:-$(dpkg-parsechangelog -l "$changelog" -SMaintainer)}" "$(LC_ALL=C date -uR -d "@$((latest + 86400))")"
}

# bats test_tags=built
@test "dpkg-buildpackage writes the package, its debug symbols, .buildinfo and .changes beside the tree" {
    rm -rf "$PACKAGE_DIR"
    plain_folder
    copy_sources "$outside/fan"
    (cd "$outside/fan" && dpkg-buildpackage -b -us -uc >../log 2>&1) || { cat "$outside/log" >&2; false; }
    mv "$outside" "$PACKAGE_DIR"
    run env LC_ALL=C ls -A "$PACKAGE_DIR"
    local base=${deb%.deb}
    assert_output "$(printf '%s\n' fan "${DBGSYM##*/}" "$base.buildinfo" "$base.changes" "$deb" log)"

    # The .buildinfo names the build dependencies that debian/control gives, by version.
    local buildinfo=${DEB%.deb}.buildinfo package
    for package in cmake debhelper; do
        grep -qF " $package (= " "$buildinfo" || { echo "the .buildinfo names no version of $package" >&2; false; }
    done

    # dh_auto_test ran the binary's tests, and not the tree's: these would start another package build.
    passed fan_binary "$PACKAGE_DIR/log"
    if LC_ALL=C grep -E 'Test +#[0-9]+: fan_(package|build|bench|style|facts)' "$PACKAGE_DIR/log"; then false; fi
}

# bats test_tags=contents
@test "the package holds fan built as Debian builds a C++ program: shared libraries, hardened, stripped" {
    run package_paths "$DEB"
    assert_output "$(printf '%s\n' ./ ./usr/ ./usr/bin/ ./usr/bin/fan ./usr/share/ ./usr/share/doc/ \
        ./usr/share/doc/fan/ ./usr/share/doc/fan/changelog.gz ./usr/share/doc/fan/copyright \
        ./usr/share/man/ ./usr/share/man/man1/ ./usr/share/man/man1/fan.1.gz)"
    assert_equal "$(dpkg-deb -f "$DEB" Package)" fan
    # A summary line, then an extended description of its own.
    assert [ -n "$(dpkg-deb -f "$DEB" Description | sed -n 2p)" ]

    dpkg-deb -x "$DEB" root
    dpkg-deb -e "$DEB" control
    (cd root && md5sum --quiet -c ../control/md5sums)
    assert_equal "$(wc -l <control/md5sums)" 4
    assert_reports root/usr/bin/fan

    # The C and C++ libraries are the system's shared ones, which their updates reach.
    local fan=root/usr/bin/fan
    run needed "$fan"
    grep -qx 'libc\.so\.6' <<<"$output" && grep -qx 'libstdc++\.so\.6' <<<"$output" || { echo "$output" >&2; false; }
    local depends
    depends=$(dpkg-deb -f "$DEB" Depends)
    [[ $depends == *"libc6 (>= "* && $depends == *"libstdc++6 (>= "* ]] || { echo "$depends" >&2; false; }

    # dpkg-buildflags' hardening, all of it: a position-independent executable, bound at start-up,
    # with read-only relocations and the stack protector; stripped, its symbols in the -dbgsym package.
    run readelf -d "$fan"
    [[ $output == *'(FLAGS_1)'*'NOW'*'PIE'* ]] || { echo "$output" >&2; false; }
    run readelf -lW "$fan"
    assert_output --partial GNU_RELRO
    readelf -W --dyn-syms "$fan" | grep -qF __stack_chk_fail
    run readelf -S "$fan"
    refute_output --partial .symtab
    refute_output --partial .debug_info

    zcat root/usr/share/doc/fan/changelog.gz | cmp - "$changelog"
    cmp root/usr/share/doc/fan/copyright "$SOURCE_DIR/debian/copyright"
    gzip -9n -c "$SOURCE_DIR/fan.1" | cmp - root/usr/share/man/man1/fan.1.gz
}

# bats test_tags=contents
@test "fan's debugging information comes as fan-dbgsym, found by its build ID" {
    dpkg-deb -x "$DEB" root
    local id
    id=$(readelf -n root/usr/bin/fan | sed -n 's/.*Build ID: //p')
    assert [ -n "$id" ]
    dpkg-deb -x "$DBGSYM" debug
    local file=debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [ -f "$file" ] || { find debug >&2; false; }
    run readelf -S "$file"
    assert_output --partial .debug_info
}

# bats test_tags=contents
@test "dpkg installs the package into an empty root and purges it without a trace" {
    [ "$(id -u)" -eq 0 ] || skip "dpkg --root needs root"
    local root=$BATS_TEST_TMPDIR/root db=$BATS_TEST_TMPDIR/root/var/lib/dpkg
    mkdir -p "$db"/info "$db"/updates "$db"/triggers
    : >"$db/status"

    # The empty root has no libraries; fan runs on the machine's.
    # dpkg.cfg's log is the machine's own, whatever the root: this install is none of its business.
    run -0 dpkg --root="$root" --log=/dev/null --force-depends -i "$DEB"
    assert_reports "$root/usr/bin/fan"
    run -0 env MANWIDTH=80 man -l "$root/usr/share/man/man1/fan.1.gz"
    assert_line NAME
    assert_equal "$(dpkg-query --root="$root" -W -f '${Status}' fan)" "install ok installed"

    dpkg --root="$root" --log=/dev/null -P fan >/dev/null
    run find "$root" -path "$db" -prune -o -print
    assert_output "$(printf '%s\n' "$root" "$root/var" "$root/var/lib")"
}

# bats test_tags=versions
@test "Debian's own versions of the release build: a binNMU, a stable update, a backport" {
    local -a cases=(
        # the version after the release's|distribution|options|text
        "+b1|unstable|urgency=low, binary-only=yes|Binary-only non-maintainer upload."
        "+deb12u1|bookworm|urgency=medium|A stable update."
        "~bpo12+1|bookworm-backports|urgency=medium|Rebuilt for bookworm-backports."
    )
    local row suffix distribution options text
    for row in "${cases[@]}"; do
        IFS='|' read -r suffix distribution options text <<<"$row"
        variant "$suffix" "ENTRY=$(entry "$version$suffix" "$distribution" "$options" "$text")" \
            DEB_BUILD_OPTIONS=nocheck
        local built=fan_$version${suffix}_$arch.deb
        assert_equal "$row: $(dpkg-deb -f "$built" Version)" "$row: $version$suffix"
        dpkg-deb -x "$built" root
        assert_reports root/usr/bin/fan
    done
    # A binNMU keeps the source's version, which its package names.
    assert_equal "$(dpkg-deb -f "$BATS_TEST_TMPDIR/+b1/fan_$version+b1_$arch.deb" Source)" "fan ($version)"
}

# bats test_tags=upload
@test "a QA upload and a non-maintainer upload by another person build with every test passing" {
    variant nmu "MAINTAINER=Debian QA Group <packages@qa.debian.org>" \
        "ENTRY=$(entry "$version+nmu1" unstable urgency=medium "Non-maintainer upload." \
            "Someone Else <else@example.org>")"
    local name
    for name in fan_binary fan_install; do
        passed "$name" log || { echo "no $name in the log" >&2; false; }
    done
    grep -qF '100% tests passed' log
}

# bats test_tags=settings
@test "the caller's CMake settings never make a wrong package" {
    # Each package must be the one built without the setting: the same fields, the same files of the
    # same types, modes and sizes.
    local setting n=0
    for setting in CMAKE_INSTALL_MODE=ABS_SYMLINK CMAKE_INSTALL_MODE=REL_SYMLINK_OR_COPY CMAKE_GENERATOR=Ninja \
        CMAKE_BUILD_TYPE=Debug CMAKE_TOOLCHAIN_FILE=/nonexistent/toolchain.cmake; do
        n=$((n + 1))
        variant "$n" "$setting" DEB_BUILD_OPTIONS=nocheck
        diff <(dpkg-deb -f "$DEB") <(dpkg-deb -f "$deb") || { echo "with $setting" >&2; false; }
        diff <(contents "$DEB") <(contents "$deb") || { echo "with $setting" >&2; false; }
        dpkg-deb -x "$deb" root
        assert_reports root/usr/bin/fan
    done
}

# bats test_tags=folder
@test "the package comes out whole from a folder with a blank, an apostrophe and a dollar sign" {
    local odd="odd/o'brien's \$fan ü"
    variant "$odd" DEB_BUILD_OPTIONS=nocheck
    diff <(package_paths "$deb") <(package_paths "$DEB")
    dpkg-deb -x "$deb" root
    assert_reports root/usr/bin/fan
    # Nothing was installed beside it.
    run ls -A "$BATS_TEST_TMPDIR/odd"
    assert_output "${odd#odd/}"
}

# bats test_tags=clang
@test "a caller's CXX builds the package with that compiler and Debian's C++ library, or stops" {
    command -v clang++ >/dev/null || skip "this test needs clang++: sudo apt-get install clang"
    local status=0
    variant clang CXX=clang++ DEB_BUILD_OPTIONS=nocheck || status=$?
    grep -qE '^/usr/bin/clang\+\+ .*-o CMakeFiles/fan.dir/main.cpp.o' log
    # Some releases' dwz cannot read the debugging information some clang versions write: then the
    # build must stop, and leave no package.
    if [ "$status" -ne 0 ]; then
        grep -F 'dh_dwz: error' log
        run env LC_ALL=C ls -A
        assert_output "$(printf '%s\n' fan log)"
        return
    fi
    dpkg-deb -x "$deb" root
    assert_reports root/usr/bin/fan
    run needed root/usr/bin/fan
    grep -qx 'libstdc++\.so\.6' <<<"$output" && ! grep -F 'libc++' <<<"$output" || { echo "$output" >&2; false; }
}

# bats test_tags=options
@test "DEB_BUILD_OPTIONS noopt, nostrip, nocheck and parallel=N reach the build" {
    variant options "DEB_BUILD_OPTIONS=noopt nostrip nocheck parallel=3"
    grep -E ' -O0 .*main\.cpp' log
    if LC_ALL=C grep -E ' -O[1-3s] .*main\.cpp' log; then false; fi
    grep -qF -- '-j3' log
    if grep -F ctest log; then false; fi
    assert [ ! -e "${DBGSYM##*/}" ]
    dpkg-deb -x "$deb" root
    run readelf -S root/usr/bin/fan
    assert_output --partial .symtab
    assert_output --partial .debug_info
    assert_reports root/usr/bin/fan
}

# bats test_tags=source
@test "the source package holds the tree's files alone, whatever was built in the tree before" {
    local tree=$BATS_TEST_TMPDIR/source/fan files
    # What a copy of the built tree holds: a copy leaves out all that a package build adds.
    SOURCE_DIR=$PACKAGE_DIR/fan copy_sources "$tree"
    files=$(cd "$tree" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    # A release folder and a dh build, as the README's commands and dpkg-buildpackage -b leave them.
    rm -rf "$tree"
    cp -a "$PACKAGE_DIR/fan" "$tree"
    cmake -S "$tree" -B "$tree/build/release" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$tree/build/release" >/dev/null
    ls -d "$tree"/obj-* "$tree/debian/fan"
    (cd "$tree" && dpkg-buildpackage -S -us -uc >../log 2>&1) || { cat "$tree/../log" >&2; false; }
    run -0 tar -tf "$tree/../fan_$version.tar.xz"
    diff <(grep -v '/$' <<<"$output" | sed 's|^[^/]*/||' | LC_ALL=C sort) <(echo "$files")
}

# bats test_tags=tmpfs
@test "the package is the same to the byte built on a tmpfs" {
    [ "$(id -u)" -eq 0 ] || skip "mounting a tmpfs needs root"
    unshare --mount --propagation private true 2>/dev/null ||
        skip "the tmpfs needs a mount namespace of its own, and unshare --mount --propagation private fails here"
    copy_sources src/fan
    plain_folder
    mkdir out
    # In a mount namespace of its own, the tmpfs goes when the build ends, whatever happens.
    # shellcheck disable=SC2016 # the inner shell's code, which takes the paths as arguments
    unshare --mount --propagation private sh -c 'mount -t tmpfs fan-tmpfs "$1" && cp -a "$2" "$1/fan" &&
        (cd "$1/fan" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -b -us -uc) >"$3/log" 2>&1 &&
        cp "$1"/*.deb "$3"' sh "$outside" "$PWD/src/fan" "$PWD/out" || { tail -n 30 out/log >&2; false; }
    cmp "$DEB" "out/$deb"
    cmp "$DBGSYM" "out/${DBGSYM##*/}"
}

# bats test_tags=nobody
@test "the package is the same to the byte built from its .dsc by an account with no shell, from an empty environment" {
    [ "$(id -u)" -eq 0 ] || skip "building as another account needs root"
    # The source package, unpacked as a build daemon unpacks it. nobody's login shell is nologin,
    # and env -i leaves no SHELL. PATH is a fresh machine's, without bats' own folder, which bats
    # puts first.
    copy_sources source/fan
    (cd source/fan && dpkg-buildpackage -S -us -uc >../log 2>&1) || { tail -n 30 source/log >&2; false; }
    plain_folder
    dpkg-source -x "source/fan_$version.dsc" "$outside/fan" >/dev/null
    chown -R nobody:nogroup "$outside"
    setpriv --reuid=nobody --regid=nogroup --clear-groups test -w "$outside/fan" ||
        skip "nobody cannot reach TMPDIR ('$(realpath "${TMPDIR:-/tmp}")'): set TMPDIR to a folder that all may enter"
    (cd "$outside/fan" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        dpkg-buildpackage -b -us -uc >../log 2>&1) || { tail -n 30 "$outside/log" >&2; false; }
    passed fan_binary "$outside/log"
    cmp "$DEB" "$outside/$deb"
    cmp "$DBGSYM" "$outside/${DBGSYM##*/}"
}

# bats test_tags=reprotest
@test "reprotest finds no difference between two builds that vary all it can but the account" {
    command -v reprotest >/dev/null ||
        skip "this test needs reprotest: sudo apt-get install reprotest faketime disorderfs"
    # It varies the host name in a user namespace, which a chroot, for one, refuses.
    unshare -r --uts true 2>/dev/null || skip "reprotest needs a user namespace, and unshare -r --uts fails here"
    # It varies the order of files with disorderfs, a FUSE file system.
    [ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "reprotest needs FUSE, and this account cannot open /dev/fuse"
    copy_sources repro/fan
    cd repro/fan
    # Without the tests: under faketime's preloaded library a closed standard output is not closed.
    # Its builds are in TMPDIR, whose path dpkg-buildflags must be able to keep out of the binary.
    plain_folder
    # In mount and PID namespaces of its own where root may make them, with a /dev/shm of its own, so that
    # an interrupt leaves no mount of disorderfs, the process that serves it, or faketime's semaphores: all
    # end with the namespaces.
    local -a alone=()
    # shellcheck disable=SC2016 # the inner shell's code
    [ "$(id -u)" -ne 0 ] || alone=(unshare --mount --propagation private --pid --fork --kill-child --mount-proc
        sh -c 'mount -t tmpfs fan-shm /dev/shm && exec "$@"' sh)
    TMPDIR=$outside DEB_BUILD_OPTIONS=nocheck run "${alone[@]}" reprotest --vary=+all,-user_group . '../*.deb'
    assert_success
    assert_output --partial 'No differences in ./../*.deb'
}

# bats test_tags=cross
@test "cross-built for each architecture dpkg has added, the package's fan is that architecture's and runs under qemu" {
    local foreign qemu built=0
    for foreign in $(dpkg --print-foreign-architectures); do
        [ "$(dpkg-query -W -f='${db:Status-Status}' "crossbuild-essential-$foreign" 2>/dev/null)" = installed ] ||
            continue
        case $foreign in
        arm64) qemu="qemu-aarch64" ;;
        armhf) qemu="qemu-arm" ;;
        ppc64el) qemu="qemu-ppc64le" ;;
        *) qemu="qemu-$foreign" ;;
        esac
        command -v "$qemu" >/dev/null || skip "this test needs $qemu: sudo apt-get install qemu-user"
        variant "$foreign" "-a$foreign" -Pcross,nocheck
        local built_deb=fan_${version}_$foreign.deb
        assert_equal "$(dpkg-deb -f "$built_deb" Architecture)" "$foreign"
        dpkg-deb -x "$built_deb" root
        echo "# $foreign: $(file -b root/usr/bin/fan)" >&3
        assert_reports "$qemu" root/usr/bin/fan
        built=$((built + 1))
    done
    ((built)) || skip "no architecture to cross-build for: README.md says what to install"
}
