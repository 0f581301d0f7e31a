import { describe, expect, it, vi } from 'vitest';
import { BuildRefusal, buildBudgetMessage, gatherBuildAssets, type AssetReader, type BuildAsset } from './buildInWorker';
import { assetIdOf, gridMesh, sceneOf } from './testScenes';

const MiB = 1024 * 1024;
const mesh = gridMesh(2);
const asset = (digit: string, bytes = MiB): BuildAsset => ({ id: assetIdOf(digit), bytes, primitives: mesh.primitives, triangles: 2 });
const meshNodes = (...digits: string[]) => sceneOf(digits.map((d) => ({ type: 'mesh', assetId: assetIdOf(d) })));

/** A library holding the given assets; fails like the library for any other id. */
function library(...stored: BuildAsset[]) {
  const read = vi.fn<AssetReader>(async (ids) =>
    ids.map((id) => {
      const found = stored.find((record) => record.id === id);
      if (!found) throw new Error('An imported asset is missing. Open a .pelmox package that includes its assets.');
      return found;
    }),
  );
  return read;
}

describe('gathering a build’s assets', () => {
  it('reads nothing for a document without imported meshes', async () => {
    const read = library();
    expect(await gatherBuildAssets(sceneOf([{ type: 'box' }]), [asset('1')], read)).toEqual([]);
    expect(read).not.toHaveBeenCalled();
  });

  it('reads stored assets first, in id order, then the referenced supplemental ones; the rest is ignored', async () => {
    const read = library(asset('1'), asset('3'));
    const records = await gatherBuildAssets(meshNodes('3', '2', '1', '3'), [asset('4', 500 * MiB), asset('2'), asset('2', 900 * MiB)], read);
    expect(read).toHaveBeenCalledWith([assetIdOf('3'), assetIdOf('1')]);
    expect(records.map((r) => r.id)).toEqual(['3', '1', '2'].map(assetIdOf));
  });

  it('uses a supplemental record in place of the stored one, and fails with the library’s sentence for a missing one', async () => {
    await expect(gatherBuildAssets(meshNodes('5'), [asset('5')], library())).resolves.toHaveLength(1);
    await expect(gatherBuildAssets(meshNodes('6'), [], library())).rejects.toThrow(
      'An imported asset is missing. Open a .pelmox package that includes its assets.',
    );
  });

  it.each([
    ['exactly 200 MiB passes', [70, 70, 60], true],
    ['three assets of 70 MiB fail', [70, 70, 70], false],
    ['a record without a usable size fails', [1, Number.NaN, 1], false],
  ])('%s', async (_, sizes, passes) => {
    const records = sizes.map((size, i) => asset(String(i + 1), size * MiB));
    const gathered = gatherBuildAssets(meshNodes('1', '2', '3'), records, library());
    if (passes) await expect(gathered).resolves.toHaveLength(3);
    else {
      await expect(gathered).rejects.toThrow(buildBudgetMessage);
      await expect(gathered).rejects.toBeInstanceOf(BuildRefusal);
    }
  });
});
