// Starts the peer commands the benchmark process sends, one JSON line each, and answers each
// with its wall time, exit status and output. The benchmark process never forks itself while it
// measures: a fork write-protects its whole heap, which slows its own next run several fold.
import { spawnSync } from 'node:child_process';
import { createInterface } from 'node:readline';

createInterface({ input: process.stdin }).on('line', (line) => {
  const { command, args } = JSON.parse(line);
  const start = performance.now();
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
  const ms = performance.now() - start;
  const error = result.error ? result.error.message : result.status !== 0 ? result.stderr || `${command} exited with ${result.status}` : undefined;
  process.stdout.write(`${JSON.stringify({ ms, output: `${result.stdout ?? ''}\n${result.stderr ?? ''}`, error })}\n`);
});
