#!/usr/bin/env bats
# The Debian package, built with dpkg-buildpackage from copies of the source tree that SOURCE_DIR
# names, each in a folder of its own, since the package is written beside the tree. The first test
# builds the package that the others check, in PACKAGE_DIR: ctest runs it as their fixture, and the
# others beside each other once it is done. Where the tools are missing, every test skips, naming what
# to install.

load sources
load common

setup_file() {
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    export PACKAGE_DIR=${PACKAGE_DIR:-$BATS_FILE_TMPDIR/package}
    export FAN_PACKAGE_SKIP=
    # Without the tools, each test's setup skips, naming them.
    if ! command -v dpkg-buildpackage >/dev/null || ! command -v dh >/dev/null; then return 0; fi
    # The caller's dpkg settings (DEB_BUILD_OPTIONS=nostrip, say), compilers, flags and date would change
    # the package these tests check; each test that wants one sets it.
    local name
    for name in $(compgen -e); do
        if [[ $name =~ ^(DEB_.*|DPKG_.*|CC|CXX|CFLAGS|CXXFLAGS|CPPFLAGS|LDFLAGS|SOURCE_DATE_EPOCH)$ ]]; then
            unset "$name"
        fi
    done
    local out tmp base
    tmp=$(realpath "${TMPDIR:-/tmp}")
    # The builds whose bytes are compared run where dpkg-buildflags keeps the build path out of the binary, as it
    # does only for a path of nothing but -+:.~/_, ASCII letters and digits: in TMPDIR, or else /var/tmp or /tmp.
    export FAN_PACKAGE_BASE='' FAN_PACKAGE_MACHINE=''
    for base in "$tmp" /var/tmp /tmp; do
        if ! LC_ALL=C grep -q '[^-+:.~/_A-Za-z0-9]' <<<"$base" && runs_in "$base"; then
            FAN_PACKAGE_BASE=$base
            break
        fi
    done
    if ! out=$(dpkg-checkbuilddeps "$SOURCE_DIR/debian/control" 2>&1); then
        FAN_PACKAGE_SKIP="the package tests need the build dependencies: $out; in the tree, sudo apt-get build-dep ./"
    elif ! out=$(tmpdir_runs); then
        FAN_PACKAGE_SKIP=$out
    elif [ -z "$FAN_PACKAGE_BASE" ]; then
        FAN_PACKAGE_MACHINE="the package tests compare builds made where dpkg-buildflags keeps the build path out \
of the binary, in a folder whose path holds nothing but -+:.~/_, ASCII letters and digits, and in which programs \
run: neither TMPDIR ('$tmp'), /var/tmp nor /tmp is one"
    fi
}

# runs_in FOLDER: whether a program may run from FOLDER, which may be mounted noexec.
runs_in() {
    local probe status=0
    probe=$(mktemp -p "$1" fan-probe.XXXXXX 2>/dev/null) || return 1
    printf '#!/bin/sh\n' >"$probe" && chmod +x "$probe" && "$probe" 2>/dev/null || status=1
    rm -f "$probe"
    return "$status"
}

setup() {
    needs dpkg-buildpackage dpkg-dev
    needs dh debhelper
    [ -z "$FAN_PACKAGE_SKIP" ] || skip "$FAN_PACKAGE_SKIP"
    [ -z "$FAN_PACKAGE_MACHINE" ] || machine_skip "$FAN_PACKAGE_MACHINE"
    changelog=$SOURCE_DIR/debian/changelog
    version=$(dpkg-parsechangelog -l "$changelog" -SVersion)
    arch=$(dpkg --print-architecture)
    deb=fan_${version}_$arch.deb
    DEB=$PACKAGE_DIR/$deb
    DBGSYM=$PACKAGE_DIR/fan-dbgsym_${version}_$arch.deb
    # What dpkg-deb and the compilers leave in TMPDIR where an interrupt stops them goes with the test's folder.
    export TMPDIR=$BATS_TEST_TMPDIR
    cd "$BATS_TEST_TMPDIR" || return
}

# A folder for a build whose bytes are compared, outside bats' own, which only root may enter, in the folder
# that setup_file found whose path dpkg-buildflags keeps out of the binary, which the checkout's may not be.
# It goes with the test.
plain_folder() {
    outside=$(mktemp -d -p "$FAN_PACKAGE_BASE" fan-package.XXXXXX)
    chmod 755 "$outside"
}
teardown() {
    [ -z "${outside-}" ] || rm -rf "$outside"
    assert_expected
}

