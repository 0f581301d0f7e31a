#!/usr/bin/env bash
# Runs every test runner (C++, unit, browser), even after a failing one, then prints one
# summary line "N passed, N failed" over all of them and fails when any runner failed.
set -uo pipefail
cd "$(dirname "$0")/.."

results=test-results
rm -rf "$results" && mkdir -p "$results"
status=0

ctest --test-dir build --output-on-failure --output-junit "$PWD/$results/ctest.xml" || status=1
npx vitest run --reporter=default --reporter=json --outputFile.json="$results/unit.json" || status=1
npx vitest run -c vitest.e2e.config.ts --reporter=default --reporter=json --outputFile.json="$results/browser.json" || status=1

node scripts/test-summary.mjs "$results" || status=1
exit "$status"
