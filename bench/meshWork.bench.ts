// Mesh work on one 150,000-triangle closed torus beside native tools doing the same job on the
// same file: the print weld beside admesh, print analysis and 3MF writing beside PrusaSlicer's
// command line, reduction beside meshoptimizer's own simplifier on the same welded mesh (plain,
// and with the normals reduction keeps, which is the simplifier reduction calls), and OBJ import
// beside assimp's own import time.
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { MeshoptSimplifier } from 'meshoptimizer';
import { importFile } from '../web/geometry/importFile';
import type { ImportedMesh, MeshPrimitive } from '../web/geometry/importedMesh';
import { normalWeight, soupWeldReach, reduceMesh, targetError, targetIndexCount } from '../web/geometry/reduceMesh';
import { weldSoupWithNormals } from '../web/geometry/weldSoup';
import { analyzePrint } from '../web/print/analyzePrint';
import { defaultPrintSettings, type PrintPart } from '../web/print/printInput';
import { weldTopology } from '../web/print/topology';
import { write3mf } from '../web/print/write3mf';
import { comparePeer, elapsed } from './compare';
import { PeerProcesses } from './peerProcess';
import { torusObj, torusSoup, torusStl } from './torus';

const triangles = 150_000;
const runs = 5;
const ratio = 0.5;
const quiet = () => undefined;

/** Runs the comparison, or prints why it cannot when the peer is missing or fails. */
async function row(label: string, studio: () => Promise<number> | number, peerName: string, peer: () => Promise<number>): Promise<void> {
  try {
    await peer();
  } catch (error) {
    console.log(`${label.padEnd(48)} skipped: ${peerName} unavailable (${(error as Error).message.split('\n')[0]}); scripts/install-deps.sh installs it`);
    return;
  }
  await comparePeer(label, studio, peer, runs, peerName);
}

/** assimp's own import time for a file, read from its report. */
async function assimpImportTime(peers: PeerProcesses, path: string): Promise<number> {
  const { output } = await peers.run('assimp', ['info', path, '-r']);
  const seconds = /import took approx\. ([\d.e-]+) seconds/.exec(output)?.[1];
  if (seconds === undefined) throw new Error('assimp reported no import time');
  return Number(seconds) * 1000;
}

/** The welded, indexed form of an imported soup with its smooth normals, as reduction makes it, for the simplifier alone. */
function weldedForSimplifier(primitive: MeshPrimitive): { indices: Uint32Array; positions: Float32Array; normals: Float32Array } {
  const welded = weldSoupWithNormals(primitive.positions, soupWeldReach);
  return { indices: welded.remap, positions: welded.positions, normals: welded.normals };
}

export default async function meshWorkBenchmark(): Promise<void> {
  const folder = await mkdtemp(join(tmpdir(), 'pelmox-mesh-bench-'));
  const peers = new PeerProcesses();
  try {
    const soup = torusSoup(triangles);
    const millimetres = Float64Array.from(soup, (value) => value * 1000);
    const part: PrintPart = { id: 'torus', name: 'Torus', positions: millimetres, color: '#a9b9ce', locked: false };
    const settings = { ...defaultPrintSettings };
    const stl = torusStl(soup);
    const obj = new TextEncoder().encode(torusObj(soup));
    const stlPath = join(folder, 'torus.stl');
    const objPath = join(folder, 'torus.obj');
    const outPath = join(folder, 'torus.3mf');
    await writeFile(stlPath, stl);
    await writeFile(objPath, obj);
    const imported: ImportedMesh = await importFile(stl.slice().buffer, { format: 'stl', unit: 'mm', up: 'z' });
    console.log(
      `${(soup.length / 9).toLocaleString('en')}-triangle closed torus: binary STL ${stl.length.toLocaleString('en')} bytes, ` +
        `OBJ ${obj.length.toLocaleString('en')} bytes; studio in Node, in-process; peers started from a helper process`,
    );

    await row('print topology weld (weldTopology)', () => elapsed(() => weldTopology(millimetres, settings.tolerance)), 'admesh -e -d (process)', async () =>
      (await peers.run('admesh', ['-e', '-d', stlPath])).ms,
    );
    await row('whole print analysis (analyzePrint)', () => elapsed(() => analyzePrint([part], settings, quiet)), 'prusa-slicer --info (process)', async () =>
      (await peers.run('prusa-slicer', ['--info', stlPath])).ms,
    );
    await row('3MF writing (write3mf)', () => elapsed(() => write3mf([part], settings, 'Torus', quiet)), 'prusa-slicer --export-3mf (process)', async () =>
      (await peers.run('prusa-slicer', ['--export-3mf', '--output', outPath, stlPath])).ms,
    );

    await MeshoptSimplifier.ready;
    const welded = weldedForSimplifier(imported.primitives[0] as MeshPrimitive);
    const target = targetIndexCount(welded.indices.length, ratio);
    await row('reduction to half (reduceMesh)', () => elapsed(() => reduceMesh(imported, ratio)), 'meshoptimizer simplify (same welded mesh)', async () => {
      const start = performance.now();
      MeshoptSimplifier.simplify(welded.indices, welded.positions, 3, target, targetError, ['LockBorder']);
      return performance.now() - start;
    });
    const weights = [normalWeight, normalWeight, normalWeight];
    await row('reduction to half (reduceMesh)', () => elapsed(() => reduceMesh(imported, ratio)), 'simplifyWithAttributes, normals (same welded mesh)', async () => {
      const start = performance.now();
      MeshoptSimplifier.simplifyWithAttributes(welded.indices, welded.positions, 3, welded.normals, 3, weights, null, target, targetError, ['LockBorder']);
      return performance.now() - start;
    });

    // The import worker receives its own copy of the file's bytes, made before the clock starts.
    const objImport = () => {
      const buffer = obj.slice().buffer;
      return elapsed(() => importFile(buffer, { format: 'obj', unit: 'mm', up: 'y' }));
    };
    await row('OBJ import (importFile)', objImport, 'assimp info -r (its import time)', () => assimpImportTime(peers, objPath));
  } finally {
    peers.close();
    await rm(folder, { recursive: true, force: true });
  }
}