# build_failed LOG WHAT: fails, saying that WHAT failed, with the part of the build's LOG that says why: from
# the first test that ctest or bats names failed on, or the first error, or else the log's end.
build_failed() {
    local part
    part=$(LC_ALL=C awk '/\*\*\*(Failed|Exception|Timeout)|^not ok |^dh[a-z_]*: error|: error: / { on = 1 }
        on && ++n <= 60' "$1")
    fail "$2 failed; $1 says:
${part:-$(tail -n 30 "$1")}"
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
        [A-Z]*=*) settings+=("$setting") ;;
        *) fail "variant: no setting '$setting'" ;;
        esac
    done
    cd "$parent" || return
    (cd fan && env "${settings[@]}" dpkg-buildpackage -b -us -uc "${options[@]}" >../log 2>&1) ||
        build_failed "$parent/log" "the build with $*"
}

# assert_ran LOG LABEL...: ctest's output in LOG shows tests of each LABEL, a bats file's name without .bats,
# and shows each passed.
assert_ran() {
    local log=$1 label
    shift
    for label in "$@"; do
        run env LC_ALL=C grep -E "^ *[0-9]+/[0-9]+ Test +#[0-9]+: $label: " "$log"
        ((status == 0)) || fail "$log shows no test labelled $label"
        refute_line --regexp ' (\*\*\*[A-Za-z]+|Not Run) +[0-9.]+ sec$'
    done
}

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

@test "dpkg-buildpackage writes the package, its debug symbols, .buildinfo and .changes beside the tree" {
    rm -rf "$PACKAGE_DIR"
    plain_folder
    copy_sources "$outside/fan"
    (cd "$outside/fan" && dpkg-buildpackage -b -us -uc >../log 2>&1) || build_failed "$outside/log" "the build"
    mv "$outside" "$PACKAGE_DIR"
    run env LC_ALL=C ls -A "$PACKAGE_DIR"
    local base=${deb%.deb}
    assert_output "$(printf '%s\n' fan "${DBGSYM##*/}" "$base.buildinfo" "$base.changes" "$deb" log)"

    # The .buildinfo names the build dependencies that debian/control gives, by version.
    local buildinfo=${DEB%.deb}.buildinfo package
    for package in cmake debhelper; do
        grep -qF " $package (= " "$buildinfo" || fail "the .buildinfo names no version of $package"
    done

    # dh_auto_test ran the binary's tests, and not the tree's: these would start another package build.
    assert_ran "$PACKAGE_DIR/log" fan install streams
    run env LC_ALL=C grep -E 'Test +#[0-9]+: (package|build|bench|style|facts): ' "$PACKAGE_DIR/log"
    assert_failure
}

@test "the package holds fan built as Debian builds a C++ program: shared libraries, hardened, stripped" {
    run package_paths "$DEB"
    assert_output "$(printf '%s\n' ./ ./usr/ ./usr/bin/ ./usr/bin/fan ./usr/share/ ./usr/share/doc/ \
        ./usr/share/doc/fan/ ./usr/share/doc/fan/changelog.gz ./usr/share/doc/fan/copyright \
        ./usr/share/man/ ./usr/share/man/man1/ ./usr/share/man/man1/fan.1.gz)"
    assert_equal "$(dpkg-deb -f "$DEB" Package)" fan
    # A program, which a package of any architecture may call.
    assert_equal "Multi-Arch: $(dpkg-deb -f "$DEB" Multi-Arch)" "Multi-Arch: foreign"
    # A summary line, then an extended description of its own.
    local description
    description=$(dpkg-deb -f "$DEB" Description)
    [ -n "$(sed -n 2p <<<"$description")" ] || fail "the Description has no extended text of its own: '$description'"

    dpkg-deb -x "$DEB" root
    dpkg-deb -e "$DEB" control
    (cd root && md5sum --quiet -c ../control/md5sums)
    assert_equal "$(wc -l <control/md5sums)" 4
    assert_writes_report root/usr/bin/fan

    # The C and C++ libraries are the system's shared ones, which their updates reach.
    local fan=root/usr/bin/fan
    run needed "$fan"
    assert_line libc.so.6
    assert_line libstdc++.so.6
    run dpkg-deb -f "$DEB" Depends
    assert_output --partial "libc6 (>= "
    assert_output --partial "libstdc++6 (>= "

    # dpkg-buildflags' hardening, all of it: a position-independent executable, bound at start-up,
    # with read-only relocations and the stack protector; stripped, its symbols in the -dbgsym package.
    run env LC_ALL=C readelf -d "$fan"
    assert_regex "$output" '\(FLAGS_1\) +Flags: NOW PIE'
    run readelf -lW "$fan"
    assert_output --partial GNU_RELRO
    run readelf -W --dyn-syms "$fan"
    assert_output --partial __stack_chk_fail
    run readelf -S "$fan"
    refute_output --partial .symtab
    refute_output --partial .debug_info
    # What fortifies main.cpp leaves no mark in a binary that calls no function it checks.
    run grep -F -- '-o CMakeFiles/fan.dir/main.cpp.o' "$PACKAGE_DIR/log"
    assert_success
    assert_output --regexp ' -D_FORTIFY_SOURCE=[1-9] '

    zcat root/usr/share/doc/fan/changelog.gz >changelog
    assert_same_file "the package's changelog, unpacked" changelog "$changelog"
    assert_same_file "the package's copyright" root/usr/share/doc/fan/copyright "$SOURCE_DIR/debian/copyright"
    gzip -9n -c "$SOURCE_DIR/fan.1" >fan.1.gz
    assert_same_file "the package's man page" root/usr/share/man/man1/fan.1.gz fan.1.gz
}

@test "fan's debugging information comes as fan-dbgsym, found by its build ID" {
    dpkg-deb -x "$DEB" root
    local id
    id=$(readelf -n root/usr/bin/fan | sed -n 's/.*Build ID: //p')
    [ -n "$id" ] || fail "fan has no build ID: $(readelf -n root/usr/bin/fan)"
    dpkg-deb -x "$DBGSYM" debug
    local file=debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [ -f "$file" ] || fail "fan-dbgsym has no $file, but: $(find debug -type f)"
    run readelf -S "$file"
    assert_output --partial .debug_info
}

@test "dpkg installs the package into an empty root and purges it without a trace" {
    needs_root "dpkg --root"
    local root=$BATS_TEST_TMPDIR/root db=$BATS_TEST_TMPDIR/root/var/lib/dpkg
    mkdir -p "$db"/info "$db"/updates "$db"/triggers
    : >"$db/status"

    # The empty root has no libraries; fan runs on the machine's.
    # dpkg.cfg's log is the machine's own, whatever the root: this install is none of its business.
    run dpkg --root="$root" --log=/dev/null --force-depends -i "$DEB"
    assert_success
    assert_writes_report "$root/usr/bin/fan"
    run env MANWIDTH=80 man -l "$root/usr/share/man/man1/fan.1.gz"
    assert_success
    assert_line NAME
    assert_equal "$(dpkg-query --root="$root" -W -f '${Status}' fan)" "install ok installed"

    dpkg --root="$root" --log=/dev/null -P fan >/dev/null
    run find "$root" -path "$db" -prune -o -print
    assert_output "$(printf '%s\n' "$root" "$root/var" "$root/var/lib")"
}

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
        assert_writes_report root/usr/bin/fan
    done
    # A binNMU keeps the source's version, which its package names.
    assert_equal "$(dpkg-deb -f "$BATS_TEST_TMPDIR/+b1/fan_$version+b1_$arch.deb" Source)" "fan ($version)"
}

