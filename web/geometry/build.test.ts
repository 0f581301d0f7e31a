import {
  Box3,
  DataTexture,
  DoubleSide,
  FrontSide,
  Group,
  LinearMipmapLinearFilter,
  Mesh,
  MeshStandardMaterial,
  NoColorSpace,
  SRGBColorSpace,
  Texture,
  Vector3,
  type BufferGeometry,
  type Object3D,
} from 'three';
import { Evaluator } from 'three-bvh-csg';
import { describe, expect, it, vi } from 'vitest';
import { buildScene, missingGeometryMessage, modelExtentMessage, tooManyTrianglesMessage } from './build';
import { solidBoolean } from './buildBoolean';
import { disposeTree } from './disposeTree';
import { loadManifold } from './loadManifold';
import { manifoldEngine } from './manifoldEngine';
import { assetIdOf, gridMesh, materialRecord, sceneOf, textureRecord } from './testScenes';

// Booleans are built by the engine's WebAssembly, which loads once before any build.
await loadManifold();

const meshOf = (object: Object3D | undefined) => object as Mesh<BufferGeometry, MeshStandardMaterial>;
const sizeOf = (object: Object3D) => new Box3().setFromObject(object).getSize(new Vector3()).toArray();
const expectClose = (actual: number[], expected: number[]) =>
  actual.forEach((value, i) => expect(value).toBeCloseTo(expected[i] as number, 5));

/** Signed volume of a closed triangle mesh: positive when its triangles face outward. */
function signedVolume(geometry: BufferGeometry): number {
  const position = geometry.getAttribute('position');
  const index = geometry.index;
  const a = new Vector3();
  const b = new Vector3();
  const c = new Vector3();
  let volume = 0;
  const count = index ? index.count : position.count;
  for (let i = 0; i < count; i += 3) {
    const at = (k: number) => (index ? index.getX(i + k) : i + k);
    a.fromBufferAttribute(position, at(0));
    b.fromBufferAttribute(position, at(1));
    c.fromBufferAttribute(position, at(2));
    volume += a.dot(b.cross(c)) / 6;
  }
  return volume;
}

describe('the model root', () => {
  it.each([
    [undefined, 'Model'],
    ['Robot', 'Robot'],
  ])('an empty document named %s builds an empty root group %s', (name, expected) => {
    const root = buildScene(sceneOf([], name));
    expect(root).toBeInstanceOf(Group);
    expect(root.name).toBe(expected);
    expect(root.children).toHaveLength(0);
    expect(root.userData).toEqual({});
  });
});

