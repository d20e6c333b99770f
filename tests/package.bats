#!/usr/bin/env bats
# The Debian package, built with dpkg-buildpackage from a copy of the source
# tree that SOURCE_DIR names. Each copy gets a folder of its own, since the
# package is written beside the tree. Where the tools are missing, every test
# skips with a line naming what to install.

load sources

setup_file() {
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    export FAN_PACKAGE_SKIP=
    # debian/rules sets this for the tests that dh_auto_test runs: each
    # package build here would start the next.
    if [ -n "${FAN_IN_PACKAGE_BUILD-}" ]; then
        FAN_PACKAGE_SKIP="the package tests do not run inside a package build"
        return
    fi
    local tool package
    for tool in dpkg-buildpackage:dpkg-dev dh:debhelper; do
        package=${tool#*:}
        tool=${tool%%:*}
        if ! command -v "$tool" >/dev/null; then
            FAN_PACKAGE_SKIP="the package tests need $tool: apt-get install $package"
            return
        fi
    done
    # The caller's dpkg settings (DEB_BUILD_OPTIONS=nostrip, say) and
    # compilers would change the package these tests check; each test that
    # wants one sets it.
    local name
    for name in $(compgen -e); do
        case $name in DEB_* | DPKG_* | CC | CXX) unset "$name" ;; esac
    done
    copy_sources "$BATS_FILE_TMPDIR/built/fan"
    local out
    if ! out=$(cd "$BATS_FILE_TMPDIR/built/fan" && dpkg-checkbuilddeps 2>&1); then
        FAN_PACKAGE_SKIP="the package tests need the build dependencies: $out"
        return
    fi
    changelog=$SOURCE_DIR/debian/changelog
    start_variants
    # One full build; the tests that only change the packing reuse its tree.
    (cd "$BATS_FILE_TMPDIR/built/fan" && env -u SOURCE_DATE_EPOCH \
        dpkg-buildpackage -b -us -uc >../log 2>&1) || { cat "$BATS_FILE_TMPDIR/built/log" >&2; false; }
    local version arch
    version=$(dpkg-parsechangelog -l "$SOURCE_DIR/debian/changelog" -SVersion)
    arch=$(dpkg --print-architecture)
    export DEB=$BATS_FILE_TMPDIR/built/fan_${version}_$arch.deb
    export DBGSYM=$BATS_FILE_TMPDIR/built/fan-dbgsym_${version}_$arch.deb
}

# No build may outlive the file's folder.
teardown_file() {
    [ -d "$BATS_FILE_TMPDIR/variants" ] || return 0
    local status
    for status in "$BATS_FILE_TMPDIR"/variants/*/ "$BATS_FILE_TMPDIR"/variants/odd/*/; do
        [ ! -d "$status/fan" ] || (variant_built "${status#"$BATS_FILE_TMPDIR"/variants/}")
    done
}

setup() {
    [ -z "$FAN_PACKAGE_SKIP" ] || skip "$FAN_PACKAGE_SKIP"
    changelog=$SOURCE_DIR/debian/changelog
}

# Packs the built tree again with -nc, in a copy of its own named NAME in the
# test's folder, under UMASK and with SOURCE_DATE_EPOCH set to VALUE or, for
# "<unset>", unset. The package lands in NAME/.
repack() {
    local name=$1 mask=$2 value=$3 parent=$BATS_TEST_TMPDIR/$1
    mkdir "$parent"
    cp -a "$BATS_FILE_TMPDIR/built/fan" "$parent/fan"
    (
        cd "$parent/fan" || exit
        umask "$mask"
        if [ "$value" = '<unset>' ]; then unset SOURCE_DATE_EPOCH; else export SOURCE_DATE_EPOCH=$value; fi
        dpkg-buildpackage -b -us -uc -nc >../log 2>&1
    ) || { echo "$name:" >&2; cat "$parent/log" >&2; return 1; }
}

# Runs repack for each NAME|UMASK|VALUE row at once, and fails if any fails.
repack_all() {
    local row name mask value pid failed=0
    local -a pids=()
    for row in "$@"; do
        IFS='|' read -r name mask value <<<"$row"
        repack "$name" "$mask" "$value" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=1
    done
    return "$failed"
}

# The paths in the package, one a line.
package_paths() { dpkg-deb --fsys-tarfile "$DEB" | tar -t; }

