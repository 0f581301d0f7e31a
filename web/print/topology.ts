/**
 * Welding of a millimetre triangle soup into an indexed mesh, and what its edges tell: open,
 * non-manifold and inconsistently wound edges, shells, their orientation and signed volumes.
 */

export type Vertex = [number, number, number];
export type Face = [number, number, number];

export interface EdgeUse {
  face: number;
  /** The face runs the edge from `a` to `b`. */
  forward: boolean;
}

export interface Edge {
  a: number;
  b: number;
  faces: EdgeUse[];
}

export interface MeshTopology {
  vertices: Vertex[];
  faces: Face[];
  /** Keyed by "a,b" with the lower index first; in order of first use. */
  edges: Map<string, Edge>;
  degenerate: Set<number>;
  duplicates: Set<number>;
  shells: number[][];
  component: number[];
  parity: number[];
  conflicts: Set<number>;
  closed: boolean[];
  consistent: boolean[];
  volume: number[];
  open: number;
  nonManifold: number;
  winding: number;
  lines: number[];
}

/** Overlay edges per part: 2,000 edges of six numbers. */
export const maxLineNumbers = 12_000;
const degenerateAreaSquared = 1e-20;

/** Nearest integer with halves rounded towards positive infinity. */
function cell(value: number, tolerance: number): number {
  return Math.round(value / tolerance);
}

function sub(p: Vertex, q: Vertex): Vertex {
  return [p[0] - q[0], p[1] - q[1], p[2] - q[2]];
}

function cross(u: Vertex, v: Vertex): Vertex {
  return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
}

function dot(u: Vertex, v: Vertex): number {
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

export function weldTopology(soup: Float64Array, tolerance: number): MeshTopology {
  const vertices: Vertex[] = [];
  const faces: Face[] = [];
  const cells = new Map<string, number>();
  for (let i = 0; i < soup.length; i += 9) {
    const face = [0, 0, 0] as Face;
    for (let c = 0; c < 3; c++) {
      const x = soup[i + 3 * c] as number;
      const y = soup[i + 3 * c + 1] as number;
      const z = soup[i + 3 * c + 2] as number;
      const key = `${cell(x, tolerance)},${cell(y, tolerance)},${cell(z, tolerance)}`;
      let index = cells.get(key);
      if (index === undefined) {
        index = vertices.length;
        vertices.push([x, y, z]);
        cells.set(key, index);
      }
      face[c] = index;
    }
    faces.push(face);
  }

  const edges = new Map<string, Edge>();
  const degenerate = new Set<number>();
  const duplicates = new Set<number>();
  const seen = new Set<string>();
  faces.forEach((face, f) => {
    const [i0, i1, i2] = face;
    const p0 = vertices[i0] as Vertex;
    const normal = cross(sub(vertices[i1] as Vertex, p0), sub(vertices[i2] as Vertex, p0));
    if (i0 === i1 || i1 === i2 || i0 === i2 || dot(normal, normal) <= degenerateAreaSquared) {
      degenerate.add(f);
      return;
    }
    const key = [...face].sort((p, q) => p - q).join(',');
    if (seen.has(key)) duplicates.add(f);
    else seen.add(key);
    for (const [from, to] of [
      [i0, i1],
      [i1, i2],
      [i2, i0],
    ] as const) {
      const a = Math.min(from, to);
      const b = Math.max(from, to);
      const edgeKey = `${a},${b}`;
      let edge = edges.get(edgeKey);
      if (!edge) {
        edge = { a, b, faces: [] };
        edges.set(edgeKey, edge);
      }
      edge.faces.push({ face: f, forward: from === a });
    }
  });

  // Neighbours with `flip`: one of the two must be reversed to agree with the other.
  const links: { to: number; flip: boolean }[][] = faces.map(() => []);
  for (const { faces: uses } of edges.values()) {
    const first = uses[0] as EdgeUse;
    for (const other of uses.slice(1)) {
      const flip = first.forward === other.forward;
      links[first.face]?.push({ to: other.face, flip });
      links[other.face]?.push({ to: first.face, flip });
    }
  }

  const component = faces.map(() => -1);
  const parity = faces.map(() => 0);
  const shells: number[][] = [];
  const conflicts = new Set<number>();
  faces.forEach((_, seed) => {
    if (degenerate.has(seed) || component[seed] !== -1) return;
    const shell = shells.length;
    const members = [seed];
    component[seed] = shell;
    for (let head = 0; head < members.length; head++) {
      const current = members[head] as number;
      for (const { to, flip } of links[current] as { to: number; flip: boolean }[]) {
        const wanted = (parity[current] as number) ^ (flip ? 1 : 0);
        if (component[to] === -1) {
          component[to] = shell;
          parity[to] = wanted;
          members.push(to);
        } else if (parity[to] !== wanted) {
          conflicts.add(shell);
        }
      }
    }
    if (members.filter((face) => parity[face] === 1).length * 2 > members.length) {
      for (const face of members) parity[face] = 1 - (parity[face] as number);
    }
    shells.push(members);
  });

  const closed = shells.map(() => true);
  const consistent = shells.map(() => true);
  let open = 0;
  let nonManifold = 0;
  let winding = 0;
  const lines: number[] = [];
  for (const edge of edges.values()) {
    const count = edge.faces.length;
    const wound = count === 2 && edge.faces[0]?.forward === edge.faces[1]?.forward;
    if (count === 1) open++;
    else if (count > 2) nonManifold++;
    else if (wound) winding++;
    for (const { face } of edge.faces) {
      const shell = component[face] as number;
      if (count !== 2) closed[shell] = false;
      if (wound) consistent[shell] = false;
    }
    if ((count !== 2 || wound) && lines.length < maxLineNumbers) {
      lines.push(...(vertices[edge.a] as Vertex), ...(vertices[edge.b] as Vertex));
    }
  }

  const volume = shells.map((members) => {
    const r = vertices[(faces[members[0] as number] as Face)[0]] as Vertex;
    let sum = 0;
    for (const f of members) {
      const [i0, i1, i2] = faces[f] as Face;
      sum += dot(sub(vertices[i0] as Vertex, r), cross(sub(vertices[i1] as Vertex, r), sub(vertices[i2] as Vertex, r))) / 6;
    }
    return sum;
  });

  return {
    vertices,
    faces,
    edges,
    degenerate,
    duplicates,
    shells,
    component,
    parity,
    conflicts,
    closed,
    consistent,
    volume,
    open,
    nonManifold,
    winding,
    lines,
  };
}

/** The inverse of welding: nine numbers per face, every corner at its vertex's coordinates. */
export function facesToSoup(vertices: readonly Vertex[], faces: readonly Face[]): Float64Array {
  const soup = new Float64Array(faces.length * 9);
  faces.forEach((face, f) => {
    face.forEach((v, c) => soup.set(vertices[v] as Vertex, f * 9 + c * 3));
  });
  return soup;
}
