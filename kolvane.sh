#!/usr/bin/env bash
# Set up, build and run Kolvane on a Debian machine.
#   ./kolvane.sh main             set up, build, run the main job
#   ./kolvane.sh test [--sanitize|--tsan]
#                                 set up, build, run the whole test suite
#                                 (--sanitize: AddressSanitizer + UBSan,
#                                 --tsan: ThreadSanitizer, any report fails)
#   ./kolvane.sh fuzz NAME [SECONDS [LIBFUZZER OPTIONS...]]
#                                 build the libFuzzer targets with clang in
#                                 build-fuzz/ and run one for SECONDS (60) on
#                                 a copy of its seed corpus, in a temporary
#                                 folder (KV_FUZZ_RUNS, default /tmp)
#   ./kolvane.sh fuzz all [SECONDS [OPTIONS...]]
#                                 run every target in turn, SECONDS each, and
#                                 end with one line per target
#   ./kolvane.sh fuzz list        name the fuzz targets
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
packages=(cmake g++ make pkg-config libfmt-dev libxml2-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev libusb-1.0-0-dev)
# What the fuzz targets need beyond that: clang and its libFuzzer runtime.
fuzz_packages=(clang libclang-rt-dev)

setup() {   # setup [packages...]: installs the missing ones (default: packages)
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${packages[@]}")
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    else
        echo "Missing packages. Run as root:" >&2
        echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}

build() {   # build <dir> [cmake options...]
    local dir=$1; shift
    cmake -S "$here" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

cmd=${1:-}
case "$cmd" in
main)
    setup
    build "$here/build"
    out="$here/build/out"
    if [ -x "$out/vro-host" ]; then
        exec "$here/scripts/main-job.sh" "$out"
    fi
    echo "Deliverables in $out:"
    (cd "$out" && ls -1 Kolvane.ets *.so vro-host 2>/dev/null || true)
    ;;
test)
    setup
    dir="$here/build"
    opts=()
    case "${2:-}" in
    "") ;;
    --sanitize)
        dir="$here/build-asan"
        opts=(-DKV_SANITIZE=ON -DKV_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug)
        ;;
    --tsan)
        # Every module and test program built with ThreadSanitizer; a report
        # makes the process exit with 66, so its test fails.
        dir="$here/build-tsan"
        tsan=-fsanitize=thread
        opts=(-DKV_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
              "-DCMAKE_C_FLAGS=$tsan" "-DCMAKE_CXX_FLAGS=$tsan" "-DCMAKE_EXE_LINKER_FLAGS=$tsan"
              "-DCMAKE_SHARED_LINKER_FLAGS=$tsan" "-DCMAKE_MODULE_LINKER_FLAGS=$tsan")
        export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1"
        ;;
    *)
        echo "usage: $0 main | test [--sanitize|--tsan]" >&2
        exit 2
        ;;
    esac
    build "$dir" "${opts[@]}"
    cd "$dir"
    export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
    log="$dir/Testing/last-run.log"
    mkdir -p "$dir/Testing"
    if ctest -j "$(nproc)" --output-on-failure --no-tests=error 2>&1 | tee "$log"; [ "${PIPESTATUS[0]}" -eq 0 ]; then
        exit 0
    fi
    # LeakSanitizer's own tracer can crash when a thread is ending while the
    # process exits ("LeakSanitizer has encountered a fatal error"); that is
    # not a test result, so the failed tests run once more. Any other failure
    # stands.
    if grep -q "LeakSanitizer has encountered a fatal error" "$log"; then
        echo "Running the failed tests again (LeakSanitizer's tracer failed):"
        ctest --rerun-failed --output-on-failure
    else
        exit 1
    fi
    ;;
fuzz)
    name=${2:-}
    if [ -z "$name" ]; then
        echo "usage: $0 fuzz NAME|all [SECONDS [LIBFUZZER OPTIONS...]] | fuzz list" >&2
        exit 2
    fi
    setup
    setup "${fuzz_packages[@]}"
    dir="$here/build-fuzz"
    cmake -S "$here" -B "$dir" -DFUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DKV_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    if [ "$name" = list ]; then
        cut -d' ' -f1 "$dir/fuzz_targets.txt"
        exit 0
    fi
    seconds=${3:-60}
    shift $(( $# < 3 ? $# : 3 ))   # what follows goes to libFuzzer (-max_len=512, ...)
    case "$seconds" in
    ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number" >&2; exit 2 ;;
    esac
    if [ "$name" = all ]; then
        names=$(cut -d' ' -f1 "$dir/fuzz_targets.txt")
    else
        names=$name
        if ! awk -v n="$name" '$1 == n { found = 1 } END { exit !found }' "$dir/fuzz_targets.txt"; then
            echo "fuzz: no target \"$name\"; the targets are:" >&2
            cut -d' ' -f1 "$dir/fuzz_targets.txt" >&2
            exit 2
        fi
    fi
    runs_root=${KV_FUZZ_RUNS:-${TMPDIR:-/tmp}}
    case "$runs_root" in
    /*) ;;
    *) echo "fuzz: KV_FUZZ_RUNS must be an absolute folder" >&2; exit 2 ;;
    esac
    export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    summary=()
    failed=0
    for target in $names; do
        corpus=$(awk -v n="$target" '$1 == n { print $2 }' "$dir/fuzz_targets.txt")
        cmake --build "$dir" --target "${target}_fuzzer" -j "$(nproc)"
        # Modules the target loads at run time; without them it runs with less.
        for module in $(awk -v n="$target" '$1 == n { for (i = 3; i <= NF; i++) print $i }' "$dir/fuzz_targets.txt"); do
            cmake --build "$dir" --target "$module" -j "$(nproc)" ||
                echo "fuzz: the module $module did not build; $target runs without it" >&2
        done
        # The run works on a copy in a fresh temporary folder (also its
        # current folder), so the seed corpus stays as committed and nothing
        # lands in the checkout; crash inputs land beside the copy.
        run=$(mktemp -d "$runs_root/kv-fuzz-$target-XXXXXX")
        mkdir -p "$run/corpus" "$run/artifacts"
        cp -R "$corpus/." "$run/corpus/"
        # Binary seeds are kept as NAME.hex: the fuzzer gets their octets.
        for seed in "$run/corpus"/*.hex; do
            [ -e "$seed" ] || continue
            printf "$(tr -d ' \n' < "$seed" | sed 's/../\\x&/g')" > "${seed%.hex}"
            rm "$seed"
        done
        echo "fuzz: $target for $seconds s; corpus copy in $run/corpus, crash inputs in $run/artifacts"
        status=0
        (cd "$run" && "$dir/out/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
             -artifact_prefix="$run/artifacts/" "$@" "$run/corpus" 2>&1 | tee "$run/fuzz.log"
         exit "${PIPESTATUS[0]}") || status=$?
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/fuzz.log" | tail -1)
        cov=$(grep -o 'cov: [0-9]*' "$run/fuzz.log" | tail -1)
        summary+=("$target: exit $status, ${runs:-?} runs, ${cov:-cov: ?}, $(find "$run/corpus" -type f | wc -l) corpus files, in $run")
        [ "$status" -eq 0 ] || failed=1
    done
    echo "fuzz: summary"
    printf '  %s\n' "${summary[@]}"
    exit "$failed"
    ;;
*)
    echo "usage: $0 main | test [--sanitize|--tsan] | fuzz NAME|all [SECONDS] | fuzz list" >&2
    exit 2
    ;;
esac
