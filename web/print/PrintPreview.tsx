import { useEffect, useRef, useState } from 'react';
import { PerspectiveCamera, WebGLRenderer, type Material, type Mesh } from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import type { PrintReport } from './analyzePrint';
import type { PrintPart, PrintSettings } from './printInput';
import { releaseRenderer } from '../viewport/releaseRenderer';
import { buildPreviewScene, viewDirection } from './printPreviewScene';

export interface PrintPreviewProps {
  parts: readonly PrintPart[];
  report: PrintReport;
  settings: PrintSettings;
}

/** The print bed in 3D, drawn on demand: on orbit changes and on resizes only. */
export function PrintPreview({ parts, report, settings }: PrintPreviewProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const [unavailable, setUnavailable] = useState(false);

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    let renderer: WebGLRenderer;
    try {
      renderer = new WebGLRenderer({ antialias: true, alpha: true });
    } catch {
      setUnavailable(true);
      return;
    }
    setUnavailable(false);
    renderer.setPixelRatio(Math.min(window.devicePixelRatio, 1.5));
    renderer.domElement.setAttribute('aria-label', 'Print bed preview. Drag to orbit, pinch or scroll to zoom.');
    host.append(renderer.domElement);

    const { scene, target, distance } = buildPreviewScene(parts, report, settings);
    const camera = new PerspectiveCamera(40, 1, 0.01, 100_000_000);
    camera.position.copy(target).addScaledVector(viewDirection, distance);
    camera.lookAt(target);
    const controls = new OrbitControls(camera, renderer.domElement);
    controls.target.copy(target);
    controls.update();
    const draw = () => renderer.render(scene, camera);
    controls.addEventListener('change', draw);
    const resize = new ResizeObserver(() => {
      const width = Math.max(1, host.clientWidth);
      const height = Math.max(1, host.clientHeight);
      renderer.setSize(width, height, false);
      camera.aspect = width / height;
      camera.updateProjectionMatrix();
      draw();
    });
    resize.observe(host);

    return () => {
      resize.disconnect();
      controls.removeEventListener('change', draw);
      controls.dispose();
      scene.traverse((object) => {
        const { geometry, material } = object as Partial<Mesh>;
        geometry?.dispose();
        for (const each of ([] as (Material | undefined)[]).concat(material)) each?.dispose();
      });
      releaseRenderer(renderer);
    };
  }, [parts, report, settings]);

  return (
    <div className="print-preview" ref={hostRef}>
      {unavailable && <p className="print-preview-note">3D preview is unavailable. Dimensions and checks remain available below.</p>}
    </div>
  );
}
