#!/usr/bin/env bash
# The GATT demonstration: vro-host runs TC_GATT_DEMO_DISCOVER_READ of the
# demonstration suite (kolvane_gatt_demo.ets) against the simulated stack's
# demo peer, with the parameters of gatt-demo.params, every prompt answered
# OK. The run happens in the project folder: the tester's database copy
# (VRO_BAS_db.xml, put there unless it is there already), the state files of
# the event handlers and the log files (logfiles/) are kept there.
#   scripts/gatt-demo.sh [PROJECT]
# PROJECT is made when missing; without it a fresh temporary folder is used
# and removed at the end. KV_OUT_DIR names the folder with vro-host and the
# plug-ins (default: build/out beside this folder); KV_SIM_PEER another
# built-in peer (default: demo). Exits 0 only when the verdict is PASS.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${KV_OUT_DIR:-$here/../build/out}
out=$(cd "$out" && pwd)
host="$out/vro-host"
[ -x "$host" ] || { echo "gatt-demo: $host not found; build first (./kolvane.sh main)" >&2; exit 1; }
params="$here/gatt-demo.params"
peer=${KV_SIM_PEER:-demo}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kolvane-gatt-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
if [ $# -ge 1 ]; then
    mkdir -p "$1"
    project=$(cd "$1" && pwd)
else
    project="$scratch/project"
    mkdir "$project"
fi
[ -e "$project/VRO_BAS_db.xml" ] || cp "$out/Data/QELDatabase/VRO_BAS_db.xml" "$project/"

echo "\$ cd $project"
echo "\$ KV_SIM_PEER=$peer vro-host --project $project --answer ok --plugin $out/kolvane_gatt_demo.ets" \
     "--key Kolvane --params $params -v 12 run TC_GATT_DEMO_DISCOVER_READ"
status=0
(cd "$project" && KV_SIM_PEER=$peer "$host" --project "$project" --answer ok \
    --plugin "$out/kolvane_gatt_demo.ets" --key Kolvane --params "$params" -v 12 \
    run TC_GATT_DEMO_DISCOVER_READ) | tee "$scratch/output.txt" || status=$?
verdict=$(sed -n 's/^Verdict: //p' "$scratch/output.txt" | tail -n 1)
if [ "$status" -ne 0 ]; then
    echo "gatt-demo: vro-host ended with exit code $status" >&2
    exit "$status"
fi
if [ "$verdict" != PASS ]; then
    echo "gatt-demo: the verdict is ${verdict:-missing}, not PASS" >&2
    exit 1
fi
if [ $# -ge 1 ]; then
    echo "Log files in $project/logfiles"
fi