@test "a QA upload and a non-maintainer upload by another person build with every test passing" {
    variant nmu "MAINTAINER=Debian QA Group <packages@qa.debian.org>" \
        "ENTRY=$(entry "$version+nmu1" unstable urgency=medium "Non-maintainer upload." \
            "Someone Else <else@example.org>")"
    assert_ran log fan install streams
    grep -qF '100% tests passed' log || build_failed "$PWD/log" "the upload's tests"
}

@test "the caller's CMake settings never make a wrong package" {
    # Each package must be the one built without the setting: the same fields, the same files of the
    # same types, modes and sizes.
    local setting n=0
    for setting in CMAKE_INSTALL_MODE=ABS_SYMLINK CMAKE_INSTALL_MODE=REL_SYMLINK_OR_COPY CMAKE_GENERATOR=Ninja \
        CMAKE_BUILD_TYPE=Debug CMAKE_TOOLCHAIN_FILE=/nonexistent/toolchain.cmake; do
        n=$((n + 1))
        variant "$n" "$setting" DEB_BUILD_OPTIONS=nocheck
        assert_equal "with $setting: $(dpkg-deb -f "$deb")" "with $setting: $(dpkg-deb -f "$DEB")"
        assert_equal "with $setting: $(contents "$deb")" "with $setting: $(contents "$DEB")"
        dpkg-deb -x "$deb" root
        assert_writes_report root/usr/bin/fan
    done
}

