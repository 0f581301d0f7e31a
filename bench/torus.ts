/**
 * A closed, curved benchmark surface: a torus with float coordinates (not an integer grid, so
 * welding, hashing and parsing do realistic work), as a triangle soup in metres.
 */

/** Ring and tube segments giving at most `triangles` triangles (two per quad), close to it. */
function segments(triangles: number): { ring: number; tube: number } {
  const quads = Math.max(9, Math.floor(triangles / 2));
  const tube = Math.max(3, Math.round(Math.sqrt(quads / 3)));
  return { ring: Math.max(3, Math.floor(quads / tube)), tube };
}

/** A torus of major radius 0.05 m and minor radius 0.018 m, counter-clockwise seen from outside. */
export function torusSoup(triangles: number): Float32Array {
  const { ring, tube } = segments(triangles);
  const point = (i: number, j: number): [number, number, number] => {
    const u = ((i % ring) / ring) * Math.PI * 2;
    const v = ((j % tube) / tube) * Math.PI * 2;
    const r = 0.05 + 0.018 * Math.cos(v);
    return [r * Math.cos(u), r * Math.sin(u), 0.018 * Math.sin(v)];
  };
  const soup = new Float32Array(ring * tube * 18);
  let at = 0;
  const put = (p: [number, number, number]) => {
    soup.set(p, at);
    at += 3;
  };
  for (let i = 0; i < ring; i += 1) {
    for (let j = 0; j < tube; j += 1) {
      const a = point(i, j);
      const b = point(i + 1, j);
      const c = point(i + 1, j + 1);
      const d = point(i, j + 1);
      put(a), put(b), put(c);
      put(a), put(c), put(d);
    }
  }
  return soup;
}

/** The same torus as a binary STL (zero normals, as many exporters write them), in millimetres. */
export function torusStl(soup: Float32Array): Uint8Array {
  const count = soup.length / 9;
  const bytes = new Uint8Array(84 + 50 * count);
  const view = new DataView(bytes.buffer);
  bytes.set(new TextEncoder().encode('torus'));
  view.setUint32(80, count, true);
  for (let t = 0; t < count; t += 1) {
    for (let k = 0; k < 9; k += 1) view.setFloat32(84 + 50 * t + 12 + 4 * k, (soup[9 * t + k] as number) * 1000, true);
  }
  return bytes;
}

/** The same torus as OBJ text with shared vertex lines, in millimetres. */
export function torusObj(soup: Float32Array): string {
  const lines: string[] = [];
  const indexOf = new Map<string, number>();
  const faces: string[] = [];
  for (let t = 0; t < soup.length; t += 9) {
    const corners: number[] = [];
    for (let c = 0; c < 3; c += 1) {
      const key = Array.from(soup.subarray(t + 3 * c, t + 3 * c + 3), (value) => (value * 1000).toFixed(6)).join(' ');
      let index = indexOf.get(key);
      if (index === undefined) {
        lines.push(`v ${key}`);
        index = lines.length;
        indexOf.set(key, index);
      }
      corners.push(index);
    }
    faces.push(`f ${corners.join(' ')}`);
  }
  return `${lines.join('\n')}\n${faces.join('\n')}\n`;
}

/**
 * A torus of `quads` quads (major radius 50 mm, minor 18 mm) as OBJ text in millimetres, each
 * vertex line carrying an sRGB colour that runs round the ring.
 */
export function colouredTorusQuadObj(quads: number): string {
  const tube = Math.max(3, Math.round(Math.sqrt(quads / 3)));
  const ring = Math.max(3, Math.floor(quads / tube));
  const lines: string[] = [];
  for (let i = 0; i < ring; i += 1) {
    for (let j = 0; j < tube; j += 1) {
      const u = (i / ring) * Math.PI * 2;
      const v = (j / tube) * Math.PI * 2;
      const r = 50 + 18 * Math.cos(v);
      const colour = [0.5 + 0.5 * Math.cos(u), 0.5 + 0.5 * Math.sin(u), j / tube].map((c) => c.toFixed(4)).join(' ');
      lines.push(`v ${(r * Math.cos(u)).toFixed(6)} ${(r * Math.sin(u)).toFixed(6)} ${(18 * Math.sin(v)).toFixed(6)} ${colour}`);
    }
  }
  const vertex = (i: number, j: number) => (i % ring) * tube + (j % tube) + 1;
  for (let i = 0; i < ring; i += 1) {
    for (let j = 0; j < tube; j += 1) lines.push(`f ${vertex(i, j)} ${vertex(i + 1, j)} ${vertex(i + 1, j + 1)} ${vertex(i, j + 1)}`);
  }
  return `${lines.join('\n')}\n`;
}
