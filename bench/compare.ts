/** Side-by-side timing of the studio and a peer doing the same work on the same input. */

export interface Comparison {
  studio: number;
  peer: number;
  ratio: number;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? Number.NaN;

/**
 * Runs `studio` and `peer` alternately after one warm-up each, `runs` times, and prints the
 * medians and their ratio on one line. Each run returns its own elapsed milliseconds (so a peer
 * can report its own figure, such as a tool's internal import time).
 */
export async function comparePeer(
  label: string,
  studio: () => number | Promise<number>,
  peer: () => number | Promise<number>,
  runs = 5,
  peerName = 'peer',
): Promise<Comparison> {
  await studio();
  await peer();
  const ours: number[] = [];
  const theirs: number[] = [];
  // Every other round the peer goes first, so that neither always runs in the state
  // (heap, caches) the other leaves behind.
  for (let i = 0; i < runs; i += 1) {
    if (i % 2 === 0) {
      ours.push(await studio());
      theirs.push(await peer());
    } else {
      theirs.push(await peer());
      ours.push(await studio());
    }
  }
  const result = { studio: median(ours), peer: median(theirs), ratio: median(ours) / median(theirs) };
  // Three significant digits: a ratio far below 1 still shows.
  console.log(
    `${label.padEnd(48)} studio ${result.studio.toFixed(1)} ms   ${peerName} ${result.peer.toFixed(1)} ms   ratio ${Number(result.ratio.toPrecision(3))}×   (median of ${runs}, alternating)`,
  );
  return result;
}

/** Milliseconds taken by `work`. */
export async function elapsed(work: () => unknown): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}
