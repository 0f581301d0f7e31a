#!/usr/bin/env bash
# Cost of one lock-password check (Argon2id derivation plus the AES-256-GCM unwrap) at the
# costs every new lock record uses and at the largest costs a stored record may ask for:
# median, fastest and slowest of RUNS runs (5), and the peak memory of the process.
# Needs the built key store (make build).
#
#   bench/key-derivation.sh
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
bench=${PELMOX_BUILD_DIR:-build}/sealed-coffret/sealed_coffret_key_derivation_bench
[ -x "$bench" ] || { echo "No built key-derivation benchmark: run make build first" >&2; exit 1; }

echo
echo "## lock password check: one Argon2id derivation (runs: $runs)"
printf '%-36s %10s %10s %10s %11s\n' "costs (memory, passes, lanes)" "median" "fastest" "slowest" "peak RSS"
row() { # label m t p
  read -r _ _ _ median fastest slowest peak < <("$bench" "$2" "$3" "$4" "$runs")
  printf '%-36s %7s ms %7s ms %7s ms %7s MiB\n' "$1" "$median" "$fastest" "$slowest" "$peak"
}
row "new records: 19456 KiB, 2, 1" 19456 2 1
row "largest accepted: 262144 KiB, 10, 4" 262144 10 4
