#!/usr/bin/env bash
# Runs every test runner (C++, unit, browser, the front end's layer check), even after a
# failing one, then prints one summary line "N passed, N failed" over all of them and fails
# when any runner failed.
set -uo pipefail
cd "$(dirname "$0")/.."

results=test-results
rm -rf "$results" && mkdir -p "$results"
status=0

ctest --test-dir build --output-on-failure --output-junit "$PWD/$results/ctest.xml" || status=1
npx vitest run --reporter=default --reporter=json --outputFile.json="$results/unit.json" || status=1
npx vitest run -c vitest.e2e.config.ts --reporter=default --reporter=json --outputFile.json="$results/browser.json" || status=1

# The front end's one-way layers (.dependency-cruiser.cjs): the report is counted, its listing shown.
npx depcruise web --config .dependency-cruiser.cjs --output-type json --output-to "$results/layers.json" || status=1
npx depcruise-fmt --exit-code --output-type err "$results/layers.json" || status=1

node scripts/test-summary.mjs "$results" || status=1
exit "$status"
