// Sums the results of every runner into one line: "N passed, N failed".
// A runner that wrote no report counts as one failure, so a crash never reads as green.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const folder = process.argv[2] ?? 'test-results';
let passed = 0;
let failed = 0;

function read(name) {
  try {
    return readFileSync(join(folder, name), 'utf8');
  } catch {
    console.error(`No report from ${name}`);
    failed += 1;
    return null;
  }
}

const junit = read('ctest.xml');
if (junit !== null) {
  const suite = junit.match(/<testsuite\b[^>]*>/)?.[0] ?? '';
  const attribute = (name) => Number(suite.match(new RegExp(`\\b${name}="(\\d+)"`))?.[1] ?? 0);
  const bad = attribute('failures') + attribute('errors');
  passed += attribute('tests') - bad - attribute('skipped') - attribute('disabled');
  failed += bad;
}

for (const name of ['unit.json', 'browser.json']) {
  const text = read(name);
  if (text === null) continue;
  const report = JSON.parse(text);
  passed += report.numPassedTests;
  failed += report.numFailedTests;
  if (report.numTotalTests === 0 || report.success === false) {
    if (report.numFailedTests === 0) failed += 1;
  }
}

// The layer check: each rule of the dependency cruise counts once, failed when any import breaks it.
const layers = read('layers.json');
if (layers !== null) {
  const { summary } = JSON.parse(layers);
  const broken = new Set(summary.violations.filter((violation) => violation.rule.severity === 'error').map((violation) => violation.rule.name));
  failed += broken.size;
  passed += summary.ruleSetUsed.forbidden.length - broken.size;
}

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed > 0 ? 1 : 0);