describe('procedural parts', () => {
  it.each([
    ['a box whose width was clamped to 0 takes the default', { type: 'box', params: { width: -2, height: 2 } }, [1, 2, 1]],
    ['a sphere of default radius', { type: 'sphere' }, [1, 1, 1]],
    ['a cone', { type: 'cone', params: { radius: 0.25, height: 3 } }, [0.5, 3, 0.5]],
    ['a torus lies in the XY plane', { type: 'torus' }, [1.3, 1.3, 0.3]],
    ['a capsule is length plus two radii tall', { type: 'capsule', params: { radius: 0.25, length: 1 } }, [0.5, 1.5, 0.5]],
    ['a plane lies flat in XZ', { type: 'plane', params: { width: 2, height: 3 } }, [2, 0, 3]],
    ['an extrusion runs from 0 to depth along +Z', { type: 'extrude', params: { points: [[0, 0], [1, 0], [1, 1], [0, 1]], depth: 0.5 } }, [1, 1, 0.5]],
    ['a bevel grows the walls and moves the caps out', { type: 'extrude', params: { points: [[0, 0], [0, 1], [1, 1], [1, 0]], depth: 0.5, bevel: 0.1 } }, [1.2, 1.2, 0.7]],
    ['a lathe revolves its profile about Y', { type: 'lathe', params: { points: [[0, 0], [0.5, 0], [0.5, 2], [0, 2]], segments: 8 } }, [1, 2, 1]],
  ])('%s', (_label, node, size) => {
    const part = meshOf(buildScene(sceneOf([node])).children[0]);
    expectClose(sizeOf(part), size);
  });

  // File readers join triangles by equal coordinates, so seams and poles must meet exactly.
  it.each([
    ['sphere', {}],
    ['cylinder', {}],
    ['cone', {}],
    ['torus', {}],
    ['capsule', {}],
    ['lathe', { points: [[0, 0], [0.5, 0], [0.5, 1], [0, 1]] }],
  ])('a %s at the origin is closed by exact coordinates, with no zero-area triangle', (type, params) => {
    const { geometry } = meshOf(buildScene(sceneOf([{ type, params }])).children[0]);
    const position = geometry.getAttribute('position');
    const index = geometry.index!;
    const place = (i: number) => `${position.getX(i)},${position.getY(i)},${position.getZ(i)}`;
    const edges = new Map<string, number>();
    for (let t = 0; t < index.count; t += 3) {
      const corners = [0, 1, 2].map((k) => place(index.getX(t + k)));
      expect(new Set(corners).size).toBe(3);
      corners.forEach((corner, k) => {
        const key = [corner, corners[(k + 1) % 3]].sort().join(' ');
        edges.set(key, (edges.get(key) ?? 0) + 1);
      });
    }
    expect([...edges.values()].filter((uses) => uses !== 2)).toEqual([]);
  });

  it('a cylinder with radiusTop 0 and radius 0.4 has a pointed top and a 0.4 m bottom', () => {
    const part = meshOf(buildScene(sceneOf([{ type: 'cylinder', params: { radiusTop: 0, radius: 0.4 } }])).children[0]);
    const position = part.geometry.getAttribute('position');
    let topRadius = 0;
    let bottomRadius = 0;
    for (let i = 0; i < position.count; i += 1) {
      const r = Math.hypot(position.getX(i), position.getZ(i));
      if (position.getY(i) > 0.49) topRadius = Math.max(topRadius, r);
      else if (position.getY(i) < -0.49) bottomRadius = Math.max(bottomRadius, r);
    }
    expect(topRadius).toBeCloseTo(0, 6);
    expect(bottomRadius).toBeCloseTo(0.4, 6);
  });

  it('the extrusion caps start at z = -bevel and the walls keep the outline between them', () => {
    const part = meshOf(buildScene(sceneOf([{ type: 'extrude', params: { points: [[0, 0], [1, 0], [1, 1], [0, 1]], depth: 0.5, bevel: 0.1 } }])).children[0]);
    part.geometry.computeBoundingBox();
    expectClose(part.geometry.boundingBox!.min.toArray(), [-0.1, -0.1, -0.1]);
    expectClose(part.geometry.boundingBox!.max.toArray(), [1.1, 1.1, 0.6]);
  });

  it('a plane faces +Y and is its height long towards -Z; the generator segment counts hold', () => {
    const [plane, sphere, torus] = buildScene(
      sceneOf([{ type: 'plane', params: { width: 1, height: 2 } }, { type: 'sphere' }, { type: 'torus' }]),
    ).children.map(meshOf);
    expect(plane!.geometry.getAttribute('normal').getY(0)).toBeCloseTo(1, 6);
    // Its first vertex is the generator's top-left corner (+Y before it was laid flat).
    expect(plane!.geometry.getAttribute('position').getZ(0)).toBeCloseTo(-1, 6);
    expect(sphere!.geometry.index!.count / 3).toBe(48 * 32 * 2 - 2 * 48);
    expect(torus!.geometry.index!.count / 3).toBe(24 * 64 * 2);
  });

  it('carries the node’s name, visibility, transform, path, ID and material', () => {
    const root = buildScene(
      sceneOf([
        { type: 'box', id: 'first' },
        {
          type: 'group',
          name: 'Arm',
          id: 'arm',
          hidden: true,
          position: [1, 2, 3],
          rotation: [90, 0, -45],
          scale: [2, -1, 0.5],
          children: [
            { type: 'sphere', id: 'hand', name: 'Hand', material: { color: '#abc', opacity: 0.4, emissive: '#102030', metalness: 0.7, roughness: 0.2 } },
            { type: 'lathe', params: { points: [[0.2, 0], [0.3, 1]] } },
            { type: 'plane' },
          ],
        },
      ]),
    );
    const [box, arm] = root.children;
    expect(box).toMatchObject({ name: 'box', visible: true, castShadow: true, receiveShadow: true, userData: { nodePath: '0', nodeId: 'first' } });
    expect(arm).toBeInstanceOf(Group);
    expect(arm).toMatchObject({ name: 'Arm', visible: false, userData: { nodePath: '1', nodeId: 'arm' } });
    expect(arm!.position.toArray()).toEqual([1, 2, 3]);
    expectClose(arm!.rotation.toArray().slice(0, 3) as number[], [Math.PI / 2, 0, -Math.PI / 4]);
    expect(arm!.rotation.order).toBe('XYZ');
    expect(arm!.scale.toArray()).toEqual([2, -1, 0.5]);

    const [hand, lathe, plane] = arm!.children.map(meshOf);
    expect(hand!.userData).toEqual({ nodePath: '1.0', nodeId: 'hand' });
    expect(hand!.name).toBe('Hand');
    const material = hand!.material;
    expect(material.color.getHexString()).toBe('aabbcc');
    expect(material.emissive.getHexString()).toBe('102030');
    expect(material).toMatchObject({ opacity: 0.4, transparent: true, metalness: 0.7, roughness: 0.2, side: FrontSide });
    expect(lathe!.material.side).toBe(DoubleSide);
    expect(plane!.material.side).toBe(DoubleSide);
    expect(box && meshOf(box).material).toMatchObject({ transparent: false, opacity: 1 });
    expect(meshOf(box).material.emissive.getHexString()).toBe('000000');
  });
});

