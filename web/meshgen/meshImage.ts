/** The checks of a reference image picked for a mesh job; the image is sent as it is. */
import { sniffImageSize } from '../geometry/imageSize';

export const meshImageMessages = {
  file: 'Choose a PNG or JPEG under 4 MB.',
  size: 'Use an image at least 32 pixels wide and tall, up to 16 megapixels and 8192 pixels per side.',
  read: 'Image could not be read.',
} as const;

export const maxMeshImageBytes = 4_000_000;
const meshImageTypes: ReadonlySet<string> = new Set(['image/png', 'image/jpeg']);

/** Checked before the file is read at all. */
export function checkMeshImageFile(file: Pick<Blob, 'type' | 'size'>): void {
  if (!meshImageTypes.has(file.type) || file.size > maxMeshImageBytes) throw new Error(meshImageMessages.file);
}

/** Throws unless the bytes hold a PNG or JPEG (as declared) of a size the services accept. */
export function checkMeshImage(type: string, bytes: Uint8Array): void {
  checkMeshImageFile({ type, size: bytes.byteLength });
  const [width, height] = sniffImageSize(bytes, type);
  const side = (value: number) => value >= 32 && value <= 8192;
  if (!side(width) || !side(height) || width * height > 16_000_000) throw new Error(meshImageMessages.size);
}
