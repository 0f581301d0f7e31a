/**
 * The reference image sent beside a prompt: checked, scaled down to a size every provider
 * accepts, and kept as a PNG data URL (JPEG when the PNG would be too long).
 */

/** The attached image; at most one, kept for further runs until removed. */
export interface ReferenceImage {
  /** The picked file's name. */
  name: string;
  /** A PNG or JPEG data URL, longest side at most 1536 pixels. */
  data: string;
}

export const referenceImageTypes: ReadonlySet<string> = new Set(['image/png', 'image/jpeg', 'image/webp']);
export const maxReferenceImageBytes = 4_000_000;
export const maxReferenceSide = 1536;
/** Longer PNG texts are sent as JPEG instead. */
export const maxPngDataUrlChars = 5_500_000;
export const referenceJpegQuality = 0.9;

export const referenceFileMessage = 'Choose a PNG, JPEG, or WebP image under 4 MB.';
export const referenceDecodeMessage = 'That image could not be decoded. Try another PNG, JPEG, or WebP.';

/** The sentence that refuses a picked file, or null when it may be read. */
export function referenceFileProblem(file: Pick<Blob, 'type' | 'size'>): string | null {
  return referenceImageTypes.has(file.type) && file.size <= maxReferenceImageBytes ? null : referenceFileMessage;
}

/** The drawn size: scaled down (never up) so the longer side is at most 1536, each side at least 1. */
export function referenceImageSize(width: number, height: number): { width: number; height: number } {
  const factor = Math.min(1, maxReferenceSide / Math.max(width, height));
  return {
    width: Math.max(1, Math.round(width * factor)),
    height: Math.max(1, Math.round(height * factor)),
  };
}

/** Encodes a canvas as a data URL of the given type (and JPEG quality). */
export type CanvasEncoder = (type: 'image/png' | 'image/jpeg', quality?: number) => string;

/** PNG, unless its text is too long: then JPEG of quality 0.9. */
export function encodeReferenceImage(encode: CanvasEncoder): string {
  const png = encode('image/png');
  return png.length > maxPngDataUrlChars ? encode('image/jpeg', referenceJpegQuality) : png;
}

/** Decodes, scales and encodes a picked file in the browser; the bitmap is released in every case. */
export async function readReferenceImage(file: File): Promise<ReferenceImage> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error(referenceDecodeMessage);
  }
  try {
    const size = referenceImageSize(bitmap.width, bitmap.height);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error(referenceDecodeMessage);
    context.drawImage(bitmap, 0, 0, size.width, size.height);
    return { name: file.name, data: encodeReferenceImage((type, quality) => canvas.toDataURL(type, quality)) };
  } finally {
    bitmap.close();
  }
}

export interface AttachHost {
  setReferenceImage(image: ReferenceImage): void;
  setError(text: string): void;
  friendlyError(error: unknown): string;
}

/**
 * The file picker's handler. A refused or unreadable file leaves the attached image as it
 * was and shows why; a read image replaces it and clears the error line.
 */
export async function attachReferenceImage(
  file: File | null | undefined,
  host: AttachHost,
  read: (file: File) => Promise<ReferenceImage> = readReferenceImage,
): Promise<void> {
  if (!file) return;
  const problem = referenceFileProblem(file);
  if (problem !== null) {
    host.setError(problem);
    return;
  }
  try {
    host.setReferenceImage(await read(file));
    host.setError('');
  } catch (error) {
    host.setError(host.friendlyError(error));
  }
}