describe('model limits', () => {
  it('a box 6 km out beside one 5 km the other way exceeds 10 km; hidden parts count', () => {
    const far = (x: number) => ({ type: 'group', scale: [10, 10, 10], hidden: true, children: [{ type: 'box', position: [x, 0, 0] }] });
    expect(() => buildScene(sceneOf([far(600), far(-500)]))).toThrow(modelExtentMessage);
    expect(() => buildScene(sceneOf([far(400), far(-500)]))).not.toThrow();
  });

  it('168 spheres stay just under 500,000 triangles; a 169th, hidden, breaks the limit', () => {
    const spheres = (count: number) => Array.from({ length: count }, (_, i) => ({ type: 'sphere', hidden: i === 168 }));
    const model = buildScene(sceneOf(spheres(168)));
    expect(model.children).toHaveLength(168);
    disposeTree(model);
    expect(() => buildScene(sceneOf(spheres(169)))).toThrow(tooManyTrianglesMessage);
  });
});

describe('booleans', () => {
  const unitBox = (fields: object = {}) => ({ type: 'box', ...fields });

  it('subtracts a mirrored operand with correct winding, in the boolean’s own frame', () => {
    // Without the flip, the mirrored cutter's triangles would face inward and the cut go wrong.
    const cutter = unitBox({ position: [0.25, 0, 0], scale: [-1.5, 2, 2], params: { width: 0.5 } });
    const root = buildScene(
      sceneOf([{ type: 'boolean', id: 'cut', operation: 'subtract', position: [5, 0, 0], material: { color: '#ff0000' }, children: [unitBox({ material: { color: '#00ff00' } }), cutter] }]),
    );
    const result = meshOf(root.children[0]);
    expect(result.children).toHaveLength(0);
    expect(result.userData).toEqual({ nodePath: '0', nodeId: 'cut' });
    expect(result.position.x).toBe(5);
    expect(result).toMatchObject({ castShadow: false, receiveShadow: false, name: 'boolean' });
    expect(result.material.color.getHexString()).toBe('ff0000');
    expect(result.material.side).toBe(FrontSide);
    expect(result.geometry.index).toBeNull();
    expect(Object.keys(result.geometry.attributes).sort()).toEqual(['normal', 'position']);
    // The cutter spans x -0.125..0.625, so the base keeps x -0.5..-0.125.
    result.geometry.computeBoundingBox();
    expect(result.geometry.boundingBox!.max.x).toBeCloseTo(-0.125, 5);
    expect(signedVolume(result.geometry)).toBeCloseTo(0.375, 4);
  });

  it('nests, lets a hidden operand take part and ignores the operands’ materials', () => {
    const root = buildScene(
      sceneOf([
        {
          type: 'boolean',
          operation: 'intersect',
          children: [
            { type: 'boolean', operation: 'union', children: [unitBox(), unitBox({ position: [1, 0, 0] })] },
            unitBox({ hidden: true, params: { width: 4, height: 0.5, depth: 4 }, position: [0, 0.25, 0] }),
          ],
        },
      ]),
    );
    const result = meshOf(root.children[0]);
    expect(result.visible).toBe(true);
    expect(signedVolume(result.geometry)).toBeCloseTo(2 * 0.5, 4);
    expect(result.material.color.getHexString()).toBe('b0b4bb');
  });

  it.each([
    [undefined, "Boolean 'intersect' has an empty result"],
    ['Hinge', "Boolean 'Hinge' has an empty result"],
  ])('two apart operands under intersect (name %s) fail with the empty-result sentence', (name, message) => {
    const doc = sceneOf([{ type: 'boolean', name, operation: 'intersect', children: [unitBox(), unitBox({ position: [3, 0, 0] })] }]);
    expect(() => buildScene(doc)).toThrow(message);
  });

  const tinyBox = (position: number[]) => unitBox({ params: { width: 0.001, height: 0.001, depth: 0.001 }, position });
  const hugeBox = (position: number[]) => unitBox({ params: { width: 100, height: 100, depth: 100 }, position });

  it.each([
    ['boxes touching at a face', 'intersect', [unitBox(), unitBox({ position: [1, 0, 0] })]],
    ['boxes touching at an edge', 'intersect', [unitBox(), unitBox({ position: [1, 1, 0] })]],
    ['boxes touching at a corner', 'intersect', [unitBox(), unitBox({ position: [1, 1, 1] })]],
    ['turned boxes touching at a face', 'intersect', [unitBox({ rotation: [0, 0, 30] }), unitBox({ rotation: [0, 0, 30], position: [Math.cos(Math.PI / 6), Math.sin(Math.PI / 6), 0] })]],
    ['millimetre boxes touching at a face', 'intersect', [tinyBox([0, 0, 0]), tinyBox([0.001, 0, 0])]],
    ['hundred-metre boxes touching at a face', 'intersect', [hugeBox([0, 0, 0]), hugeBox([100, 0, 0])]],
    ['a box and one far away', 'intersect', [unitBox(), unitBox({ position: [3, 0, 0] })]],
    ['a box minus itself', 'subtract', [unitBox(), unitBox()]],
    ['a box minus a larger one around it', 'subtract', [unitBox(), unitBox({ scale: [2, 2, 2] })]],
  ])('refuses a result without volume as empty: %s', (_, operation, children) => {
    expect(() => buildScene(sceneOf([{ type: 'boolean', name: 'Seam', operation, children }]))).toThrow("Boolean 'Seam' has an empty result");
    // Nested, the inner boolean names itself; the outer one is never reached.
    const nested = { type: 'boolean', operation: 'union', children: [unitBox({ position: [5, 0, 0] }), { type: 'boolean', name: 'Seam', operation, children }] };
    expect(() => buildScene(sceneOf([nested]))).toThrow("Boolean 'Seam' has an empty result");
  });

  it.each([
    ['a slab a hundred-thousandth of the boxes thick', [unitBox(), unitBox({ position: [1 - 1e-5, 0, 0] })], 1e-5],
    ['millimetre boxes overlapping by five micrometres', [tinyBox([0, 0, 0]), tinyBox([0.001 - 5e-6, 0, 0])], 5e-12],
  ])('keeps a thin but real intersection: %s', (_, children, volume) => {
    const root = buildScene(sceneOf([{ type: 'boolean', operation: 'intersect', children }]));
    expect(signedVolume(meshOf(root.children[0]).geometry) / volume).toBeCloseTo(1, 1);
  });

  it('builds a union of centimetre boxes that share only an edge, and the parts beside it', () => {
    const centimetreBox = (position: number[]) => unitBox({ params: { width: 0.01, height: 0.01, depth: 0.01 }, position });
    const root = buildScene(sceneOf([{ type: 'boolean', operation: 'union', children: [centimetreBox([0, 0, 0]), centimetreBox([0.01, 0.01, 0])] }, { type: 'sphere', position: [1, 0, 0] }]));
    expect(root.children).toHaveLength(2);
    expect(signedVolume(meshOf(root.children[0]).geometry) / 2e-6).toBeCloseTo(1, 5);
  });

  it('refuses a result that the engine marks invalid with a sentence naming the boolean', () => {
    const { Manifold } = manifoldEngine();
    const cube = Manifold.cube([1, 1, 1], true);
    const broken = cube.transform([Number.NaN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
    try {
      expect(() => solidBoolean(cube, broken, 'union', 'Hinge')).toThrow("Boolean 'Hinge' has an invalid result (NonFiniteVertex)");
    } finally {
      cube.delete();
      broken.delete();
    }
  });

  it.each([
    // The box's cut through the sphere carries the sphere's interpolated normals into the hole.
    ['a box minus a sphere', [unitBox({ params: { width: 2, height: 2, depth: 2 } }), { type: 'sphere', position: [0, 1, 0] }], {}],
    ['a mirrored nested boolean', [{ type: 'boolean', operation: 'subtract', scale: [-1, 1, 2], rotation: [0, 30, 0], children: [unitBox(), { type: 'sphere', position: [0.5, 0, 0] }] }, unitBox({ position: [0.5, 0.5, 0] })], { scale: [1, -1, 1] }],
  ])('keeps every normal on the outer side of its triangle, and smooth where it cuts a sphere (%s)', (_, children, fields) => {
    const csg = vi.spyOn(Evaluator.prototype, 'evaluate');
    const root = buildScene(sceneOf([{ type: 'boolean', operation: 'subtract', children, ...fields }]));
    expect(csg).not.toHaveBeenCalled();
    csg.mockRestore();
    const geometry = meshOf(root.children[0]).geometry;
    const position = geometry.getAttribute('position');
    const normal = geometry.getAttribute('normal');
    const [a, b, c, n] = [new Vector3(), new Vector3(), new Vector3(), new Vector3()];
    const curved = new Set<string>();
    for (let k = 0; k < position.count; k += 3) {
      a.fromBufferAttribute(position, k);
      b.fromBufferAttribute(position, k + 1);
      c.fromBufferAttribute(position, k + 2);
      const face = c.sub(b).cross(a.sub(b)).normalize();
      for (let corner = k; corner < k + 3; corner += 1) {
        n.fromBufferAttribute(normal, corner);
        expect(n.length()).toBeCloseTo(1, 5);
        expect(n.dot(face)).toBeGreaterThan(0.5);
        if (n.dot(face) < 0.9999) curved.add(n.toArray().map((v) => v.toFixed(3)).join());
      }
    }
    // Flat shading would give one normal per face: the sphere's part has many more.
    expect(curved.size).toBeGreaterThan(100);
  });

  const unionSentence = "Boolean 'union' has an empty result";
  it.each([
    ['a lathe that touches its axis midway', { type: 'lathe', params: { points: [[0, 0], [0.5, 0.25], [0, 0.5], [0.5, 0.75], [0, 1]] } }, 0, 'builds'],
    ['a lathe profile drawn downwards', { type: 'lathe', params: { points: [[0, 1], [0.5, 1], [0.5, 0], [0, 0]] } }, 0, 'builds'],
    // The surface evaluator leaves it open, and an open result is no solid, in either frame the operands meet in.
    ['an extrude whose outline crosses itself', { type: 'extrude', params: { points: [[0, 0], [1, 1], [1, 0], [0, 1]] } }, 2, unionSentence],
    ['a cylinder pointed at both ends', { type: 'cylinder', params: { radiusTop: 0, radiusBottom: 0 } }, 1, 'builds'],
    ['a box thinner than the weld', unitBox({ params: { depth: 1e-8 } }), 1, 'builds'],
  ])('with %s as an operand, goes through the surface evaluator only when that is no closed solid', (_, operand, csgCalls, outcome) => {
    const csg = vi.spyOn(Evaluator.prototype, 'evaluate');
    const warn = vi.spyOn(console, 'warn');
    try {
      // The first operand is a nested closed solid, handed back as triangles when the other is not one.
      const cut = { type: 'boolean', operation: 'subtract', children: [unitBox(), { type: 'sphere', params: { radius: 0.3 }, position: [0.5, 0.5, 0.5] }] };
      const build = () => buildScene(sceneOf([{ type: 'boolean', operation: 'union', children: [cut, operand] }]));
      if (outcome === 'builds') expect(meshOf(build().children[0]).geometry.getAttribute('position').count).toBeGreaterThan(0);
      else expect(build).toThrow(outcome);
      expect(csg).toHaveBeenCalledTimes(csgCalls);
      expect(warn).not.toHaveBeenCalled();
    } finally {
      csg.mockRestore();
      warn.mockRestore();
    }
  });
});

describe('imported meshes', () => {
  const id = assetIdOf('a');

  it('become a group of primitive meshes that select their node', () => {
    const texture = textureRecord(4);
    const asset = gridMesh(4, [materialRecord({ side: 2, emissive: '#010203', alphaTest: 0.5, normalScale: [2, -1], maps: { map: texture, normalMap: textureRecord(2, false) } }), materialRecord()]);
    asset.primitives[0]!.colors = new Float32Array((asset.primitives[0]!.positions.length / 3) * 4).fill(1);
    asset.primitives[0]!.colorSize = 4;
    const root = buildScene(sceneOf([{ type: 'group', children: [{ type: 'mesh', assetId: id, id: 'imported', position: [1, 0, 0] }] }]), new Map([[id, asset]]));
    const node = root.children[0]!.children[0]!;
    expect(node).toBeInstanceOf(Group);
    expect(node.userData).toEqual({ nodePath: '0.0', nodeId: 'imported' });
    const primitive = node.children[0] as Mesh<BufferGeometry, MeshStandardMaterial[]>;
    expect(primitive).toMatchObject({ name: '', castShadow: false, receiveShadow: false, userData: { selectionPath: '0.0' } });
    expect(primitive.matrix.equals(new Mesh().matrix)).toBe(true);
    // The record's arrays are wrapped, not copied.
    expect(primitive.geometry.getAttribute('position').array).toBe(asset.primitives[0]!.positions);
    expect(primitive.geometry.getAttribute('color').itemSize).toBe(4);
    expect(primitive.geometry.groups).toEqual([
      { start: 0, count: 6, materialIndex: 0 },
      { start: 6, count: 6, materialIndex: 1 },
    ]);
    const [first, second] = primitive.material;
    expect(first).toMatchObject({ side: DoubleSide, alphaTest: 0.5, vertexColors: true, transparent: false });
    expect(first!.emissive.getHexString()).toBe('010203');
    expect(first!.normalScale.toArray()).toEqual([2, -1]);
    const map = first!.map as DataTexture;
    expect(map.image).toMatchObject({ data: texture.pixels, width: 4, height: 4 });
    expect(map).toMatchObject({ wrapS: 1000, wrapT: 1001, colorSpace: SRGBColorSpace, flipY: false, minFilter: LinearMipmapLinearFilter, generateMipmaps: true });
    expect(first!.normalMap!.colorSpace).toBe(NoColorSpace);
    expect(second!.map).toBeNull();
  });

  it('a node material overrides only the fields it gives, on every material', () => {
    const texture = textureRecord(2);
    const asset = gridMesh(4, [materialRecord({ maps: { map: texture } }), materialRecord({ opacity: 0.9 })]);
    const build = (material?: object) =>
      (buildScene(sceneOf([{ type: 'mesh', assetId: id, material }]), new Map([[id, asset]])).children[0]!.children[0] as Mesh<BufferGeometry, MeshStandardMaterial[]>).material;

    const recoloured = build({ color: '#ff0000' });
    expect(recoloured.map((m) => m.color.getHexString())).toEqual(['ff0000', 'ff0000']);
    expect(recoloured[0]).toMatchObject({ metalness: 0.25, roughness: 0.75, opacity: 1, transparent: false });
    expect(recoloured[0]!.map).toBeInstanceOf(Texture);
    expect(recoloured[1]).toMatchObject({ opacity: 0.9, transparent: true });

    expect(build({ opacity: 0.5 }).map((m) => [m.opacity, m.transparent])).toEqual([[0.5, true], [0.5, true]]);
    expect(build({ opacity: 1 }).map((m) => m.transparent)).toEqual([false, false]);
  });

  it('shares one texture per pixel buffer with equal settings, across materials and assets', () => {
    const texture = textureRecord(2);
    const other = assetIdOf('b');
    const asset = gridMesh(4, [materialRecord({ maps: { map: texture, emissiveMap: texture } }), materialRecord({ maps: { roughnessMap: { ...texture, srgb: false } } })]);
    const root = buildScene(sceneOf([{ type: 'mesh', assetId: id }, { type: 'mesh', assetId: other }]), new Map([[id, asset], [other, gridMesh(2, [materialRecord({ maps: { map: texture } })])]]));
    const materialsOf = (i: number) => [(root.children[i]!.children[0] as Mesh).material].flat() as MeshStandardMaterial[];
    const [first, second] = materialsOf(0);
    const [third] = materialsOf(1);
    expect(first!.emissiveMap).toBe(first!.map);
    expect(third!.map).toBe(first!.map);
    expect(second!.roughnessMap).not.toBe(first!.map);
    expect(second!.roughnessMap!.source).toBe(first!.map!.source);
  });

  it('fails for a missing or invalid asset before building anything', () => {
    expect(() => buildScene(sceneOf([{ type: 'mesh', assetId: id }]))).toThrow(missingGeometryMessage);
    const broken = gridMesh(2);
    delete (broken.primitives[0] as { normals?: Float32Array }).normals;
    expect(() => buildScene(sceneOf([{ type: 'mesh', assetId: id }]), new Map([[id, broken]]))).toThrow(
      'Imported geometry must be finite and within 10 km of its origin.',
    );
  });

  it('counts an asset once per node: 120,000 triangles used five times fail at the fifth', () => {
    const asset = gridMesh(120_000);
    const nodes = (count: number) => Array.from({ length: count }, () => ({ type: 'mesh', assetId: id }));
    const model = buildScene(sceneOf(nodes(4)), new Map([[id, asset]]));
    expect(model.children).toHaveLength(4);
    expect(() => buildScene(sceneOf(nodes(5)), new Map([[id, asset]]))).toThrow(tooManyTrianglesMessage);
  });
});

describe('disposeTree', () => {
  it('frees every geometry and material, and a texture shared by two materials once', () => {
    const texture = new Texture();
    const materials = [new MeshStandardMaterial({ map: texture }), new MeshStandardMaterial({ map: texture, emissiveMap: texture })];
    const root = new Group().add(new Mesh(undefined, materials[0]), new Group().add(new Mesh(undefined, materials)));
    const geometries = root.children.flatMap((child) => [child, ...child.children]).filter((o): o is Mesh => (o as Mesh).isMesh).map((m) => vi.spyOn(m.geometry, 'dispose'));
    const textureDisposals = vi.spyOn(texture, 'dispose');
    const materialDisposals = materials.map((m) => vi.spyOn(m, 'dispose'));
    disposeTree(root);
    expect(textureDisposals).toHaveBeenCalledTimes(1);
    geometries.forEach((spy) => expect(spy).toHaveBeenCalledTimes(1));
    materialDisposals.forEach((spy) => expect(spy).toHaveBeenCalled());
  });
});
