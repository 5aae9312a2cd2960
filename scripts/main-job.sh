#!/usr/bin/env bash
# The main job: vro-host loads Kolvane.ets from <outdir>, prints its test
# tree, searches for devices on the simulated protocol stack (with the
# default search time, so both halves of the search end) and runs the
# suite's own test case (verdict NONE); then it prints the tree of the GATT
# demonstration suite (kolvane_gatt_demo.ets) and runs its test case with
# gatt-demo.sh against the simulated stack's demo peer: the tester connects,
# discovers the peer's primary services and the characteristics of the
# first, reads the first readable value (the peer's Device Name) and
# disconnects (verdict PASS). Everything that happens is printed; a step
# that fails, or a verdict other than the one named, ends the job with a
# non-zero exit code and a line naming the step. The project folder (with
# the log files) is a fresh temporary folder, removed at the end unless
# KV_KEEP_PROJECT is set.
#   scripts/main-job.sh <outdir>
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:?usage: $0 <outdir>}
# Absolute, since the demonstration step runs in the project folder.
out=$(cd "$out" && pwd)
host="$out/vro-host"
[ -x "$host" ] || { echo "main-job: $host not found" >&2; exit 1; }

# The simulated stack reaches its controller through the real transport:
# zt_usb3 over a simulated CSR device with two devices in range.
export KV_DEVICE_MAP=${KV_DEVICE_MAP:-CSR0=sim-nearby}

project=$(mktemp -d "${TMPDIR:-/tmp}/kolvane-project.XXXXXX")
output="$project.output"
if [ -z "${KV_KEEP_PROJECT:-}" ]; then
    trap 'rm -rf "$project" "$output"' EXIT
else
    trap 'rm -f "$output"' EXIT
fi

failed() {   # failed STEP WHY
    echo "main-job: the step \"$1\" failed: $2" >&2
    exit 1
}

# step NAME EXPECTED-VERDICT|- vro-host arguments...: runs vro-host in the
# project; fails the job when it exits non-zero or, with a verdict named,
# when the test case's verdict is another.
step() {
    local name=$1 expected=$2 status=0 verdict
    shift 2
    echo "\$ vro-host $*"
    "$host" --project "$project" --answer ok "$@" | tee "$output" || status=$?
    echo
    [ "$status" -eq 0 ] || failed "$name" "vro-host ended with exit code $status"
    if [ "$expected" != - ]; then
        verdict=$(sed -n 's/^Verdict: //p' "$output" | tail -n 1)
        [ "$verdict" = "$expected" ] || failed "$name" "the verdict is ${verdict:-missing}, not $expected"
    fi
}

echo "Kolvane main job: plug-in $out/Kolvane.ets, project folder $project"
echo
step "tree" - tree
step "search" - -v 12 search
step "run Kolvane" NONE -v 12 run Kolvane

# The demonstration suite's tree, then its test case in the same project.
step "GATT demonstration tree" - --plugin "$out/kolvane_gatt_demo.ets" --key Kolvane tree
KV_OUT_DIR="$out" "$here/gatt-demo.sh" "$project" ||
    failed "GATT demonstration" "scripts/gatt-demo.sh ended with exit code $?"
echo
echo "Log files written:"
(cd "$project/logfiles" 2>/dev/null && ls -1) || echo "(none)"
