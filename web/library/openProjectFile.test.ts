import { Group } from 'three';
import { describe, expect, it, vi } from 'vitest';
import type { ProjectHistory } from '../history/history';
import type { AssetRecord } from '../geometry/importedMesh';
import { normalizeScene } from '../scene/schema';
import { asset, assetId } from '../store/testLibrary';
import { jsonTooLargeMessage, nameFromFileName, notProjectFileMessage, openProjectFile, type OpenFileDependencies } from './openProjectFile';

const boxScene = (name?: string) => ({ version: 3, name, nodes: [{ id: 'box', type: 'box' }] });
const jsonFile = (name: string, content: unknown) => new File([JSON.stringify(content)], name);

function dependencies(overrides: Partial<OpenFileDependencies> = {}) {
  const created: { name: string; history: ProjectHistory; assets: readonly AssetRecord[] }[] = [];
  const built = new Group();
  const deps: OpenFileDependencies = {
    readPackage: vi.fn(async () => ({ name: 'Packaged', doc: normalizeScene(boxScene('Doc')), assets: [asset(assetId('a'), 10)] })),
    build: vi.fn(async () => built),
    create: vi.fn(async (name, history, assets) => {
      created.push({ name, history, assets });
    }),
    ...overrides,
  };
  return { deps, created, built };
}

const signal = () => new AbortController().signal;

describe('openProjectFile', () => {
  it.each([
    ['chair.pelmox.json', undefined, 'chair'],
    ['Chair.JSON', undefined, 'Chair'],
    ['chair.pelmox.json', 'Named chair', 'Named chair'],
    ['notes.txt', undefined, 'notes.txt'],
  ])('opens %s (document name %j) as a project named %s with one revision by "You"', async (fileName, docName, projectName) => {
    const { deps, created } = dependencies();
    await openProjectFile(jsonFile(fileName, boxScene(docName)), signal(), deps);
    expect(created).toEqual([
      {
        name: projectName,
        history: { history: [{ prompt: `Opened ${fileName}`, provider: 'You', doc: normalizeScene(boxScene(docName)), ms: 0 }], index: 0 },
        assets: [],
      },
    ]);
    expect(deps.readPackage).not.toHaveBeenCalled();
  });

  it.each([
    ['text that holds no JSON', 'Shopping list: eggs, milk.', notProjectFileMessage],
    ['a picture', '\u0089PNG\r\n\u001a\n\u0000\u0000IHDR{\u0000\u0001', notProjectFileMessage],
    ['a scene cut off', '{"nodes": [\n  {"type": "box"}', 'This scene file is not valid JSON at line 2, column 18: the text ends before every { and [ is closed.'],
  ])('refuses %s in its own words and creates nothing', async (_case, text, message) => {
    const { deps, created } = dependencies();
    await expect(openProjectFile(new File([text], 'notes.json'), signal(), deps)).rejects.toThrow(message);
    expect(created).toEqual([]);
  });

  it('reads a .pelmox file (any case) as a package and test-builds it with its assets before creating', async () => {
    const { deps, created, built } = dependencies();
    const dispose = vi.spyOn(built, 'traverse');
    await openProjectFile(new File(['x'], 'Desk.PELMOX'), signal(), deps);
    expect(deps.build).toHaveBeenCalledWith(normalizeScene(boxScene('Doc')), expect.anything(), [asset(assetId('a'), 10)]);
    expect(dispose).toHaveBeenCalled();
    expect(created[0]).toMatchObject({ name: 'Packaged', assets: [{ id: assetId('a') }] });
  });

  it.each<[string, File, string]>([
    ['a JSON file over 1,000,000 bytes', new File([new Uint8Array(1_000_001)], 'big.json'), jsonTooLargeMessage],
    ['text without JSON', new File(['no scene here'], 'a.json'), ''],
    ['a scene the normaliser refuses', jsonFile('a.json', { version: 3, nodes: [{ type: 'teapot' }] }), ''],
  ])('refuses %s without creating anything', async (_, file, message) => {
    const { deps, created } = dependencies();
    const failure = await openProjectFile(file, signal(), deps).catch((error: Error) => error.message);
    if (message) expect(failure).toBe(message);
    else expect(failure).toEqual(expect.any(String));
    expect(created).toEqual([]);
    expect(deps.build).not.toHaveBeenCalled();
  });

  it('fails with the build\'s sentence, or with "Stopped" when stopped during the build, and creates nothing', async () => {
    const refusing = dependencies({ build: async () => Promise.reject(new Error('Model construction exceeded 20 seconds. Simplify the geometry.')) });
    await expect(openProjectFile(jsonFile('a.json', boxScene()), signal(), refusing.deps)).rejects.toThrow('Model construction exceeded');
    expect(refusing.created).toEqual([]);

    const controller = new AbortController();
    const stopped = dependencies({
      build: async () => {
        controller.abort();
        return new Group();
      },
    });
    await expect(openProjectFile(jsonFile('a.json', boxScene()), controller.signal, stopped.deps)).rejects.toMatchObject({
      name: 'AbortError',
      message: 'Stopped',
    });
    expect(stopped.created).toEqual([]);
  });

  it.each([
    ['chair.pelmox.json', 'chair'],
    ['chair.PELMOX.JSON', 'chair'],
    ['chair.json.json', 'chair.json'],
    ['chair.pelmox', 'chair.pelmox'],
  ])('takes the name of %s as %s', (fileName, name) => {
    expect(nameFromFileName(fileName)).toBe(name);
  });
});
