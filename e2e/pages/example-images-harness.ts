// A bare page that renders the studio's example models for their gallery pictures: each
// example goes through the scene reader and the build worker exactly as loading it would.
import { ACESFilmicToneMapping, Color, DirectionalLight, HemisphereLight, PerspectiveCamera, Scene, WebGLRenderer } from 'three';
import { parseSceneText } from '../../web/scene/sceneText';
import { buildInWorker } from '../../web/store/storedBuild';
import { disposeTree } from '../../web/geometry/disposeTree';
import { visibleWorldBox } from '../../web/geometry/exportGeometry';
import { exampleScene } from '../../web/scene/examples';
import { fieldOfView, frameBox } from '../../web/viewport/framing';

const pictureBackground = '#1c2634';
/** Drawn at twice the size and scaled down, for smooth edges whatever the GPU offers. */
const oversample = 2;

/** The example's picture as RGBA bytes (row by row from the top), base64-encoded. */
async function renderExample(id: string, width: number, height: number): Promise<string> {
  const scene = exampleScene(id);
  if (!scene) throw new Error(`No example ${id}`);
  const model = await buildInWorker(parseSceneText(JSON.stringify(scene)));
  const renderer = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  try {
    renderer.setPixelRatio(1);
    renderer.setSize(width * oversample, height * oversample, false);
    renderer.toneMapping = ACESFilmicToneMapping;
    const stage = new Scene();
    stage.background = new Color(pictureBackground);
    const key = new DirectionalLight(0xffffff, 2.6);
    key.position.set(4, 8, 6);
    const rim = new DirectionalLight(0xc9dcff, 0.8);
    rim.position.set(-5, 3, -4);
    stage.add(key, rim, new HemisphereLight(0xdfe8ff, 0x30281f, 1.3), model);

    // A three-quarter view from the front right and a little above, a bit closer than the
    // studio's framing so the model fills its card.
    const framing = frameBox(visibleWorldBox(model), 'perspective', width / height);
    if (!framing) throw new Error(`Example ${id} shows nothing`);
    const camera = new PerspectiveCamera(fieldOfView, width / height, framing.near, framing.far);
    const offset = framing.position.clone().sub(framing.target).normalize().multiplyScalar(framing.distance * 0.82);
    camera.position.copy(framing.target).add(offset);
    camera.lookAt(framing.target);
    renderer.render(stage, camera);

    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('No 2D canvas');
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(renderer.domElement, 0, 0, width, height);
    const pixels = context.getImageData(0, 0, width, height).data;
    let binary = '';
    for (let i = 0; i < pixels.length; i += 0x8000) binary += String.fromCharCode(...pixels.subarray(i, i + 0x8000));
    return btoa(binary);
  } finally {
    disposeTree(model);
    renderer.dispose();
    renderer.forceContextLoss();
  }
}

Object.assign(window, { renderExample });
