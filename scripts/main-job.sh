#!/usr/bin/env bash
# The main job: vro-host loads Kolvane.ets from <outdir>, searches for
# devices on the simulated protocol stack and runs the suite's own test case;
# then it loads the GATT demonstration suite (kolvane_gatt_demo.ets) and runs
# its test case against the simulated stack's demo peer: the tester connects,
# discovers the peer's primary services and the characteristics of the first,
# reads the first readable value (the peer's Device Name) and disconnects.
# Everything that happens is printed. The project folder (with the log files)
# is a fresh temporary folder, removed at the end unless KV_KEEP_PROJECT is set.
#   scripts/main-job.sh <outdir>
set -euo pipefail

out=${1:?usage: $0 <outdir>}
# Absolute, since the demonstration step runs in the project folder.
out=$(cd "$out" && pwd)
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

# The demonstration runs in the project folder: the event handlers keep their
# state files there (DeviceInfo.txt, le_security_info.txt), and the tester's
# database file of the parameters is the project's working copy.
demo_params="$(cd "$(dirname "$0")" && pwd)/gatt-demo.params"
cp "$out/Data/QELDatabase/VRO_BAS_db.xml" "$project/"
echo "\$ KV_SIM_PEER=demo vro-host --plugin $out/kolvane_gatt_demo.ets --key Kolvane --params $demo_params -v 12 run GATT_DEMO_DISCOVER_READ"
(cd "$project" && KV_SIM_PEER=demo "$host" --project "$project" --answer ok \
    --plugin "$out/kolvane_gatt_demo.ets" --key Kolvane --params "$demo_params" -v 12 run GATT_DEMO_DISCOVER_READ)
echo
echo "Log files written:"
(cd "$project/logfiles" 2>/dev/null && ls -1) || echo "(none)"