# The modification times in the package, in seconds since 1970, one a line:
# of its files, of its control files and of its ar members.
package_times() {
    {
        dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time
        dpkg-deb --ctrl-tarfile "$1" | tar -tv --full-time
    } | TZ=UTC awk '{ print $4 "T" $5 "Z" }' | xargs -n 1 date +%s -d
    perl -e 'open(my $f, "<", $ARGV[0]) or die; read($f, my $magic, 8);
        while (read($f, my $h, 60) == 60) {
            print substr($h, 16, 12) + 0, "\n";
            my $size = substr($h, 48, 10) + 0;
            seek($f, $size + $size % 2, 1);
        }' "$1"
}

# The date of the changelog's latest entry, in seconds since 1970.
entry_time() { date +%s -d "$(dpkg-parsechangelog -l "$changelog" -SDate)"; }

# Builds the package from a fresh copy of the sources in NAME/fan under
# the file's folder "variants", with the VAR=VALUE settings given after NAME
# in its environment; the package, the build's log and its exit status land
# in NAME/. A setting ENTRY=TEXT puts TEXT, a changelog entry, above the
# changelog's first. setup_file starts every variant at once, beside the
# main build; a test waits for its own with variant_built.
variant() {
    local name=$1 parent=$BATS_FILE_TMPDIR/variants/$1 setting status=0
    shift
    copy_sources "$parent/fan"
    local -a settings=()
    for setting in "$@"; do
        case $setting in
        ENTRY=*)
            printf '%s\n\n' "${setting#ENTRY=}" | cat - "$changelog" >"$parent/changelog"
            mv "$parent/changelog" "$parent/fan/debian/changelog"
            ;;
        *) settings+=("$setting") ;;
        esac
    done
    (cd "$parent/fan" && env "${settings[@]}" dpkg-buildpackage -b -us -uc >../log 2>&1) || status=$?
    echo "$status" >"$parent/status.part"
    mv "$parent/status.part" "$parent/status"
}

# Waits for the variant NAME, at most ten minutes, goes to its folder and
# sets built_status to its exit status.
variant_built() {
    local folder=$BATS_FILE_TMPDIR/variants/$1 i
    for ((i = 0; i < 6000; i++)); do
        [ -e "$folder/status" ] && break
        sleep 0.1
    done
    cd "$folder" || return
    built_status=$(cat status 2>/dev/null || echo "none: the build did not finish")
}

# Waits for the variants NAME..., and fails, showing the log's end, for
# each that failed; ends in the last one's folder.
variants_built() {
    local name failed=0
    for name in "$@"; do
        variant_built "$name"
        [ "$built_status" = 0 ] || { echo "$name: $built_status" >&2; tail -n 20 log >&2; failed=1; }
    done
    return "$failed"
}

# The variants' rows, one a line. Debian's own versions of the release:
# name|version|distribution|options|text.
version_rows() {
    local release
    release=$(dpkg-parsechangelog -l "$changelog" -SVersion)
    printf '%s\n' \
        "binnmu|$release+b1|unstable|urgency=low, binary-only=yes|Binary-only non-maintainer upload." \
        "stable|$release+deb12u1|bookworm|urgency=medium|A stable update." \
        "backport|$release~bpo12+1|bookworm-backports|urgency=medium|Rebuilt for bookworm-backports."
}
# Settings of the caller's that must not change the package.
setting_rows() {
    printf '%s\n' CMAKE_INSTALL_MODE=ABS_SYMLINK CMAKE_INSTALL_MODE=REL_SYMLINK_OR_COPY \
        CMAKE_GENERATOR=Ninja CMAKE_BUILD_TYPE=Debug CMAKE_TOOLCHAIN_FILE=/nonexistent/toolchain.cmake
}
odd_name="odd/o'brien's \$fan ü"

# Starts every variant in the background. Descriptor 3 is bats' own, which
# it waits on: the builds must not hold it.
start_variants() {
    local name version distribution options text setting n=0
    while IFS='|' read -r name version distribution options text; do
        variant "$name" "ENTRY=$(entry "$version" "$distribution" "$options" "$text")" \
            DEB_BUILD_OPTIONS=nocheck 3>&- &
    done < <(version_rows)
    while read -r setting; do
        n=$((n + 1))
        variant "setting-$n" "$setting" DEB_BUILD_OPTIONS=nocheck 3>&- &
    done < <(setting_rows)
    variant "$odd_name" DEB_BUILD_OPTIONS=nocheck 3>&- &
    if command -v clang++ >/dev/null; then
        variant clang CXX=clang++ DEB_BUILD_OPTIONS=nocheck 3>&- &
    fi
    variant options "DEB_BUILD_OPTIONS=noopt nostrip nocheck parallel=3" 3>&- &
}

