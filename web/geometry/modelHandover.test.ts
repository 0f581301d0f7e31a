import { DataTexture, Group, Mesh, MeshStandardMaterial, type BufferGeometry, type Object3D } from 'three';
import { describe, expect, it } from 'vitest';
import { buildScene } from './build';
import { loadManifold } from './loadManifold';
import { parseModel, serializeModel } from './modelHandover';
import { assetIdOf, gridMesh, materialRecord, sceneOf, textureRecord } from './testScenes';

// Booleans are built by the engine's WebAssembly, which loads once before any build.
await loadManifold();

const id = assetIdOf('c');

function builtFixture() {
  const colour = textureRecord(8);
  const asset = gridMesh(8, [
    materialRecord({ maps: { map: colour, roughnessMap: { ...colour, srgb: false } } }),
    materialRecord({ maps: { map: colour } }),
  ]);
  const doc = sceneOf([
    { type: 'box', id: 'mirrored', position: [1, 2, 3], rotation: [10, 20, 30], scale: [1, -1, 1] },
    { type: 'group', id: 'hidden', hidden: true, children: [{ type: 'plane', params: { width: 2, height: 4 } }] },
    { type: 'mesh', id: 'imported', assetId: id, material: { color: '#ff8800' } },
    { type: 'boolean', operation: 'subtract', children: [{ type: 'box' }, { type: 'sphere', radius: 0.6 }] },
  ]);
  return { root: buildScene(doc, new Map([[id, asset]])), colour };
}

/** Post the serialised model the way the worker does, transferring its buffers. */
function handOver(root: Group) {
  const { model, transfer } = serializeModel(root);
  const received = structuredClone(model, { transfer });
  return { page: parseModel(received), model, transfer };
}

const objects = (root: Object3D) => {
  const list: Object3D[] = [];
  root.traverse((object) => list.push(object));
  return list;
};

describe('the model hand-over', () => {
  it('re-creates every object with its type, name, visibility, matrix, shadows and user data', () => {
    const { root } = builtFixture();
    const expected = objects(root).map((o) => ({
      type: o.type,
      name: o.name,
      visible: o.visible,
      castShadow: o.castShadow,
      receiveShadow: o.receiveShadow,
      userData: { ...o.userData },
      matrix: o.matrix.toArray(),
    }));
    const { page } = handOver(root);
    const received = objects(page);
    expect(received.map((o) => ({ type: o.type, name: o.name, visible: o.visible, castShadow: o.castShadow, receiveShadow: o.receiveShadow, userData: o.userData })))
      .toEqual(expected.map(({ matrix: _matrix, ...rest }) => rest));
    received.forEach((o, i) => o.matrix.toArray().forEach((value, k) => expect(value).toBeCloseTo(expected[i]!.matrix[k]!, 6)));
  });

  it('shows a part scaled [1, -1, 1] mirrored exactly, its scale read back as [-1, 1, 1]', () => {
    const { root } = builtFixture();
    const built = root.children[0]!.matrixWorld.clone();
    const mirrored = handOver(root).page.children[0]!;
    mirrored.updateMatrixWorld(true);
    mirrored.matrixWorld.toArray().forEach((value, k) => expect(value).toBeCloseTo(built.elements[k]!, 6));
    expect(mirrored.scale.toArray().map((v) => Math.round(v * 1e6) / 1e6)).toEqual([-1, 1, 1]);
  });

  it('carries attributes, indices and pixels as transferred typed arrays', () => {
    const { root, colour } = builtFixture();
    const planeBefore = (root.children[1]!.children[0] as Mesh).geometry.getAttribute('position').array.slice();
    const pixels = colour.pixels.slice();
    const { page, model, transfer } = handOver(root);

    for (const geometry of model.geometries as { data: { attributes: Record<string, { array: unknown }>; index?: { array: unknown } } }[]) {
      for (const attribute of Object.values(geometry.data.attributes)) expect(ArrayBuffer.isView(attribute.array)).toBe(true);
      if (geometry.data.index) expect(ArrayBuffer.isView(geometry.data.index.array)).toBe(true);
    }
    expect(transfer.length).toBeGreaterThan(0);
    // Moved, not copied: the worker's side of every array is gone.
    expect(colour.pixels.byteLength).toBe(0);

    const plane = (page.children[1]!.children[0] as Mesh).geometry;
    expect(plane.getAttribute('position').array).toBeInstanceOf(Float32Array);
    expect(Array.from(plane.getAttribute('position').array)).toEqual(Array.from(planeBefore));

    const primitive = page.children[2]!.children[0] as Mesh<BufferGeometry, MeshStandardMaterial[]>;
    expect(primitive.geometry.index!.array).toBeInstanceOf(Uint32Array);
    expect(primitive.geometry.groups.map((g) => g.materialIndex)).toEqual([0, 1]);
    const [first, second] = primitive.material;
    expect(first!.color.getHexString()).toBe('ff8800');
    const map = first!.map as DataTexture;
    expect(map).toBeInstanceOf(DataTexture);
    expect(map.image.data).toEqual(pixels);
    expect(map).toMatchObject({ wrapS: 1000, wrapT: 1001, flipY: false, colorSpace: 'srgb', generateMipmaps: true });
    expect(second!.map).toBe(map);
    expect(first!.roughnessMap!.colorSpace).toBe('');
    // One image for both settings of the same pixels.
    expect(model.images).toHaveLength(1);

    const result = page.children[3] as Mesh;
    expect(result.geometry.getAttribute('normal').array).toBeInstanceOf(Float32Array);
  });
});
