/** Helpers of the open-addressed hash tables over typed arrays that the mesh code keys by vertex numbers. */

/** A table size for `entries` keys: a power of two, at most half full. */
export function tableSize(entries: number): number {
  let size = 16;
  while (size < entries * 2) size *= 2;
  return size;
}

/** Spreads a 32-bit hash over its low bits, which index the table. */
export function mixHash(h: number): number {
  h ^= h >>> 16;
  h = Math.imul(h, 0x7feb352d);
  return h ^ (h >>> 15);
}
