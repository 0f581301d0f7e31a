/** Prints the median and the 95th percentile of the timed runs, in milliseconds. */
function report(label: string, times: number[]): { median: number; p95: number } {
  times.sort((a, b) => a - b);
  const at = (q: number) => times[Math.min(times.length - 1, Math.floor(q * times.length))] ?? NaN;
  const result = { median: at(0.5), p95: at(0.95) };
  console.log(`${label.padEnd(52)} median ${result.median.toFixed(3)} ms   p95 ${result.p95.toFixed(3)} ms   (${times.length} runs)`);
  return result;
}

/** Times `run` after a warm-up and prints the median and the 95th percentile in milliseconds. */
export function measure(label: string, run: () => unknown, iterations = 200): { median: number; p95: number } {
  for (let i = 0; i < Math.min(20, iterations); i += 1) run();
  const times: number[] = [];
  for (let i = 0; i < iterations; i += 1) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  return report(label, times);
}

/** `measure` for asynchronous work: each run is awaited before the next one starts. */
export async function measureAsync(label: string, run: () => Promise<unknown>, iterations = 200): Promise<{ median: number; p95: number }> {
  for (let i = 0; i < Math.min(20, iterations); i += 1) await run();
  const times: number[] = [];
  for (let i = 0; i < iterations; i += 1) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  return report(label, times);
}