# A changelog entry of VERSION for DISTRIBUTION, with the given options, a
# day after the latest.
entry() {
    printf 'fan (%s) %s; %s\n\n  * %s\n\n -- %s  %s' "$1" "$2" "$3" "$4" \
        "$(dpkg-parsechangelog -l "$changelog" -SMaintainer)" \
        "$(LC_ALL=C date -uR -d "@$(($(entry_time) + 86400))")"
}

# The files in package DEB, one a line: type and mode, owner, size, path
# and any link's target.
contents() { dpkg-deb --fsys-tarfile "$1" | tar -tv | awk '{ $4 = $5 = ""; print }'; }

# The shared libraries that BINARY needs, one a line.
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }

@test "dpkg-buildpackage writes the package, its debug symbols, .buildinfo and .changes beside the tree" {
    run ls -A "$BATS_FILE_TMPDIR/built"
    local base=${DEB%.deb}
    base=${base##*/}
    [ "$output" = "$(printf '%s\n' fan "${DBGSYM##*/}" "$base.buildinfo" "$base.changes" "$base.deb" log)" ] ||
        { echo "$output" >&2; false; }

    # The .buildinfo names the toolchain that built the package, by version,
    # and the package by its checksum.
    local buildinfo=${DEB%.deb}.buildinfo package
    for package in cmake debhelper g++ libc6-dev "libstdc++-$(g++ -dumpversion)-dev"; do
        grep -qF " $package (= " "$buildinfo" ||
            { echo "the .buildinfo names no version of $package" >&2; false; }
    done
    grep -qx " $(sha256sum "$DEB" | cut -d ' ' -f 1) $(stat -c %s "$DEB") ${DEB##*/}" "$buildinfo"

    # dh_auto_test ran the binary's tests, and not the tree's: these would
    # start another package build.
    grep -qE '^[0-9]+/[0-9]+ Test +#[0-9]+: fan_binary \.+ +Passed' "$BATS_FILE_TMPDIR/built/log"
    if grep -E 'Test +#[0-9]+: fan_(package|build|bench) ' "$BATS_FILE_TMPDIR/built/log"; then false; fi
    # Run inside a package build all the same, they skip, every one.
    run env FAN_IN_PACKAGE_BUILD=1 bats "$SOURCE_DIR/tests/package.bats"
    [ "$status" -eq 0 ]
    [ "$(grep -c '^ok .* # skip the package tests do not run inside a package build$' <<<"$output")" -eq \
        "$(grep -c '^ok ' <<<"$output")" ] || { echo "$output" >&2; false; }
}

@test "the package holds fan on the shared C library, with the C++ runtime built in and recorded" {
    cd "$BATS_TEST_TMPDIR"
    run package_paths
    [ "$output" = "$(printf '%s\n' ./ ./usr/ ./usr/bin/ ./usr/bin/fan ./usr/share/ \
        ./usr/share/doc/ ./usr/share/doc/fan/ ./usr/share/doc/fan/changelog.gz \
        ./usr/share/doc/fan/copyright ./usr/share/lintian/ ./usr/share/lintian/overrides/ \
        ./usr/share/lintian/overrides/fan ./usr/share/man/ ./usr/share/man/man1/ \
        ./usr/share/man/man1/fan.1.gz)" ] || { echo "$output" >&2; false; }
    [ "$(dpkg-deb -f "$DEB" Package)" = fan ]
    # A summary line, then an extended description of its own.
    [ -n "$(dpkg-deb -f "$DEB" Description | sed -n 2p)" ]

    dpkg-deb -x "$DEB" root
    dpkg-deb -e "$DEB" control
    (cd root && md5sum --quiet -c ../control/md5sums)
    [ "$(wc -l <control/md5sums)" -eq 5 ]
    root/usr/bin/fan | cmp - "$SOURCE_DIR/tests/expected.txt"

    # glibc is shared, as Debian Policy wants it; no C++ runtime is.
    local fan=root/usr/bin/fan
    file "$fan" | grep -F 'dynamically linked'
    run needed "$fan"
    grep -qx 'libc\.so\.6' <<<"$output"
    if grep -vx -e 'libc\.so\.6' -e 'ld-linux.*\.so\.[0-9]*' <<<"$output"; then
        echo "fan needs more than the C library" >&2
        false
    fi
    [[ $(dpkg-deb -f "$DEB" Depends) == *"libc6 (>= "* ]]
    # The C++ runtime built in is g++'s, named by its source and exact version.
    local major
    major=$(g++ -dumpversion)
    [ "$(dpkg-deb -f "$DEB" Static-Built-Using)" = \
        "gcc-$major (= $(dpkg-query -W -f '${Version}' "libstdc++-$major-dev"))" ]
    grep -qaF N9__gnu_cxx "$fan"

    # dpkg-buildflags' hardening, all of it: a position-independent
    # executable, bound at start-up, with read-only relocations and the
    # stack protector; stripped, its symbols in the -dbgsym package.
    run readelf -d "$fan"
    [[ $output == *'(FLAGS_1)'*'NOW'*'PIE'* ]] || { echo "$output" >&2; false; }
    run readelf -lW "$fan"
    [[ $output == *GNU_RELRO* ]]
    readelf -W --dyn-syms "$fan" | grep -qF __stack_chk_fail
    run readelf -S "$fan"
    [[ $output != *.symtab* && $output != *.debug_info* ]]

    zcat root/usr/share/doc/fan/changelog.gz | cmp - "$changelog"
    cmp root/usr/share/doc/fan/copyright "$SOURCE_DIR/debian/copyright"
    gzip -9n -c "$SOURCE_DIR/fan.1" | cmp - root/usr/share/man/man1/fan.1.gz
    cmp root/usr/share/lintian/overrides/fan "$SOURCE_DIR/debian/fan.lintian-overrides"
}

@test "fan's debugging information comes as fan-dbgsym, found by its build ID" {
    cd "$BATS_TEST_TMPDIR"
    dpkg-deb -x "$DEB" root
    local id
    id=$(readelf -n root/usr/bin/fan | sed -n 's/.*Build ID: //p')
    [ -n "$id" ]
    [ "$(dpkg-deb -f "$DBGSYM" Package)" = fan-dbgsym ]
    [ "$(dpkg-deb -f "$DBGSYM" Depends)" = "fan (= $(dpkg-deb -f "$DEB" Version))" ]
    dpkg-deb -x "$DBGSYM" debug
    local file=debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [ -f "$file" ] || { find debug >&2; false; }
    run readelf -S "$file"
    [[ $output == *.debug_info* ]]
}

@test "the package's version and maintainer are the changelog's latest entry's" {
    [ "$(dpkg-deb -f "$DEB" Version)" = "$(dpkg-parsechangelog -l "$changelog" -SVersion)" ]
    [ "$(dpkg-deb -f "$DEB" Maintainer)" = "$(dpkg-parsechangelog -l "$changelog" -SMaintainer)" ]
}

@test "Debian's own versions of the release build: a binNMU, a stable update, a backport" {
    local row name version distribution options text deb release
    release=$(dpkg-parsechangelog -l "$changelog" -SVersion)
    while IFS='|' read -r name version distribution options text; do
        variants_built "$name"
        deb=$PWD/fan_${version}_$(dpkg --print-architecture).deb
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "$name" >&2; false; }
        dpkg-deb -x "$deb" root
        root/usr/bin/fan | cmp - "$SOURCE_DIR/tests/expected.txt"
    done < <(version_rows)
    # A binNMU keeps the source's version, which its package names.
    variants_built binnmu
    [ "$(dpkg-deb -f "fan_$release+b1_$(dpkg --print-architecture).deb" Source)" = "fan ($release)" ]
}

@test "the caller's CMake settings never make a wrong package" {
    # Each package must be the one built without the setting: the same
    # fields, the same files of the same types, modes and sizes. (Not the
    # same bytes: where the build folder's path holds a quote, dpkg-buildflags
    # leaves it in the debugging information, and so in the build ID.)
    local setting n=0 deb
    while read -r setting; do
        n=$((n + 1))
        variants_built "setting-$n"
        deb=$PWD/${DEB##*/}
        diff <(dpkg-deb -f "$DEB") <(dpkg-deb -f "$deb") || { echo "with $setting" >&2; false; }
        diff <(contents "$DEB") <(contents "$deb") || { echo "with $setting" >&2; false; }
        dpkg-deb -x "$deb" root
        root/usr/bin/fan | cmp - "$SOURCE_DIR/tests/expected.txt"
    done < <(setting_rows)
}

@test "the package comes out whole from a folder with a blank, an apostrophe and a dollar sign" {
    variants_built "$odd_name"
    diff <(dpkg-deb --fsys-tarfile "${DEB##*/}" | tar -t) <(package_paths)
    dpkg-deb -x "${DEB##*/}" root
    root/usr/bin/fan | cmp - "$SOURCE_DIR/tests/expected.txt"
    # Nothing was installed beside it.
    run ls -A "$BATS_FILE_TMPDIR/variants/odd"
    [ "$output" = "${odd_name#odd/}" ] || { echo "$output" >&2; false; }
}

@test "a caller's CXX builds the package with that compiler and records what it linked, or stops" {
    command -v clang++ >/dev/null || skip "this test needs clang++: apt-get install clang"
    variant_built clang
    local status=$built_status
    grep -qE '^/usr/bin/clang\+\+ .*-o CMakeFiles/fan.dir/main.cpp.o' log
    # Some releases' dwz cannot read the debugging information some clang
    # versions write: then the build must stop, and leave no package.
    if [ "$status" -ne 0 ]; then
        grep -F 'dh_dwz: error' log
        run ls -A
        [ "$output" = "$(printf '%s\n' fan log status)" ]
        return
    fi
    dpkg-deb -x "${DEB##*/}" root
    [ -f root/usr/bin/fan ] && [ ! -L root/usr/bin/fan ]
    root/usr/bin/fan | cmp - "$SOURCE_DIR/tests/expected.txt"
    run needed root/usr/bin/fan
    [[ $output != *libstdc++* && $output != *libc++* ]]
    [ "$(dpkg-deb -f "${DEB##*/}" Static-Built-Using)" = "$(dpkg-deb -f "$DEB" Static-Built-Using)" ]
}

@test "DEB_BUILD_OPTIONS noopt, nostrip, nocheck and parallel=N reach the build" {
    variants_built options
    grep -E ' -O0 .*main\.cpp' log
    if grep -E ' -O[1-3s] .*main\.cpp' log; then false; fi
    grep -qF -- '-j3' log
    if grep -F ctest log; then false; fi
    [ ! -e "${DBGSYM##*/}" ]
    dpkg-deb -x "${DEB##*/}" root
    run readelf -S root/usr/bin/fan
    [[ $output == *.symtab* && $output == *.debug_info* ]]
    root/usr/bin/fan | cmp - "$SOURCE_DIR/tests/expected.txt"
}

@test "the source package holds the tree's files alone, whatever was built in the tree before" {
    local tree=$BATS_TEST_TMPDIR/source/fan
    copy_sources "$tree"
    local files
    # dpkg-source leaves out version control's files, .gitignore among them.
    files=$(cd "$tree" && find . -type f ! -name .gitignore | sed 's|^\./||' | LC_ALL=C sort)
    # A release folder and a dh build, as the README's commands and
    # dpkg-buildpackage -b leave them.
    rm -rf "$tree"
    cp -a "$BATS_FILE_TMPDIR/built/fan" "$tree"
    cmake -S "$tree" -B "$tree/build/release" -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$tree/build/release" >/dev/null
    ls -d "$tree"/obj-* "$tree/debian/fan"
    (cd "$tree" && dpkg-buildpackage -S -us -uc >../log 2>&1) || { cat "$tree/../log" >&2; false; }
    local version
    version=$(dpkg-parsechangelog -l "$changelog" -SVersion)
    run tar -tf "$tree/../fan_$version.tar.xz"
    [ "$status" -eq 0 ]
    diff <(grep -v '/$' <<<"$output" | sed 's|^[^/]*/||' | LC_ALL=C sort) <(echo "$files")
}

@test "SOURCE_DATE_EPOCH gives the package's times, and a value it cannot honour stops the build" {
    local entry
    entry=$(entry_time)
    local -a cases=(
        # SOURCE_DATE_EPOCH|every time in the package, or "error"
        "<unset>|$entry"
        "|$entry"
        # dpkg-buildpackage itself takes 0 for unset; 00 is 0.
        "0|$entry"
        "00|0"
        "007|7"
        "1700000000|1700000000"
        "8589934591|8589934591"
        "8589934592|error"
        "99999999999999|error"
        "abc|error"
        "-5|error"
        "+5|error"
        "5.0|error"
        "1e9|error"
        " 5|error"
        "5 |error"
        "1 2|error"
        "\$(shell touch injected)|error"
    )
    # A refused value must stop the build before anything is built, add
    # nothing beside the tree and leave an earlier build's files alone.
    local parent=$BATS_FILE_TMPDIR/refused
    copy_sources "$parent/fan"
    echo earlier >"$parent/${DEB##*/}"
    local before row given want n=0
    local -a taken=()
    before=$(ls -lA --time-style=+%s.%N "$parent")
    for row in "${cases[@]}"; do
        IFS='|' read -r given want <<<"$row"
        n=$((n + 1))
        if [ "$want" != error ]; then
            taken+=("$n|0022|$given")
            continue
        fi
        cd "$parent/fan"
        SOURCE_DATE_EPOCH=$given run dpkg-buildpackage -b -us -uc
        cd "$BATS_TEST_TMPDIR"
        [ "$status" -ne 0 ] || { echo "SOURCE_DATE_EPOCH='$given' was taken" >&2; false; }
        run grep -F SOURCE_DATE_EPOCH <<<"$output"
        [ "${#lines[@]}" -eq 1 ] || { echo "$output" >&2; false; }
        [[ $output == *"SOURCE_DATE_EPOCH is '$given': "*"digits only, from 0 to 8589934591;"* ]]
        [ ! -e "$parent/fan/build" ] && [ ! -e "$parent/fan/injected" ]
        [ "$(ls -lA --time-style=+%s.%N "$parent")" = "$before" ]
    done

    # The values it takes need only the packing, so they reuse the built tree.
    repack_all "${taken[@]}"
    n=0
    for row in "${cases[@]}"; do
        IFS='|' read -r given want <<<"$row"
        n=$((n + 1))
        [ "$want" != error ] || continue
        run package_times "$BATS_TEST_TMPDIR/$n/${DEB##*/}"
        [ "$(sort -u <<<"$output")" = "$want" ] ||
            { echo "SOURCE_DATE_EPOCH='$given': times $(sort -u <<<"$output" | paste -sd ' ')" >&2; false; }
    done
    # Packed again from the built tree, the package is the full build's, to
    # the byte: that is what lets these rows reuse the tree.
    cmp "$DEB" "$BATS_TEST_TMPDIR/1/${DEB##*/}"
}

@test "the package is the same to the byte whatever the builder's umask" {
    repack_all "0002|0002|<unset>" "0077|0077|<unset>"
    cmp "$DEB" "$BATS_TEST_TMPDIR/0002/${DEB##*/}"
    cmp "$DEB" "$BATS_TEST_TMPDIR/0077/${DEB##*/}"
}

@test "dpkg installs the package into an empty root and purges it without a trace" {
    [ "$(id -u)" -eq 0 ] || skip "dpkg --root needs root"
    local root=$BATS_TEST_TMPDIR/root db=$BATS_TEST_TMPDIR/root/var/lib/dpkg
    mkdir -p "$db"/info "$db"/updates "$db"/triggers
    : >"$db/status"

    # The empty root has no libc6; fan runs on the machine's.
    run dpkg --root="$root" --force-depends -i "$DEB"
    [ "$status" -eq 0 ] || { echo "$output" >&2; false; }
    "$root/usr/bin/fan" | cmp - "$SOURCE_DIR/tests/expected.txt"
    run env MANWIDTH=80 man -l "$root/usr/share/man/man1/fan.1.gz"
    [ "$status" -eq 0 ]
    grep -qx NAME <<<"$output"
    [ "$(dpkg-query --root="$root" -W -f '${Status}' fan)" = "install ok installed" ]

    dpkg --root="$root" -P fan >/dev/null
    run find "$root" -path "$db" -prune -o -print
    [ "$output" = "$(printf '%s\n' "$root" "$root/var" "$root/var/lib")" ]
}
