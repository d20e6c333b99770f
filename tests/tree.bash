# shellcheck shell=bash
# What CI, the benchmark and the tests read of the tree and of a build, in one place; sourced by .ci/run,
# .ci/job, bench/startup.sh, and the bats files through sources.bash and facts.bats.

# cached BUILD ENTRY: the value of ENTRY, which configure keeps in the cache of the build folder BUILD; where it
# keeps none, says so on standard error and returns 2.
cached() {
    if ! grep -q "^$2:INTERNAL=" "$1/CMakeCache.txt" 2>/dev/null; then
        echo "$1/CMakeCache.txt keeps no $2, which configure writes" >&2
        return 2
    fi
    sed -n "s/^$2:INTERNAL=//p" "$1/CMakeCache.txt"
}

# readme_code TREE HEADING: the lines of the sh blocks of TREE's README.md under the headings that begin with
# HEADING, each as its line number, a tab and the line; where there are none, says so on standard error and returns 2.
readme_code() {
    local code
    code=$(awk -v heading="## $2" 'index($0, heading) == 1 { on = 1; next } /^## / { on = 0 }
        on && /^```$/ { code = 0 } on && code { print NR "\t" $0 } on && /^```sh$/ { code = 1 }' "$1/README.md")
    [ -n "$code" ] || { echo "$1/README.md has no sh block under '## $2'" >&2; return 2; }
    echo "$code"
}

# readme_packages TREE HEADING...: the packages that the install commands of TREE's README.md install under each
# HEADING, one a line, sorted; where a HEADING has none, says so on standard error and returns 2.
readme_packages() {
    local tree=$1 heading packages all=""
    shift
    # Not in a pipeline, whose status would be the last command's.
    for heading in "$@"; do
        packages=$(readme_code "$tree" "$heading" 2>/dev/null | cut -f 2- |
            sed -n 's/^sudo apt-get install --no-install-recommends //p')
        [ -n "$packages" ] || { echo "$tree/README.md installs nothing under '## $heading'" >&2; return 2; }
        all+=" $packages"
    done
    tr ' ' '\n' <<<"$all" | sed '/^$/d' | LC_ALL=C sort -u
}

# ci_releases TREE: the Debian releases that TREE's .ci/releases names, one a line, in its order; where it names
# none, says so on standard error and returns 2.
ci_releases() {
    local releases
    releases=$(sed -n 's/^\([a-z]*\) .*/\1/p' "$1/.ci/releases" | awk '!seen[$0]++')
    [ -n "$releases" ] || { echo "$1/.ci/releases names no release" >&2; return 2; }
    echo "$releases"
}
