/**
 * Decoding an embedded image to RGBA bytes with the platform decoder (in the import worker):
 * resized while decoding, alpha not premultiplied, colours left as stored.
 */
import type { ImageDecoder } from './glbTextures';

export const decodeEmbeddedImage: ImageDecoder = async (bytes, type, width, height) => {
  if (typeof createImageBitmap !== 'function' || typeof OffscreenCanvas !== 'function') {
    throw new Error('Texture decoding is unavailable in this browser.');
  }
  const bitmap = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }), {
    resizeWidth: width,
    resizeHeight: height,
    resizeQuality: 'high',
    premultiplyAlpha: 'none',
    colorSpaceConversion: 'none',
  });
  try {
    const context = new OffscreenCanvas(width, height).getContext('2d');
    if (!context) throw new Error('Texture decoding is unavailable in this browser.');
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, width, height);
    return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  } finally {
    bitmap.close();
  }
};
