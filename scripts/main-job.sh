#!/usr/bin/env bash
# The main job: vro-host loads Kolvane.ets from <outdir>, searches for
# devices on the simulated protocol stack and runs the suite's own test case,
# printing what happens. The project folder (with the log files) is a fresh
# temporary folder, removed at the end unless KV_KEEP_PROJECT is set.
#   scripts/main-job.sh <outdir>
set -euo pipefail

out=${1:?usage: $0 <outdir>}
host="$out/vro-host"
[ -x "$host" ] || { echo "main-job: $host not found" >&2; exit 1; }

# The simulated stack reaches its controller through the real transport:
# zt_usb3 over a simulated CSR device with two devices in range.
export KV_DEVICE_MAP=${KV_DEVICE_MAP:-CSR0=sim-nearby}

project=$(mktemp -d "${TMPDIR:-/tmp}/kolvane-project.XXXXXX")
if [ -z "${KV_KEEP_PROJECT:-}" ]; then
    trap 'rm -rf "$project"' EXIT
fi

run() {
    echo "\$ vro-host $*"
    "$host" --project "$project" --answer ok "$@"
    echo
}

echo "Kolvane main job: plug-in $out/Kolvane.ets, project folder $project"
echo
run tree
run -v 12 --search-time 3 search
run -v 12 run Kolvane
echo "Log files written:"
(cd "$project/logfiles" 2>/dev/null && ls -1) || echo "(none)"
