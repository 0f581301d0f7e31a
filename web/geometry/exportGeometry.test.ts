import {
  BoxGeometry,
  BufferAttribute,
  BufferGeometry,
  DataTexture,
  Group,
  Matrix4,
  Mesh,
  MeshStandardMaterial,
  SphereGeometry,
  Vector3,
  type Object3D,
} from 'three';
import { describe, expect, it } from 'vitest';
import { bakeForExport, flipWinding, isVisibleInTree, visibleClone, visibleWorldBox } from './exportGeometry';

const noVisibleParts = 'No visible parts to export. Show a part first.';

function part(name: string, geometry: BufferGeometry = new BoxGeometry(1, 1, 1), nodePath = '0'): Mesh {
  const mesh = new Mesh(geometry, new MeshStandardMaterial());
  mesh.name = name;
  mesh.userData = { nodePath, nodeId: `id-${name}` };
  return mesh;
}

const model = (...children: Object3D[]) => (children.length ? new Group().add(...children) : new Group());

function meshes(root: Object3D): Mesh[] {
  const found: Mesh[] = [];
  root.traverse((object) => {
    if ((object as Mesh).isMesh) found.push(object as Mesh);
  });
  return found;
}

describe('flipWinding', () => {
  it('swaps the second and third index of every triangle', () => {
    const geometry = new BufferGeometry();
    geometry.setIndex([0, 1, 2, 3, 4, 5]);
    expect(Array.from(flipWinding(geometry).getIndex()?.array ?? [])).toEqual([0, 2, 1, 3, 5, 4]);
  });

  it('swaps the second and third vertex of every attribute of a soup', () => {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(new Float32Array([0, 0, 0, 1, 1, 1, 2, 2, 2]), 3));
    geometry.setAttribute('uv', new BufferAttribute(new Float32Array([0, 0, 1, 1, 2, 2]), 2));
    flipWinding(geometry);
    expect(Array.from(geometry.getAttribute('position').array)).toEqual([0, 0, 0, 2, 2, 2, 1, 1, 1]);
    expect(Array.from(geometry.getAttribute('uv').array)).toEqual([0, 0, 2, 2, 1, 1]);
  });
});

describe('visibility', () => {
  it('counts an object visible only when every ancestor is', () => {
    const inner = part('inner');
    const hiddenGroup = model(model(inner));
    const root = model(hiddenGroup);
    expect(isVisibleInTree(inner)).toBe(true);
    hiddenGroup.visible = false;
    expect(isVisibleInTree(inner)).toBe(false);
    expect(isVisibleInTree(root)).toBe(true);
  });

  it('leaves a visible box inside a hidden group out of the clone, the baked group and the world box', () => {
    const hidden = model(part('inside'));
    hidden.visible = false;
    hidden.position.set(50, 0, 0);
    const root = model(part('shown'), hidden);
    expect(meshes(visibleClone(root)).map((m) => m.name)).toEqual(['shown']);
    expect(meshes(bakeForExport(root)).map((m) => m.name)).toEqual(['shown']);
    expect(visibleWorldBox(root).max.x).toBeCloseTo(0.5);
  });

  it.each<[string, () => Object3D]>([
    ['only an empty group is visible', () => model(model(), Object.assign(part('gone'), { visible: false }))],
    ['the model holds no mesh', () => model()],
  ])('refuses to clone or bake when %s', (_, make) => {
    expect(() => visibleClone(make())).toThrow(noVisibleParts);
    expect(() => bakeForExport(make())).toThrow(noVisibleParts);
  });

  it('measures the world box over vertices, so a rotated sphere stays 1 m wide', () => {
    const sphere = part('ball', new SphereGeometry(0.5, 64, 32));
    sphere.rotation.y = Math.PI / 4;
    const size = visibleWorldBox(model(sphere)).getSize(new Vector3());
    expect(size.x).toBeGreaterThan(0.99);
    expect(size.x).toBeLessThanOrEqual(1.0000001);
  });

  it('gives an empty world box when nothing visible has vertices', () => {
    const hidden = part('hidden');
    hidden.visible = false;
    expect(visibleWorldBox(model(model(), hidden)).isEmpty()).toBe(true);
  });

  it('keeps hierarchy, names, transforms and node user data in the clone while sharing geometry', () => {
    const box = part('box', new BoxGeometry(), '0.1');
    box.position.set(1, 2, 3);
    const root = model(model(box));
    const clone = visibleClone(root);
    const copy = clone.children[0]?.children[0] as Mesh;
    expect(copy).not.toBe(box);
    expect(copy.geometry).toBe(box.geometry);
    expect(copy.material).toBe(box.material);
    expect(copy.userData).toEqual({ nodePath: '0.1', nodeId: 'id-box' });
    expect(new Vector3().setFromMatrixPosition(copy.matrixWorld).toArray()).toEqual([1, 2, 3]);
  });
});

