# Shared set-up of scripts/run and scripts/test: packages, configure, build.
# Sourced, not run.

GLIMMORA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
GLIMMORA_BUILD=${GLIMMORA_BUILD:-$GLIMMORA_ROOT/build}

# Lets a fresh clone elsewhere on this machine reuse the compiler cache.
export CCACHE_BASEDIR=$GLIMMORA_ROOT
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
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

# Development and test builds carry the windowed layer-shell stand-in that
# the end-to-end tests run the selection flows with; such a build refuses to
# be installed.
glimmora_build() {
    if [ ! -f "$GLIMMORA_BUILD/build.ninja" ] \
        || ! grep -q '^GLIMMORA_TEST_LAYER_SHELL:BOOL=ON$' "$GLIMMORA_BUILD/CMakeCache.txt" 2>/dev/null; then
        cmake -S "$GLIMMORA_ROOT" -B "$GLIMMORA_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DGLIMMORA_TEST_LAYER_SHELL=ON
    fi
    cmake --build "$GLIMMORA_BUILD" -- -j"$(nproc)"
}
