import {
  Box3,
  BoxGeometry,
  BufferAttribute,
  BufferGeometry,
  DirectionalLight,
  DoubleSide,
  EdgesGeometry,
  Float32BufferAttribute,
  GridHelper,
  Group,
  HemisphereLight,
  LineBasicMaterial,
  LineSegments,
  Mesh,
  MeshStandardMaterial,
  Points,
  PointsMaterial,
  Scene,
  Vector3,
} from 'three';
import type { PrintReport } from './analyzePrint';
import type { PrintPart, PrintSettings } from './printInput';

export const edgeIssueColor = 0xff6f56;
export const thinSampleColor = 0xff43d1;
/** Where the camera looks from, towards the model's centre. */
export const viewDirection = new Vector3(1, 0.8, 1.3).normalize();

export interface PreviewScene {
  scene: Scene;
  /** The model's box centre and the camera distance that frames it. */
  target: Vector3;
  distance: number;
}

function overlay(numbers: readonly number[]): BufferGeometry {
  return new BufferGeometry().setAttribute('position', new Float32BufferAttribute(numbers, 3));
}

/**
 * The bed, the build volume and the shown parts placed as the fit test and the 3MF place them,
 * with problem edges and thin-wall samples drawn on top.
 */
export function buildPreviewScene(parts: readonly PrintPart[], report: PrintReport, settings: PrintSettings): PreviewScene {
  const scene = new Scene();
  const sky = new HemisphereLight(0xffffff, 0x34445f, 2.5);
  const sun = new DirectionalLight(0xffffff, 3);
  sun.position.set(200, 400, 300);
  scene.add(sky, sun);

  const model = new Group();
  const { min, max } = report;
  if (settings.center) model.position.set(-(min[0] + max[0]) / 2, -min[1], -(min[2] + max[2]) / 2);
  else model.position.set(-settings.width / 2, 0, settings.depth / 2);
  parts.forEach((part, index) => {
    const geometry = new BufferGeometry().setAttribute('position', new BufferAttribute(new Float32Array(part.positions), 3));
    geometry.computeVertexNormals();
    model.add(new Mesh(geometry, new MeshStandardMaterial({ color: part.color, roughness: 0.75, side: DoubleSide })));
    const partReport = report.parts[index];
    if (!partReport) return;
    const lines = new LineSegments(overlay(partReport.lines), new LineBasicMaterial({ color: edgeIssueColor, depthTest: false }));
    const points = new Points(
      overlay(partReport.points),
      new PointsMaterial({ color: thinSampleColor, size: 5, sizeAttenuation: false, depthTest: false }),
    );
    lines.renderOrder = points.renderOrder = 1;
    model.add(lines, points);
  });
  scene.add(model);

  const volume = new LineSegments(
    new EdgesGeometry(new BoxGeometry(settings.width, settings.height, settings.depth)),
    new LineBasicMaterial({ color: 0x6686a5, transparent: true, opacity: 0.4 }),
  );
  volume.position.y = settings.height / 2;
  const grid = new GridHelper(1, 10, 0x577a93, 0x35475c);
  grid.scale.set(settings.width, 1, settings.depth);
  scene.add(volume, grid);

  model.updateMatrixWorld(true);
  const box = new Box3().setFromObject(model);
  const size = box.getSize(new Vector3());
  const target = box.getCenter(new Vector3());
  return { scene, target, distance: 2.5 * Math.max(size.x, size.y, size.z, 1) };
}
