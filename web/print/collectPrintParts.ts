import { Color, Mesh, Vector3, type Material, type Object3D } from 'three';
import type { BuiltModel } from '../geometry/build';
import { flattenParts, isPathLocked } from '../scene/addressing';
import type { PartPath, SceneDocument, SceneNode } from '../scene/types';
import { maxPrintTriangles, validatePrintParts, type PrintPart } from './printInput';

export const unknownPartMessage = 'Could not identify a print part.';
export const tooManyTrianglesMessage =
  'Printing preparation supports up to 150,000 visible triangles. Hide or simplify parts.';
const fallbackColor = '#a9b9ce';

interface Collected {
  part: PrintPart;
  chunks: Float64Array[];
}

function materialColor(material: Material | Material[]): string {
  const first = Array.isArray(material) ? material[0] : material;
  const color = (first as { color?: unknown } | undefined)?.color;
  return color instanceof Color ? '#' + color.getHexString() : fallbackColor;
}

/** The mesh's own node or its nearest ancestor that is an addressable part. */
function ownerOf(mesh: Object3D, parts: Map<string, { path: PartPath; node: SceneNode }>): string {
  for (let object: Object3D | null = mesh; object; object = object.parent) {
    const id: unknown = object.userData.nodeId;
    if (typeof id === 'string' && parts.has(id)) return id;
  }
  throw new Error(unknownPartMessage);
}

/** World millimetres of every corner; a mirrored mesh swaps each triangle's last two corners. */
function bakeCorners(mesh: Mesh): Float64Array {
  const position = mesh.geometry.getAttribute('position');
  const index = mesh.geometry.getIndex();
  const count = index ? index.count : position.count;
  const mirrored = mesh.matrixWorld.determinant() < 0;
  const out = new Float64Array(count * 3);
  const vertex = new Vector3();
  for (let k = 0; k < count; k++) {
    const inTriangle = k % 3;
    const source = mirrored && inTriangle !== 0 ? k + (inTriangle === 1 ? 1 : -1) : k;
    const v = index ? index.getX(source) : source;
    vertex.fromBufferAttribute(position, v).applyMatrix4(mesh.matrixWorld).multiplyScalar(1000);
    out[3 * k] = vertex.x;
    out[3 * k + 1] = vertex.y;
    out[3 * k + 2] = vertex.z;
  }
  return out;
}

function concat(chunks: Float64Array[]): Float64Array {
  const out = new Float64Array(chunks.reduce((sum, chunk) => sum + chunk.length, 0));
  let offset = 0;
  for (const chunk of chunks) {
    out.set(chunk, offset);
    offset += chunk.length;
  }
  return out;
}

/** The visible meshes of a built model as one print part per addressable part. */
export function collectPrintParts(model: BuiltModel, doc: SceneDocument): PrintPart[] {
  model.updateMatrixWorld(true);
  const addressable = new Map(flattenParts(doc).map(({ path, node }) => [node.id, { path, node }] as const));
  const collected = new Map<string, Collected>();
  let triangles = 0;

  const visit = (object: Object3D): void => {
    if (!object.visible) return;
    if (object instanceof Mesh && object.geometry.getAttribute('position')) {
      const owner = ownerOf(object, addressable);
      const index = object.geometry.getIndex();
      triangles += (index ? index.count : object.geometry.getAttribute('position').count) / 3;
      if (triangles > maxPrintTriangles) throw new Error(tooManyTrianglesMessage);
      let entry = collected.get(owner);
      if (!entry) {
        const { path, node } = addressable.get(owner) as { path: PartPath; node: SceneNode };
        entry = {
          part: {
            id: owner,
            name: node.name ? node.name : node.type,
            positions: new Float64Array(0),
            color: materialColor(object.material),
            locked: isPathLocked(doc, path),
          },
          chunks: [],
        };
        collected.set(owner, entry);
      }
      entry.chunks.push(bakeCorners(object));
    }
    for (const child of object.children) visit(child);
  };
  visit(model);

  const parts = [...collected.values()].map(({ part, chunks }) => ({ ...part, positions: concat(chunks) }));
  validatePrintParts(parts);
  return parts;
}

