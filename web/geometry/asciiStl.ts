/**
 * The ASCII STL reader, facet by facet: "solid" … "endsolid" blocks of "facet" … "endfacet",
 * each facet exactly three "vertex" lines of three numbers. Names and text outside the blocks are
 * never read as facets.
 */
import { maxAssetTriangles } from '../scene/limits';

export const unreadableFacetMessage = 'STL has a facet whose three vertices cannot be read.';

/** The facets of an ASCII STL: a triangle soup with each facet's normal on its corners. */
export interface AsciiStlFacets {
  /** Nine coordinates per facet. */
  positions: Float32Array;
  /** The facet's stored normal on each of its corners; 0,0,0 where none could be read. */
  normals: Float32Array;
  /** Facets per "solid" block, in order. */
  blockFacets: number[];
}

/** A number as STL writers print one: decimal, optionally signed, with an optional exponent. */
const decimal = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/** Reads white-space-separated words of a text, one at a time, with room to look ahead. */
class Words {
  /** Where the next word search starts. */
  at = 0;
  /** Where the last word read starts. */
  start = 0;

  constructor(private readonly text: string) {}

  /** The next word, or undefined at the end of the text. */
  next(): string | undefined {
    const { text } = this;
    let i = this.at;
    while (i < text.length && text.charCodeAt(i) <= 0x20) i += 1;
    if (i === text.length) {
      this.at = i;
      return undefined;
    }
    this.start = i;
    while (i < text.length && text.charCodeAt(i) > 0x20) i += 1;
    this.at = i;
    return text.slice(this.start, i);
  }

  /** The next word if it is a number a 32-bit float holds, else undefined and nothing read. */
  number(): number | undefined {
    const at = this.at;
    const word = this.next();
    const value = word !== undefined && decimal.test(word) ? Math.fround(Number(word)) : Number.NaN;
    if (Number.isFinite(value)) return value;
    this.at = at;
    return undefined;
  }

  /** Three numbers, or undefined with only the numbers before the first non-number read. */
  triple(): [number, number, number] | undefined {
    const x = this.number();
    const y = x === undefined ? undefined : this.number();
    const z = y === undefined ? undefined : this.number();
    return z === undefined ? undefined : [x as number, y as number, z];
  }

  /** The end of the line the last word read is on. */
  lineEnd(): number {
    const { text } = this;
    let i = this.at;
    while (i < text.length && text[i] !== '\n' && text[i] !== '\r') i += 1;
    return i;
  }

  /** Passes over the rest of the current line. */
  skipLine(): void {
    this.at = this.lineEnd();
  }
}

/** Float arrays that grow as facets are added. */
class FacetSoup {
  positions = new Float32Array(9 * 1024);
  normals = new Float32Array(9 * 1024);
  facets = 0;

  add(corners: number[], normal: readonly number[]): void {
    if (9 * this.facets === this.positions.length) {
      this.positions = grown(this.positions);
      this.normals = grown(this.normals);
    }
    const at = 9 * this.facets;
    this.positions.set(corners, at);
    for (let corner = 0; corner < 3; corner += 1) this.normals.set(normal, at + 3 * corner);
    this.facets += 1;
  }
}

function grown(values: Float32Array<ArrayBuffer>): Float32Array<ArrayBuffer> {
  const larger = new Float32Array(2 * values.length);
  larger.set(values);
  return larger;
}

/**
 * The name after "solid" runs to the end of its line, unless the file writes its facets on that
 * line too: a "facet normal" followed by a number starts the first facet.
 */
function skipSolidName(words: Words): void {
  const end = words.lineEnd();
  for (let word = words.next(); word !== undefined && words.start < end; word = words.next()) {
    if (word !== 'facet') continue;
    const [facetStart, afterFacet] = [words.start, words.at];
    if (words.next() === 'normal' && words.number() !== undefined) {
      words.at = facetStart;
      return;
    }
    words.at = afterFacet;
  }
  words.at = end;
}

/** What a facet ends at when its "endfacet" is missing, as other readers end it too. */
const facetEnds = new Set(['facet', 'solid', 'endsolid']);

/**
 * Reads one facet after its "facet" word. Answers whether it held exactly three readable
 * vertices; the word that ended a facet left open is not read.
 */
function readFacet(words: Words, soup: FacetSoup): boolean {
  const corners: number[] = [];
  let normal: readonly number[] = [0, 0, 0];
  let readable = true;
  for (let word = words.next(); word !== undefined && word !== 'endfacet'; word = words.next()) {
    if (facetEnds.has(word)) {
      words.at = words.start;
      break;
    }
    if (word === 'normal') {
      normal = words.triple() ?? normal;
    } else if (word === 'vertex') {
      const vertex = words.triple();
      if (vertex) corners.push(...vertex);
      else readable = false;
    }
  }
  if (!readable || corners.length !== 9) return false;
  soup.add(corners, normal);
  return true;
}

/**
 * Reads the facets of an ASCII STL. Throws "STL exceeds the triangle limit." as soon as the
 * facets pass it, "STL contains no triangles." without any, and the unreadable-facet sentence when
 * any facet (or a vertex outside every facet) cannot be read.
 */
export function readAsciiStl(text: string): AsciiStlFacets {
  const words = new Words(text);
  const soup = new FacetSoup();
  // Each block's first facet in the soup; text between blocks and after the last one is no part
  // of the model.
  const blockStarts: number[] = [];
  let facets = 0;
  let unreadable = false;
  let inBlock = false;
  for (let word = words.next(); word !== undefined; word = words.next()) {
    if (word === 'solid') {
      blockStarts.push(soup.facets);
      inBlock = true;
      skipSolidName(words);
    } else if (!inBlock) {
      continue;
    } else if (word === 'endsolid') {
      inBlock = false;
      words.skipLine();
    } else if (word === 'facet') {
      facets += 1;
      if (facets > maxAssetTriangles) throw new Error('STL exceeds the triangle limit.');
      if (!readFacet(words, soup)) unreadable = true;
    } else if (word === 'vertex') {
      unreadable = true;
    }
  }
  if (facets === 0) throw new Error('STL contains no triangles.');
  if (unreadable) throw new Error(unreadableFacetMessage);
  return {
    positions: soup.positions.slice(0, 9 * soup.facets),
    normals: soup.normals.slice(0, 9 * soup.facets),
    blockFacets: blockStarts.map((start, i) => (blockStarts[i + 1] ?? soup.facets) - start),
  };
}
