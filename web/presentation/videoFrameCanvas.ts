import { videoMessages } from './turntableVideo';

/**
 * The picture a turntable video's frames are taken from: an opaque 2D canvas of the video's size
 * holding a copy of the drawn scene. A video frame (or a capture) made straight from the WebGL
 * canvas relies on the browser to turn the GL picture, stored bottom row first, upright, and
 * WebKitGTK does not, so its videos came out upside down. Drawing the WebGL canvas into a 2D
 * canvas puts its top row at the top on every platform, as in the stills.
 */
export class VideoFrameCanvas {
  readonly canvas: HTMLCanvasElement;
  private readonly context: CanvasRenderingContext2D;

  constructor(width: number, height: number) {
    this.canvas = document.createElement('canvas');
    this.canvas.width = width;
    this.canvas.height = height;
    const context = this.canvas.getContext('2d', { alpha: false });
    if (!context) throw new Error(videoMessages.failed);
    this.context = context;
  }

  /** Takes the picture just drawn into `scene` (WebGL keeps it only until the page is next shown). */
  copy(scene: HTMLCanvasElement): void {
    this.context.drawImage(scene, 0, 0, this.canvas.width, this.canvas.height);
  }
}
