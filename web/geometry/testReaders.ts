/**
 * Programs written elsewhere that read the studio's files, for the tests that hand them those
 * files: Debian's admesh for STL, the 3MF Consortium's lib3mf (through `read-3mf`, which the C++
 * build makes from tools/) for 3MF, the Khronos glTF validator for GLB, and Debian's assimp for
 * OBJ and STL (also as the judge of which model files are valid).
 */
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import validator from 'gltf-validator';

const run = promisify(execFile);

/** Time for a test that builds a model, writes a file and starts a reader, on a fully loaded machine. */
export const readerTimeoutMs = 30_000;

/** Runs `use` on a temporary file holding `bytes`; the file is removed afterwards. */
async function withFile<T>(bytes: Uint8Array, name: string, use: (path: string) => Promise<T>): Promise<T> {
  const folder = await mkdtemp(join(tmpdir(), 'pelmox-reader-'));
  try {
    const path = join(folder, name);
    await writeFile(path, bytes);
    return await use(path);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

/** What admesh says of an STL: its size, the facet status before its repairs, and what it had to repair. */
export interface AdmeshReport {
  min: [number, number, number];
  max: [number, number, number];
  facets: number;
  /** Facets with one, two or three edges that no other facet shares (by exact coordinates), before repair. */
  disconnected: number;
  parts: number;
  volume: number;
  degenerate: number;
  edgesFixed: number;
  facetsRemoved: number;
  facetsAdded: number;
  facetsReversed: number;
  backwardsEdges: number;
  normalsFixed: number;
}

/** What admesh reports of a solid it found closed and had nothing to repair in. */
export const admeshFoundSound = {
  disconnected: 0,
  degenerate: 0,
  edgesFixed: 0,
  facetsRemoved: 0,
  facetsAdded: 0,
  facetsReversed: 0,
  backwardsEdges: 0,
} satisfies Partial<AdmeshReport>;

function admeshNumber(output: string, label: string, column = 0): number {
  const line = output.split('\n').find((text) => text.trimStart().startsWith(label));
  const value = line?.slice(line.indexOf(':') + 1).trim().split(/\s+/)[column];
  if (value === undefined || !Number.isFinite(Number(value))) throw new Error(`admesh printed no "${label}":\n${output}`);
  return Number(value);
}

function admeshAxis(output: string, axis: string): [number, number] {
  const found = new RegExp(`Min ${axis} = *(\\S+), Max ${axis} = *(\\S+)`).exec(output);
  if (!found) throw new Error(`admesh printed no size along ${axis}:\n${output}`);
  return [Number(found[1]), Number(found[2])];
}

/** Reads a binary STL with admesh, running all its checks and repairs (its default), and parses its report. */
export async function admesh(stl: Uint8Array): Promise<AdmeshReport> {
  const output = await withFile(stl, 'model.stl', async (path) => (await run('admesh', [path])).stdout);
  const [x, y, z] = [admeshAxis(output, 'X'), admeshAxis(output, 'Y'), admeshAxis(output, 'Z')];
  return {
    min: [x[0], y[0], z[0]],
    max: [x[1], y[1], z[1]],
    facets: admeshNumber(output, 'Number of facets'),
    disconnected: admeshNumber(output, 'Total disconnected facets'),
    parts: admeshNumber(output, 'Number of parts'),
    volume: admeshNumber(output, 'Number of parts', 3),
    degenerate: admeshNumber(output, 'Degenerate facets'),
    edgesFixed: admeshNumber(output, 'Edges fixed'),
    facetsRemoved: admeshNumber(output, 'Facets removed'),
    facetsAdded: admeshNumber(output, 'Facets added'),
    facetsReversed: admeshNumber(output, 'Facets reversed'),
    backwardsEdges: admeshNumber(output, 'Backwards edges'),
    normalsFixed: admeshNumber(output, 'Normals fixed'),
  };
}

/** One mesh object as lib3mf read it; `min` and `max` span its vertices, in the file's unit. */
export interface ThreeMfObject {
  id: number;
  name: string;
  partNumber: string;
  vertices: number;
  triangles: number;
  min: [number, number, number] | null;
  max: [number, number, number] | null;
}

export interface ThreeMfContents {
  unit: string;
  warnings: string[];
  objects: ThreeMfObject[];
  /** The object id of each build item. */
  build: number[];
}

export const read3mfTool = fileURLToPath(new URL('../../build/tools/read-3mf', import.meta.url));

/** Reads a 3MF package with lib3mf; a package it refuses fails with lib3mf's message. */
export async function read3mf(bytes: Uint8Array): Promise<ThreeMfContents> {
  return withFile(bytes, 'model.3mf', async (path) => {
    try {
      return JSON.parse((await run(read3mfTool, [path])).stdout) as ThreeMfContents;
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code === 'ENOENT') throw new Error(`${read3mfTool} is missing: build it first (make build).`);
      throw new Error(`lib3mf refused the package: ${String((error as { stderr?: string }).stderr || error)}`);
    }
  });
}

export type GlbIssue = { code: string; message: string; severity: number; pointer?: string };

/** The glTF validator's findings on a GLB: errors, warnings and the counts it read. */
export interface GlbReport {
  errors: GlbIssue[];
  warnings: GlbIssue[];
  info: { drawCallCount: number; totalTriangleCount: number; materialCount: number; hasTextures: boolean };
}

/** Validates a GLB with every issue reported (none capped). */
export async function validateGlb(bytes: Uint8Array): Promise<GlbReport> {
  const report = await validator.validateBytes(bytes, { format: 'glb', maxIssues: 0, writeTimestamp: false });
  const issues = report.issues.messages;
  return {
    errors: issues.filter((issue) => issue.severity === 0),
    warnings: issues.filter((issue) => issue.severity === 1),
    info: report.info,
  };
}

/** One line per issue, for a test's output. */
export function describeGlbIssues(issues: readonly GlbIssue[]): string {
  return issues.map((issue) => `${issue.code} at ${issue.pointer ?? '/'}: ${issue.message}`).join('\n');
}

/** One mesh as assimp read it: its name and its triangles, nine coordinates (three corners) each. */
export interface AssimpMesh {
  name: string;
  triangles: number[];
}

interface AssimpJson {
  meshes?: { name: string; vertices: number[]; faces: number[][] }[];
}

/**
 * Reads a model file with assimp, its polygons triangulated by assimp (`assimp export FILE
 * scene.json -fassjson -tri`); `name` gives the file its extension. A file assimp refuses fails
 * with assimp's message.
 */
export async function readWithAssimp(bytes: Uint8Array, name: string): Promise<AssimpMesh[]> {
  return withFile(bytes, name, async (path) => {
    const json = join(dirname(path), 'scene.json');
    try {
      await run('assimp', ['export', path, json, '-fassjson', '-tri']);
    } catch (error) {
      const { stdout = '', stderr = '' } = error as { stdout?: string; stderr?: string };
      throw new Error(`assimp refused ${name}: ${`${stdout}\n${stderr}`.split('\n').find((line) => line.includes('ERROR')) ?? String(error)}`);
    }
    const scene = JSON.parse(await readFile(json, 'utf8')) as AssimpJson;
    return (scene.meshes ?? []).map((mesh) => ({
      name: mesh.name,
      triangles: mesh.faces.flatMap((face) => face.flatMap((v) => mesh.vertices.slice(3 * v, 3 * v + 3))),
    }));
  });
}

/**
 * A model file as assimp reads it, written back by assimp as a binary STL (`assimp export FILE
 * model.stl -fstlb`), so that admesh can check the surface assimp read at its 32-bit coordinates
 * (assimp's JSON keeps only six digits); `name` gives the file its extension.
 */
export async function assimpToStl(bytes: Uint8Array, name: string): Promise<Uint8Array> {
  return withFile(bytes, name, async (path) => {
    const stl = join(dirname(path), 'model.stl');
    await run('assimp', ['export', path, stl, '-fstlb']);
    return new Uint8Array(await readFile(stl));
  });
}
