// Model import in Node: the import worker's pure work (pre-check, reading, conversion to
// metres, validation) on a closed, curved torus of float coordinates at the largest triangle
// count import accepts, as binary STL and OBJ, beside Debian's admesh and assimp reading the
// same files. Each peer line compares reading alone: assimp without post-processing, timed by
// its own "import took" figure; admesh without checks, its process start-up subtracted. An OBJ
// that only three.js's reader reads (quads with vertex colours) is imported beside that reader's
// parse alone.
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { OBJLoader } from 'three/addons/loaders/OBJLoader.js';
import { importFile } from '../web/geometry/importFile';
import type { ImportSettings } from '../web/geometry/importedMesh';
import { checkObj } from '../web/geometry/obj';
import { checkStl } from '../web/geometry/stl';
import { comparePeer, elapsed } from './compare';
import { measure } from './measure';
import { colouredTorusQuadObj, torusObj, torusSoup, torusStl } from './torus';

const runs = 7;

/** One timed import of `bytes`, checked to have read every triangle. */
function studioImport(bytes: Uint8Array, settings: ImportSettings, triangles: number): () => Promise<number> {
  return async () => {
    // The worker receives its own copy of the file's bytes.
    const buffer = bytes.slice().buffer;
    let read = 0;
    const ms = await elapsed(async () => (read = (await importFile(buffer, settings)).triangles));
    if (read !== triangles) throw new Error(`studio read ${read} of ${triangles} triangles`);
    return ms;
  };
}

/** Runs a peer once: its standard output and the wall time of the whole process. */
function runPeer(command: string, args: string[]): { output: string; ms: number } {
  const start = performance.now();
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 16 * 1024 * 1024 });
  const ms = performance.now() - start;
  if (result.error) throw new Error(`${command}: ${result.error.message} (scripts/install-deps.sh installs it)`);
  if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${result.stderr.trim()}`);
  return { output: result.stdout, ms };
}

/** The number after `label` in a peer's report; throws when it is missing. */
function reported(output: string, label: RegExp, what: string): number {
  const found = label.exec(output)?.[1];
  if (found === undefined) throw new Error(`no ${what} in the peer's report`);
  return Number(found);
}

/** `assimp info FILE -r` (no post-processing): assimp's own import time, in milliseconds. */
function assimpImport(path: string, triangles: number): () => number {
  return () => {
    const { output } = runPeer('assimp', ['info', path, '-r']);
    const faces = reported(output, /^Faces:\s*(\d+)/m, 'face count');
    if (faces !== triangles) throw new Error(`assimp read ${faces} of ${triangles} triangles`);
    return reported(output, /import took approx\. ([\d.e-]+) seconds/, 'import time') * 1000;
  };
}

/** `admesh -c FILE` (read and print statistics, no checks), less admesh's median start-up. */
function admeshRead(path: string, triangles: number): () => number {
  const startUps = Array.from({ length: runs }, () => runPeer('admesh', ['--version']).ms).sort((a, b) => a - b);
  const startUp = startUps[Math.floor(runs / 2)] as number;
  return () => {
    const { output, ms } = runPeer('admesh', ['-c', path]);
    const facets = reported(output, /Number of facets\s*:\s*(\d+)/, 'facet count');
    if (facets !== triangles) throw new Error(`admesh read ${facets} of ${triangles} triangles`);
    return ms - startUp;
  };
}

/** Prints the comparison, or why the peer could not run. */
async function compareWith(label: string, studio: () => Promise<number>, peer: () => () => number, peerName: string): Promise<void> {
  try {
    await comparePeer(label, studio, peer(), runs, peerName);
  } catch (error) {
    console.log(`${label.padEnd(48)} skipped: ${(error as Error).message.split('\n')[0]}`);
  }
}

export default async function importBenchmark(): Promise<void> {
  const folder = await mkdtemp(join(tmpdir(), 'pelmox-import-bench-'));
  try {
    const soup = torusSoup(150_000);
    const triangles = soup.length / 9;
    const stl = torusStl(soup);
    const objString = torusObj(soup);
    const obj = new TextEncoder().encode(objString);
    const stlPath = join(folder, 'torus.stl');
    const objPath = join(folder, 'torus.obj');
    await writeFile(stlPath, stl);
    await writeFile(objPath, obj);
    console.log(
      `closed torus of ${triangles.toLocaleString('en')} triangles, float millimetres: ` +
        `binary STL ${stl.length.toLocaleString('en')} bytes, OBJ ${obj.length.toLocaleString('en')} bytes`,
    );

    console.log('\nPelmox, in Node (no worker start-up, no hashing):');
    measure('STL pre-check (checkStl)', () => checkStl(stl), 50);
    measure('OBJ pre-check (checkObj)', () => checkObj(objString), 20);

    console.log('\nPelmox import (check, read, to metres, validate) beside a peer reading the same file:');
    const stlImport = studioImport(stl, { format: 'stl', unit: 'mm', up: 'z' }, triangles);
    const objImport = studioImport(obj, { format: 'obj', unit: 'mm', up: 'y' }, triangles);
    await compareWith('STL import vs admesh -c (start-up subtracted)', stlImport, () => admeshRead(stlPath, triangles), 'admesh');
    await compareWith('STL import vs assimp info -r ("import took")', stlImport, () => assimpImport(stlPath, triangles), 'assimp');
    await compareWith('OBJ import vs assimp info -r ("import took")', objImport, () => assimpImport(objPath, triangles), 'assimp');

    // Vertex colours take the file past the fast reader to three.js's: the whole import beside
    // that reader's parse alone.
    const coloured = colouredTorusQuadObj(75_000);
    const colouredTriangles = 2 * coloured.split('\nf ').length - 2;
    console.log(`\n${(colouredTriangles / 2).toLocaleString('en')} quads with vertex colours, OBJ ${coloured.length.toLocaleString('en')} bytes:`);
    await comparePeer(
      'coloured OBJ import vs OBJLoader.parse alone',
      studioImport(new TextEncoder().encode(coloured), { format: 'obj', unit: 'mm', up: 'y' }, colouredTriangles),
      () => elapsed(() => new OBJLoader().parse(coloured)),
      runs,
      'OBJLoader',
    );
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}
