/** Reads the pixel size of an embedded PNG or JPEG from its header, without decoding it. */

export const unsupportedImageMessage = 'Textures must be embedded PNG or JPEG images.';

/** Markers without a length field: TEM and the restart markers. */
const isStandalone = (marker: number) => marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7);
/** Baseline, extended sequential and progressive frames. */
const isFrame = (marker: number) => marker === 0xc0 || marker === 0xc1 || marker === 0xc2;

function jpegSize(bytes: Uint8Array, view: DataView): [number, number] | undefined {
  let at = 2;
  while (bytes.length - at >= 4 && bytes[at] === 0xff) {
    while (bytes[at] === 0xff) at += 1;
    const marker = bytes[at];
    at += 1;
    if (marker === undefined || marker === 0xda || marker === 0xd9) return undefined;
    if (isStandalone(marker)) continue;
    if (bytes.length - at < 2) return undefined;
    const length = view.getUint16(at);
    if (length < 2 || at + length > bytes.length) return undefined;
    if (isFrame(marker) && length >= 8) return [view.getUint16(at + 5), view.getUint16(at + 3)];
    at += length;
  }
  return undefined;
}

/** [width, height] of a PNG or JPEG (either may be 0; callers test them); throws for anything else. */
export function sniffImageSize(bytes: Uint8Array, type: string): [number, number] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (
    type === 'image/png' &&
    bytes.length >= 24 &&
    view.getUint32(0) === 0x89504e47 &&
    view.getUint32(4) === 0x0d0a1a0a &&
    view.getUint32(12) === 0x49484452
  ) {
    return [view.getUint32(16), view.getUint32(20)];
  }
  if (type === 'image/jpeg' && bytes[0] === 0xff && bytes[1] === 0xd8) {
    const size = jpegSize(bytes, view);
    if (size) return size;
  }
  throw new Error(unsupportedImageMessage);
}