@test "the package comes out whole from a folder with a blank, an apostrophe and a dollar sign" {
    local odd="odd/o'brien's \$fan ü"
    variant "$odd" DEB_BUILD_OPTIONS=nocheck
    diff <(package_paths "$deb") <(package_paths "$DEB")
    dpkg-deb -x "$deb" root
    assert_writes_report root/usr/bin/fan
    # Nothing was installed beside it.
    run ls -A "$BATS_TEST_TMPDIR/odd"
    assert_output "${odd#odd/}"
}

@test "a caller's CXX builds the package with that compiler and its own C++ library, Debian's" {
    needs clang++ clang
    # nostrip leaves out dwz, which on bookworm cannot read the debugging information of clang 14.
    variant clang CXX=clang++ "DEB_BUILD_OPTIONS=nocheck nostrip"
    assert_regex "$(grep -F -- '-o CMakeFiles/fan.dir/main.cpp.o' log)" '^/usr/bin/clang\+\+ '
    dpkg-deb -x "$deb" root
    assert_writes_report root/usr/bin/fan
    run needed root/usr/bin/fan
    assert_line libstdc++.so.6
    refute_line --partial libc++
}

@test "DEB_BUILD_OPTIONS noopt, nostrip, nocheck and parallel=N reach the build" {
    variant options "DEB_BUILD_OPTIONS=noopt nostrip nocheck parallel=3"
    run grep -E ' -O0 .*main\.cpp' log
    assert_success
    run env LC_ALL=C grep -E ' -O[1-3s] .*main\.cpp' log
    assert_failure
    run grep -F -- '-j3' log
    assert_success
    run grep -F ctest log
    assert_failure
    run grep -F report_test.cpp log
    assert_failure
    run ls -A
    refute_line "${DBGSYM##*/}"
    dpkg-deb -x "$deb" root
    run readelf -S root/usr/bin/fan
    assert_output --partial .symtab
    assert_output --partial .debug_info
    assert_writes_report root/usr/bin/fan
}

@test "git ignores what the package build made in the tree, and no file that a maintainer adds to debian/" {
    needs git git
    # What a copy of the built tree holds: a copy leaves out all that a package build adds.
    local tree=$BATS_TEST_TMPDIR/built files
    SOURCE_DIR=$PACKAGE_DIR/fan copy_sources "$BATS_TEST_TMPDIR/copy"
    files=$(cd "$BATS_TEST_TMPDIR/copy" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    cp -a "$PACKAGE_DIR/fan" "$tree"
    cd "$tree" || return
    git init -q
    # The tree's .gitignore, which copies leave out, as git's own list of what to ignore.
    cp "$SOURCE_DIR/.gitignore" .git/info/exclude
    run git add --dry-run .
    assert_success
    assert_equal "what git would add:
$(sed -E "s/^add '(.*)'$/\1/" <<<"$output" | LC_ALL=C sort)" "what git would add:
$files"
    touch debian/fan.install debian/fan.links debian/fan.docs
    run git check-ignore debian/fan.install debian/fan.links debian/fan.docs
    assert_failure 1
}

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
    (cd "$tree" && dpkg-buildpackage -S -us -uc >../log 2>&1) || build_failed "$tree/../log" "the source build"
    run tar -tf "$tree/../fan_$version.tar.xz"
    assert_success
    assert_equal "the source package's files:
$(grep -v '/$' <<<"$output" | sed 's|^[^/]*/||' | LC_ALL=C sort)" "the source package's files:
$files"
}

# .ci/releases gives, for each release, the tags that its lintian reports of the source package and of fan's, and
# lintian, pedantic, must report those and no other.
@test "lintian reports of the package the tags that .ci/releases gives for this release, and no other" {
    needs lintian lintian
    local codename want got
    codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
    # Unstable's os-release names the testing release it will become; its debian_version ends in /sid.
    [[ $(cat /etc/debian_version 2>/dev/null) != */sid ]] || codename=unstable
    grep -q "^$codename " "$SOURCE_DIR/.ci/releases" ||
        machine_skip "lintian's tags are known for the releases of .ci/releases, and this is '$codename'"
    want=$(sed -n "s/^$codename //p" "$SOURCE_DIR/.ci/releases" | tr ' ' '\n' | LC_ALL=C sort -u)
    copy_sources lint/fan
    (cd lint/fan && dpkg-buildpackage -S -us -uc >../log 2>&1) || build_failed "$PWD/lint/log" "the source build"
    cp "$PACKAGE_DIR"/*.deb "$PACKAGE_DIR"/*.buildinfo "$PACKAGE_DIR"/*.changes lint/
    # lintian 2.116 mangles a path that holds a letter that is not ASCII: relative paths, and its folder in a plain one.
    plain_folder
    run env TMPDIR="$outside" sh -c 'cd lint && lintian --pedantic --display-info ./*.changes 2>&1'
    got=$(sed -nE 's/^[EWIPX]: [^:]+: ([^ ]+).*/\1/p' <<<"$output" | LC_ALL=C sort -u)
    assert_equal "lintian's tags on $codename: $(paste -sd ' ' <<<"$got")
$output" "lintian's tags on $codename: $(paste -sd ' ' <<<"$want")
$output"
}

