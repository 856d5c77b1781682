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

# The one configuration that is run and tested, built in unity batches (a
# plain configure builds each file on its own). A build directory that is
# already configured keeps its settings.
glimmora_configure() {
    if [ ! -f "$GLIMMORA_BUILD/build.ninja" ]; then
        cmake -S "$GLIMMORA_ROOT" -B "$GLIMMORA_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DGLIMMORA_UNITY_BUILD=ON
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

# glimmora_ctest [ctest arguments...]: every test of the build, twice as
# many at once as there are cores, sixteen at most. The tests spend a good
# part of their time waiting on their real peers (compositor, players,
# browsers): two cores were 68 % busy running two at a time and about 80 %
# running three; four at a time ran the suite in a tenth less time than
# three. The stress runs load a machine more than this (as many tests at
# once, and busy loops beside them); sixteen is the most they have been run
# with, on eight cores, and each test's peers take memory.
glimmora_ctest() {
    local status=0 jobs=$((2 * GLIMMORA_JOBS))
    [ $jobs -le 16 ] || jobs=16
    (cd "$GLIMMORA_BUILD" && ctest --output-on-failure --no-tests=error -j"$jobs" "$@") || status=$?
    [ $status -eq 0 ] || glimmora_failure_summary "$GLIMMORA_BUILD/Testing/Temporary/LastTest.log"
    return $status
}

# glimmora_failure_summary <ctest log>: the lines that say why each failed
# test failed, at the end of the output, where a CI log cut in its middle
# still shows them.
glimmora_failure_summary() {
    [ -f "$1" ] || return 0
    echo "why the failed tests failed:"
    awk '/^[0-9]+\/[0-9]+ Test: / { name = $3; lines = ""; count = 0; next }
         /FAIL!|QFATAL|Loc: \[|Received signal|Timeout/ {
             if (count < 12) lines = lines "    " $0 "\n"; ++count; next }
         /^Test [A-Z][a-z ]+\.$/ && !/^Test Passed/ { printf "  %s\n%s", name, lines }' "$1"
}

# glimmora_stress <runs> [--jobs J] [--busy B] [ctest arguments...]: runs
# the tests <runs> times, each time at twice as many at once as there are
# cores (J) in a random order, beside B busy loops (half as many as there
# are cores), and lists every test that failed in any run with the runs it
# failed in. A test that passes only on an idle machine fails here. Each
# run's output is kept in build/stress/. Fails if any test failed.
glimmora_stress() {
    local runs=${1:-}
    [ $# -eq 0 ] || shift
    case "$runs" in
        ''|*[!0-9]*|0) echo "--stress needs a number of runs, not '$runs'" >&2; return 2 ;;
    esac
    local cores jobs busy
    cores=$(nproc)
    jobs=$((2 * cores))
    busy=$(((cores + 1) / 2))
    local ctest_args=()
    while [ $# -gt 0 ]; do
        case "$1" in
            --jobs) jobs=$2; shift 2 ;;
            --busy) busy=$2; shift 2 ;;
            *) ctest_args+=("$1"); shift ;;
        esac
    done
    local dir=$GLIMMORA_BUILD/stress
    rm -rf "$dir"
    mkdir -p "$dir"
    # Each loop ends by itself soon after this shell does, however it ends.
    local loops=() i
    for ((i = 0; i < busy; i++)); do
        bash -c 'while kill -0 "$1" 2>/dev/null; do for ((i = 0; i < 100000; i++)); do :; done; done' \
            busy-loop $$ &
        loops+=($!)
    done
    echo "stress: $runs runs of the tests, $jobs at a time, beside $busy busy loops on $cores cores"
    local run failed=0
    for ((run = 1; run <= runs; run++)); do
        local start=$SECONDS status=0
        (cd "$GLIMMORA_BUILD" && ctest --output-on-failure --no-tests=error --schedule-random \
            -j"$jobs" "${ctest_args[@]}") >"$dir/run-$run.log" 2>&1 || status=$?
        # ctest lists a run's failed tests as "<number>:<name>".
        if [ $status -ne 0 ]; then
            failed=1
            if [ -f "$GLIMMORA_BUILD/Testing/Temporary/LastTestsFailed.log" ]; then
                sed 's/^[0-9]*://' "$GLIMMORA_BUILD/Testing/Temporary/LastTestsFailed.log" >"$dir/failed-$run"
            fi
            [ -s "$dir/failed-$run" ] || echo "(ctest failed without a failed test, exit $status)" >"$dir/failed-$run"
        fi
        echo "stress run $run/$runs: $(grep -E '^[0-9]+% tests passed' "$dir/run-$run.log" || echo "ctest exit $status") ($((SECONDS - start)) s)"
        rm -f "$GLIMMORA_BUILD/Testing/Temporary/LastTestsFailed.log"
    done
    [ ${#loops[@]} -eq 0 ] || kill "${loops[@]}" 2>/dev/null || true
    if [ $failed -eq 0 ]; then
        echo "stress: no test failed in $runs runs"
        return 0
    fi
    echo "stress: tests that failed (runs they failed in; output in $dir/run-<n>.log):"
    for ((run = 1; run <= runs; run++)); do
        [ -f "$dir/failed-$run" ] && sed "s/\$/ $run/" "$dir/failed-$run"
    done | awk '{ run = $NF; $NF = ""; sub(/ $/, ""); runs[$0] = runs[$0] (runs[$0] == "" ? "" : ",") run }
               END { for (name in runs) printf "  %s (%s)\n", name, runs[name] }' | sort
    return 1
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
