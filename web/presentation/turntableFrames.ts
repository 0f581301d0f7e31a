/** The turntable frame archive: 36 PNG frames, one every 10° about Y, stored uncompressed in a ZIP. */
import { strToU8, zipSync, type Zippable } from 'fflate';

export const turntableFrameCount = 36;
/** The PNG bytes of all frames together may not exceed 48 MiB. */
export const maxFrameBytes = 50_331_648;
export const frameBytesMessage = 'Frame export exceeded 48 MB. Use a simpler model.';
export const turntableReadme =
  'Pelmox turntable: 36 PNG frames, 10 degrees per frame around the vertical Y axis. Play at 12 fps for a 3-second loop. Images preserve the selected background/transparency.\n';

export function frameName(index: number): string {
  return `frame-${String(index).padStart(3, '0')}.png`;
}

/** Angle of frame `index` about +Y, in radians. */
export function frameAngle(index: number): number {
  return (index * 2 * Math.PI) / turntableFrameCount;
}

/** Collects frames in order and keeps their total within the cap. */
export class FrameArchive {
  private readonly frames: Uint8Array[] = [];
  private total = 0;

  add(png: Uint8Array): void {
    this.total += png.byteLength;
    if (this.total > maxFrameBytes) throw new Error(frameBytesMessage);
    this.frames.push(png);
  }

  /** The frames then README.txt, stored without compression. */
  zip(): Blob {
    const entries: Zippable = {};
    this.frames.forEach((png, index) => {
      entries[frameName(index)] = png;
    });
    entries['README.txt'] = strToU8(turntableReadme);
    // One time for every header: fflate otherwise reads the clock per header.
    const bytes = zipSync(entries, { level: 0, mtime: Date.now() });
    return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/zip' });
  }
}
