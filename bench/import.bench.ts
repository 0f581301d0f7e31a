// Model import in Node: the import worker's pure work (pre-check, reading, conversion to
// metres, validation) on the largest STL and OBJ files import accepts, beside Debian's admesh
// and `assimp info` reading the same files.
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { importFile } from '../web/geometry/importFile';
import type { ImportSettings } from '../web/geometry/importedMesh';
import { checkObj } from '../web/geometry/obj';
import { checkStl } from '../web/geometry/stl';
import { binaryStl, gridTriangles, objText } from '../web/geometry/testModels';
import { measure } from './measure';

const triangles = 150_000;
const runs = 10;

interface Figures {
  median: number;
  p95: number;
}

function summarise(label: string, times: number[]): Figures {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? Number.NaN;
  const figures = { median: at(0.5), p95: at(0.95) };
  console.log(`${label.padEnd(52)} median ${figures.median.toFixed(3)} ms   p95 ${figures.p95.toFixed(3)} ms   (${times.length} runs)`);
  return figures;
}

async function timeImport(label: string, bytes: Uint8Array, settings: ImportSettings): Promise<Figures> {
  const run = async () => {
    // The worker receives its own copy of the file's bytes.
    const buffer = bytes.slice().buffer;
    const start = performance.now();
    const mesh = await importFile(buffer, settings);
    const elapsed = performance.now() - start;
    if (mesh.triangles !== triangles) throw new Error(`${label}: ${mesh.triangles} triangles`);
    return elapsed;
  };
  await run();
  const times: number[] = [];
  for (let i = 0; i < runs; i += 1) times.push(await run());
  return summarise(label, times);
}

interface CommandFigures extends Figures {
  /** Standard output of the last run. */
  output: string;
}

/** Wall time of a whole external process, start-up included. */
function timeCommand(label: string, command: string, args: string[], iterations = runs): CommandFigures | undefined {
  let output = '';
  const once = () => {
    const start = performance.now();
    const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 16 * 1024 * 1024 });
    const elapsed = performance.now() - start;
    if (result.error || result.status !== 0) throw new Error(result.error?.message ?? result.stderr);
    output = result.stdout;
    return elapsed;
  };
  try {
    once();
  } catch (error) {
    console.log(`${label.padEnd(52)} skipped: ${(error as Error).message.split('\n')[0]} (scripts/install-deps.sh installs it)`);
    return undefined;
  }
  return { ...summarise(label, Array.from({ length: iterations }, once)), output };
}

/** A number that follows `label` in a peer's report, to check that it read the whole file. */
function reported(figures: CommandFigures | undefined, label: RegExp): string {
  return figures ? (label.exec(figures.output)?.[1] ?? '?') : 'n/a';
}

export default async function importBenchmark(): Promise<void> {
  const folder = await mkdtemp(join(tmpdir(), 'pelmox-import-bench-'));
  try {
    const grid = gridTriangles(triangles);
    const stl = binaryStl(grid, { header: 'pelmox import benchmark' });
    const obj = new TextEncoder().encode(objText(grid));
    const stlPath = join(folder, 'grid.stl');
    const objPath = join(folder, 'grid.obj');
    await writeFile(stlPath, stl);
    await writeFile(objPath, obj);
    console.log(`${triangles.toLocaleString('en')} triangles: binary STL ${stl.length.toLocaleString('en')} bytes, OBJ ${obj.length.toLocaleString('en')} bytes (${folder})`);

    console.log('\nPelmox, in Node (no worker start-up, no hashing):');
    measure('STL pre-check (checkStl)', () => checkStl(stl), 50);
    const objString = new TextDecoder().decode(obj);
    measure('OBJ pre-check (checkObj)', () => checkObj(objString), 20);
    const stlFigures = await timeImport('STL import: check, read, mm→m and Z-up, validate', stl, { format: 'stl', unit: 'mm', up: 'z' });
    const objFigures = await timeImport('OBJ import: check, read, normals, validate', obj, { format: 'obj', unit: 'm', up: 'y' });

    console.log('\nPeers, whole processes (start-up included):');
    timeCommand('admesh --version (process start-up only)', 'admesh', ['--version']);
    const admeshRead = timeCommand('admesh -c (read STL and print stats, no checks)', 'admesh', ['-c', stlPath]);
    timeCommand('admesh (default: all checks and repairs)', 'admesh', [stlPath], 3);
    timeCommand('assimp version (process start-up only)', 'assimp', ['version']);
    const assimpStl = timeCommand('assimp info grid.stl', 'assimp', ['info', stlPath]);
    const assimpObj = timeCommand('assimp info grid.obj', 'assimp', ['info', objPath]);

    console.log(
      `  (triangles read: admesh ${reported(admeshRead, /Number of facets\s*:\s*(\d+)/)}, ` +
        `assimp STL ${reported(assimpStl, /Faces:\s*(\d+)/)}, OBJ ${reported(assimpObj, /Faces:\s*(\d+)/)}; ` +
        `assimp's own import time, last run: STL ${reported(assimpStl, /import took approx\. ([\d.e-]+) seconds/)} s, ` +
        `OBJ ${reported(assimpObj, /import took approx\. ([\d.e-]+) seconds/)} s)`,
    );

    const ratio = (ours: Figures, theirs: Figures | undefined) => (theirs ? `${(ours.median / theirs.median).toFixed(2)}×` : 'n/a');
    console.log('\nMedian of Pelmox import relative to the peer (below 1 is faster):');
    console.log(`  STL vs admesh -c ${ratio(stlFigures, admeshRead)}, vs assimp info ${ratio(stlFigures, assimpStl)}`);
    console.log(`  OBJ vs assimp info ${ratio(objFigures, assimpObj)}`);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}
