#!/usr/bin/env bats
# The Debian package, built with dpkg-buildpackage from a copy of the source
# tree that SOURCE_DIR names. Each copy gets a folder of its own, since the
# package is written beside the tree. Where the tools are missing, every test
# skips with a line naming what to install.

load sources

setup_file() {
    : "${SOURCE_DIR:?set SOURCE_DIR to the source tree}"
    export FAN_PACKAGE_SKIP=
    local tool package
    for tool in dpkg-buildpackage:dpkg-dev dh:debhelper; do
        package=${tool#*:}
        tool=${tool%%:*}
        if ! command -v "$tool" >/dev/null; then
            FAN_PACKAGE_SKIP="the package tests need $tool: apt-get install $package"
            return
        fi
    done
    copy_sources "$BATS_FILE_TMPDIR/built/fan"
    local out
    if ! out=$(cd "$BATS_FILE_TMPDIR/built/fan" && dpkg-checkbuilddeps 2>&1); then
        FAN_PACKAGE_SKIP="the package tests need the build dependencies: $out"
        return
    fi
    # One full build; the tests that only change the packing reuse its tree.
    (cd "$BATS_FILE_TMPDIR/built/fan" && env -u SOURCE_DATE_EPOCH \
        dpkg-buildpackage -b -us -uc >../log 2>&1) || { cat "$BATS_FILE_TMPDIR/built/log" >&2; false; }
    local version arch
    version=$(dpkg-parsechangelog -l "$SOURCE_DIR/debian/changelog" -SVersion)
    arch=$(dpkg --print-architecture)
    export DEB=$BATS_FILE_TMPDIR/built/fan_${version}_$arch.deb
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

@test "dpkg-buildpackage writes the package, its .buildinfo and its .changes beside the tree" {
    run ls -A "$BATS_FILE_TMPDIR/built"
    local base=${DEB%.deb}
    base=${base##*/}
    [ "$output" = "$(printf '%s\n' fan "$base.buildinfo" "$base.changes" "$base.deb" log)" ]

    # The .buildinfo names the toolchain that built the package, by version,
    # and the package by its checksum.
    local buildinfo=${DEB%.deb}.buildinfo package
    for package in clang-14 cmake debhelper libc++-14-dev libc6-dev; do
        grep -qF " $package (= " "$buildinfo" ||
            { echo "the .buildinfo names no version of $package" >&2; false; }
    done
    grep -qx " $(sha256sum "$DEB" | cut -d ' ' -f 1) $(stat -c %s "$DEB") ${DEB##*/}" "$buildinfo"
}

@test "the package holds the static libc++ release, its page, its documents and its override" {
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
    file root/usr/bin/fan | grep -F 'statically linked'
    # libc++ keeps its names in std::__1.
    grep -qaF NSt3__1 root/usr/bin/fan
    run readelf -S root/usr/bin/fan
    [ "$status" -eq 0 ]
    [[ $output != *.comment* && $output != *.symtab* ]]

    zcat root/usr/share/doc/fan/changelog.gz | cmp - "$changelog"
    cmp root/usr/share/doc/fan/copyright "$SOURCE_DIR/debian/copyright"
    gzip -9n -c "$SOURCE_DIR/fan.1" | cmp - root/usr/share/man/man1/fan.1.gz
    cmp root/usr/share/lintian/overrides/fan "$SOURCE_DIR/debian/fan.lintian-overrides"
}

@test "the package's version and maintainer are the changelog's latest entry's" {
    [ "$(dpkg-deb -f "$DEB" Version)" = "$(dpkg-parsechangelog -l "$changelog" -SVersion)" ]
    [ "$(dpkg-deb -f "$DEB" Maintainer)" = "$(dpkg-parsechangelog -l "$changelog" -SMaintainer)" ]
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

    dpkg --root="$root" -i "$DEB" >/dev/null
    "$root/usr/bin/fan" | cmp - "$SOURCE_DIR/tests/expected.txt"
    run env MANWIDTH=80 man -l "$root/usr/share/man/man1/fan.1.gz"
    [ "$status" -eq 0 ]
    grep -qx NAME <<<"$output"
    [ "$(dpkg-query --root="$root" -W -f '${Status}' fan)" = "install ok installed" ]

    dpkg --root="$root" -P fan >/dev/null
    run find "$root" -path "$db" -prune -o -print
    [ "$output" = "$(printf '%s\n' "$root" "$root/var" "$root/var/lib")" ]
}
