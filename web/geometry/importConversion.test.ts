import {
  BufferAttribute,
  BufferGeometry,
  DataTexture,
  Group,
  InterleavedBuffer,
  InterleavedBufferAttribute,
  Line,
  Mesh,
  MeshStandardMaterial,
  Points,
  SRGBColorSpace,
  Vector3,
  type Object3D,
} from 'three';
import { describe, expect, it } from 'vitest';
import { convertLoadedTree } from './importConversion';
import type { ImportSettings, MeshPrimitive } from './importedMesh';

const metres: ImportSettings = { format: 'obj', unit: 'm', up: 'y' };

/** One triangle, counter-clockwise seen from +Z, with no normals. */
function triangleGeometry(): BufferGeometry {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]), 3));
  return geometry;
}

const meshOf = (geometry = triangleGeometry()) => new Mesh(geometry, new MeshStandardMaterial());
const group = (...children: Object3D[]) => new Group().add(...children);

/** Right-hand normal of triangle t of a soup. */
function faceNormal(p: Float32Array, t: number): Vector3 {
  const [a, b, c] = [0, 1, 2].map((k) => new Vector3().fromArray(p, 9 * t + 3 * k)) as [Vector3, Vector3, Vector3];
  return b.sub(a).cross(c.sub(a)).normalize();
}

describe('convertLoadedTree', () => {
  it.each<[Pick<ImportSettings, 'unit' | 'up'>, number[], number[]]>([
    [{ unit: 'mm', up: 'z' }, [0, 0, 1], [0, 0.001, 0]],
    [{ unit: 'mm', up: 'z' }, [0, 1, 0], [0, 0, -0.001]],
    [{ unit: 'in', up: 'y' }, [1, 2, 3], [0.0254, 0.0508, 0.0762]],
    [{ unit: 'cm', up: 'y' }, [1, 0, 0], [0.01, 0, 0]],
  ])('with %o takes the source point %o to %o metres', (settings, source, expected) => {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(new Float32Array([...source, 0, 0, 0, 0, 0, 0]), 3));
    const [primitive] = convertLoadedTree(meshOf(geometry), settings);
    expect(Array.from(primitive?.positions.slice(0, 3) ?? [])).toEqual(expected.map((v) => expect.closeTo(v, 7)));
  });

  it('keeps a mirrored source mesh facing outward, with normals that agree with its winding', () => {
    const mirrored = meshOf();
    mirrored.scale.set(-1, 1, 1);
    const [primitive] = convertLoadedTree(group(mirrored), metres) as [MeshPrimitive];
    // Mirrored in X, the triangle's front would face -Z unless its winding is flipped.
    expect(faceNormal(primitive.positions, 0).z).toBeCloseTo(1);
    expect(Array.from(primitive.normals.slice(0, 3))).toEqual([0, 0, 1]);
  });

  it('bakes node transforms and counts a shared mesh once per node', () => {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(new Float32Array(9 * 50_000), 3));
    geometry.setAttribute('normal', new BufferAttribute(new Float32Array(9 * 50_000), 3));
    const material = new MeshStandardMaterial();
    const instances = [0, 1, 2].map((x) => {
      const instance = new Mesh(geometry, material);
      instance.position.x = x;
      return instance;
    });
    const primitives = convertLoadedTree(group(...instances), metres);
    expect(primitives.map((p) => p.positions[0])).toEqual([0, 1, 2]);
    expect(() => convertLoadedTree(group(...instances, new Mesh(geometry, material)), metres)).toThrow(
      'Import exceeds 150,000 triangles including mesh instances.',
    );
  });

  it('refuses a 129th mesh, and lines and points anywhere in the tree', () => {
    expect(convertLoadedTree(group(...Array.from({ length: 128 }, () => meshOf())), metres)).toHaveLength(128);
    expect(() => convertLoadedTree(group(...Array.from({ length: 129 }, () => meshOf())), metres)).toThrow(
      'Import supports at most 128 meshes.',
    );
    for (const stray of [new Line(triangleGeometry()), new Points(triangleGeometry())]) {
      expect(() => convertLoadedTree(group(meshOf(), group(stray)), metres)).toThrow(
        'Only triangle meshes are supported; remove lines and points first.',
      );
    }
  });

  it('reads interleaved and normalised integer attributes as plain floats and copies a 16-bit index', () => {
    const geometry = new BufferGeometry();
    const interleaved = new InterleavedBuffer(new Float32Array([0, 0, 0, 9, 2, 0, 0, 9, 0, 2, 0, 9]), 4);
    geometry.setAttribute('position', new InterleavedBufferAttribute(interleaved, 3, 0));
    geometry.setAttribute('uv', new BufferAttribute(new Uint8Array([255, 0, 0, 255, 0, 0]), 2, true));
    geometry.setIndex(new BufferAttribute(new Uint16Array([0, 1, 2]), 1));
    geometry.addGroup(0, 3);
    const [primitive] = convertLoadedTree(meshOf(geometry), metres) as [MeshPrimitive];
    expect(primitive.positions).toEqual(new Float32Array([0, 0, 0, 2, 0, 0, 0, 2, 0]));
    expect(primitive.uv).toEqual(new Float32Array([1, 0, 0, 1, 0, 0]));
    expect(primitive.indices).toEqual(new Uint32Array([0, 1, 2]));
    expect(primitive.groups).toEqual([{ start: 0, count: 3, materialIndex: 0 }]);
    expect(Array.from(primitive.normals.slice(0, 3))).toEqual([0, 0, 1]);
  });

  it('records material fields and textures, one pixel buffer shared by two slots', () => {
    const pixels = new Uint8Array(16);
    const texture = new DataTexture(pixels, 2, 2);
    const colour = new DataTexture(new Uint8Array(16), 2, 2);
    colour.colorSpace = SRGBColorSpace;
    const material = new MeshStandardMaterial({
      color: 0x336699,
      metalness: 0.25,
      roughness: 0.5,
      opacity: 0.75,
      side: 2,
      emissive: 0x102030,
      alphaTest: 0.5,
      map: colour,
      roughnessMap: texture,
      metalnessMap: texture,
    });
    const [primitive] = convertLoadedTree(new Mesh(triangleGeometry(), material), metres) as [MeshPrimitive];
    const record = primitive.materials[0];
    expect(record).toMatchObject({ color: '#336699', metalness: 0.25, roughness: 0.5, opacity: 0.75, side: 2, emissive: '#102030', alphaTest: 0.5, normalScale: [1, 1] });
    expect(Object.keys(record?.maps ?? {})).toEqual(['map', 'roughnessMap', 'metalnessMap']);
    expect(record?.maps?.map).toMatchObject({ width: 2, height: 2, wrapS: 1001, wrapT: 1001, srgb: true });
    expect(record?.maps?.roughnessMap?.pixels).toBe(pixels);
    expect(record?.maps?.metalnessMap?.pixels).toBe(pixels);
    expect(record?.maps?.roughnessMap?.srgb).toBe(false);
  });

  it('refuses texture pixels that are not bytes', () => {
    const material = new MeshStandardMaterial({ map: new DataTexture(new Float32Array(16), 2, 2) });
    expect(() => convertLoadedTree(new Mesh(triangleGeometry(), material), metres)).toThrow('Texture pixels were not decoded safely.');
  });
});