@test "the package is the same to the byte built on a tmpfs" {
    needs_root "mounting a tmpfs"
    needs_unshare "the tmpfs" --mount --propagation private
    copy_sources src/fan
    plain_folder
    mkdir out
    # In a mount namespace of its own, the tmpfs goes when the build ends, whatever happens.
    # shellcheck disable=SC2016 # the inner shell's code, which takes the paths as arguments
    unshare --mount --propagation private sh -c 'mount -t tmpfs fan-tmpfs "$1" && cp -a "$2" "$1/fan" &&
        (cd "$1/fan" && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -b -us -uc) >"$3/log" 2>&1 &&
        cp "$1"/*.deb "$3"' sh "$outside" "$PWD/src/fan" "$PWD/out" || build_failed out/log "the build on a tmpfs"
    assert_same_file "fan's package built on a tmpfs" "out/$deb" "$DEB"
    assert_same_file "the -dbgsym package built on a tmpfs" "out/${DBGSYM##*/}" "$DBGSYM"
}

@test "the package is the same to the byte built from its .dsc by an account with no shell, from an empty environment" {
    needs_root "building as another account"
    # The source package, unpacked as a build daemon unpacks it. nobody's login shell is nologin,
    # and env -i leaves no SHELL. PATH is a fresh machine's, without bats' own folder, which bats
    # puts first; TMPDIR the build's folder, where programs run, as /tmp may not let them.
    copy_sources source/fan
    (cd source/fan && dpkg-buildpackage -S -us -uc >../log 2>&1) || build_failed source/log "the source build"
    plain_folder
    dpkg-source -x "source/fan_$version.dsc" "$outside/fan" >/dev/null
    chown -R nobody:nogroup "$outside"
    setpriv --reuid=nobody --regid=nogroup --clear-groups test -w "$outside/fan" ||
        skip "nobody cannot reach '$FAN_PACKAGE_BASE': set TMPDIR to a folder that all may enter"
    (cd "$outside/fan" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin TMPDIR="$outside" \
        dpkg-buildpackage -b -us -uc >../log 2>&1) || build_failed "$outside/log" "nobody's build"
    assert_ran "$outside/log" fan install streams
    assert_same_file "fan's package built by nobody" "$outside/$deb" "$DEB"
    assert_same_file "the -dbgsym package built by nobody" "$outside/${DBGSYM##*/}" "$DBGSYM"
}

# bats test_tags=own-build
@test "reprotest finds no difference between two builds that vary all it can but the account" {
    needs reprotest reprotest faketime disorderfs
    # It varies the host name in a user namespace, which a chroot, for one, refuses.
    needs_unshare reprotest -r --uts
    # It varies the order of files with disorderfs, a FUSE file system.
    needs_fuse reprotest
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

# bats test_tags=own-build
@test "cross-built for each architecture dpkg has added, the package's fan is that architecture's and runs under qemu" {
    local -a foreign_architectures
    mapfile -t foreign_architectures < <(dpkg --print-foreign-architectures)
    ((${#foreign_architectures[@]})) ||
        machine_skip "dpkg has no foreign architecture added to cross-build for: README.md says how"
    local foreign triplet qemu
    for foreign in "${foreign_architectures[@]}"; do
        triplet=$(dpkg-architecture -a"$foreign" -qDEB_HOST_GNU_TYPE 2>/dev/null)
        needs --cross "$triplet-gcc" "crossbuild-essential-$foreign"
        case $foreign in
        arm64) qemu="qemu-aarch64" ;;
        armhf) qemu="qemu-arm" ;;
        ppc64el) qemu="qemu-ppc64le" ;;
        i386 | riscv64 | s390x) qemu="qemu-$foreign" ;;
        *) fail "no qemu named for $foreign" ;;
        esac
        needs --cross "$qemu" qemu-user
        variant "$foreign" "-a$foreign" -Pcross,nocheck
        local built_deb=fan_${version}_$foreign.deb
        assert_equal "$(dpkg-deb -f "$built_deb" Architecture)" "$foreign"
        dpkg-deb -x "$built_deb" root
        echo "# $foreign: $(file -b root/usr/bin/fan)" >&3
        assert_writes_report "$qemu" root/usr/bin/fan
    done
}
