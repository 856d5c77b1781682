# Shared set-up of scripts/run and scripts/test: packages, configure, build.
# Sourced, not run.

GLIMMORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
GLIMMORA_BUILD=${GLIMMORA_BUILD:-$GLIMMORA_ROOT/build}
# Parallel jobs of builds and tests; all cores unless said otherwise.
GLIMMORA_JOBS=${GLIMMORA_JOBS:-$(nproc)}

# Lets a fresh clone elsewhere on this machine reuse the compiler cache (the
# build sets the cache's sloppiness itself).
export CCACHE_BASEDIR=$GLIMMORA_ROOT
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}

glimmora_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Installing packages needs root or sudo: $*" >&2
        return 1
    fi
}

glimmora_install_packages() {
    local wanted missing=()
    wanted=$(grep -v -E '^\s*(#|$)' "$GLIMMORA_ROOT/scripts/packages.txt")
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    glimmora_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    glimmora_as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The one configuration that is run, tested and installed.
glimmora_configure() {
    if [ ! -f "$GLIMMORA_BUILD/build.ninja" ]; then
        cmake -S "$GLIMMORA_ROOT" -B "$GLIMMORA_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
    fi
}

# glimmora_build [target...]: configures where needed and builds (everything
# by default).
glimmora_build() {
    glimmora_configure
    local targets=()
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake --build "$GLIMMORA_BUILD" "${targets[@]}" -- -j"$GLIMMORA_JOBS"
}

# glimmora_ctest [ctest arguments...]: every test of the build. One test
# more than there are cores: the tests spend about a third of their time
# waiting on their real peers (compositor, players, browsers; two cores were
# 68 % busy running two at a time).
glimmora_ctest() {
    (cd "$GLIMMORA_BUILD" && ctest --output-on-failure --no-tests=error -j"$((GLIMMORA_JOBS + 1))" "$@")
}

# glimmora_phase <name> <command...>: runs one step and records its time, so
# a slow phase shows in the log; glimmora_phase_summary lists them all.
glimmora_phase_times=()
glimmora_phase_started=$SECONDS
glimmora_phase() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    "$@"
    glimmora_phase_times+=("$(printf '%-12s %5d s' "$name" $((SECONDS - start)))")
    echo "== $name: $((SECONDS - start)) s"
}
glimmora_phase_summary() {
    echo "phase times (a failed phase is not listed):"
    printf '  %s\n' "${glimmora_phase_times[@]}" \
        "$(printf '%-12s %5d s' total $((SECONDS - glimmora_phase_started)))"
}
