/** OBJ test material shared by the reader tests: the real files, and primitives compared bit for bit. */
import { readdirSync, readFileSync } from 'node:fs';
import type { MeshPrimitive } from './importedMesh';
import { checkObj } from './obj';

/** Every OBJ file of Debian's assimp-testmodels package that the pre-check lets through. */
export const assimpObjFiles = ['OBJ', 'invalid'].flatMap((folder) =>
  readdirSync(`/usr/share/assimp/models/${folder}`)
    .filter((name) => name.toLowerCase().endsWith('.obj'))
    .map((name) => [name, new TextDecoder().decode(readFileSync(`/usr/share/assimp/models/${folder}/${name}`))] as const)
    .filter(([, text]) => {
      try {
        checkObj(text);
        return true;
      } catch {
        return false;
      }
    }),
);

/** Primitives with their number arrays as bytes, so that equal means bit for bit equal (and compares fast). */
export function bits(primitives: MeshPrimitive[] | undefined) {
  return primitives?.map((primitive) =>
    Object.fromEntries(
      Object.entries(primitive).map(([key, value]) => [
        key,
        ArrayBuffer.isView(value) ? `${value.constructor.name} ${Buffer.from(value.buffer, value.byteOffset, value.byteLength).toString('base64')}` : value,
      ]),
    ),
  );
}
