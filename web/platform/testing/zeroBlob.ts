/**
 * Tests of size limits need files of tens or hundreds of megabytes. A Blob made of one shared
 * zero chunk costs no copying until it is read, so a loaded machine builds it at once.
 */
const chunkBytes = 1 << 20;
let chunk: Blob | undefined;

/** A Blob of `size` zero bytes. */
export function zeroBlob(size: number, type = ''): Blob {
  chunk ??= new Blob([new Uint8Array(chunkBytes)]);
  const whole = Math.floor(size / chunkBytes);
  const parts: Blob[] = Array.from({ length: whole }, () => chunk as Blob);
  parts.push(chunk.slice(0, size - whole * chunkBytes));
  return new Blob(parts, { type });
}