describe('bakeForExport', () => {
  it('keeps every triangle of a mirrored 1 m box facing outward at millimetre scale', () => {
    const box = part('box', new BoxGeometry(1, 1, 1).toNonIndexed());
    box.scale.set(-1, 1, 1);
    const baked = bakeForExport(model(box), 1000);
    const [flat] = meshes(baked) as [Mesh];
    const positions = flat.geometry.getAttribute('position');
    const [a, b, c] = [new Vector3(), new Vector3(), new Vector3()];
    for (let t = 0; t < positions.count / 3; t += 1) {
      a.fromBufferAttribute(positions, 3 * t);
      b.fromBufferAttribute(positions, 3 * t + 1);
      c.fromBufferAttribute(positions, 3 * t + 2);
      const normal = b.clone().sub(a).cross(c.clone().sub(a));
      const centre = a.clone().add(b).add(c).divideScalar(3);
      expect(normal.dot(centre)).toBeGreaterThan(0);
    }
    flat.geometry.computeBoundingBox();
    expect(flat.geometry.boundingBox?.getSize(new Vector3()).x).toBeCloseTo(1000);
    expect(flat.matrix.equals(new Matrix4())).toBe(true);
  });

  it('flattens an imported node into unnamed meshes and a procedural part into one named mesh', () => {
    const imported = model(...[0, 1, 2].map(() => new Mesh(new BoxGeometry(), new MeshStandardMaterial())));
    imported.position.set(0, 5, 0);
    const baked = bakeForExport(model(imported, part('Lid')));
    expect(baked.children.map((m) => m.name)).toEqual(['', '', '', 'Lid']);
    expect(baked.children.every((m) => m.children.length === 0 && Object.keys(m.userData).length === 0)).toBe(true);
    const lifted = (baked.children[0] as Mesh).geometry;
    lifted.computeBoundingBox();
    expect(lifted.boundingBox?.min.y).toBeCloseTo(4.5);
  });

  it('gives the result its own geometries, materials and textures, sharing pixel data, and leaves the source unchanged', () => {
    const texture = new DataTexture(new Uint8Array(16), 2, 2);
    const box = new Mesh(new BoxGeometry(), new MeshStandardMaterial({ map: texture, emissiveMap: texture }));
    box.position.set(3, 0, 0);
    const root = model(box);
    const before = Array.from(box.geometry.getAttribute('position').array);
    for (let round = 0; round < 2; round += 1) {
      const [flat] = meshes(bakeForExport(root)) as [Mesh];
      const material = flat.material as MeshStandardMaterial;
      expect(flat.geometry).not.toBe(box.geometry);
      expect(material).not.toBe(box.material);
      expect(material.map).not.toBe(texture);
      expect(material.map).toBe(material.emissiveMap);
      expect(material.map?.image).toBe(texture.image);
    }
    expect(Array.from(box.geometry.getAttribute('position').array)).toEqual(before);
    expect((box.material as MeshStandardMaterial).map).toBe(texture);
    expect(box.position.x).toBe(3);
  });
});
