import { describe, expect, it } from 'vitest';
import { checkDownloadUrl, downloadGeneratedModel } from './download';
import type { MeshService } from './meshSettings';
import { serveMeshStub } from './testing/meshStub';

const mesh = serveMeshStub();

const hostMessage = 'The model download host is not supported. Download the GLB from your provider dashboard and import it.';
const limit = 26_214_400;

describe('checkDownloadUrl', () => {
  it.each<[MeshService, string]>([
    ['meshy', 'https://assets.meshy.ai/a/model.glb?Expires=1'],
    ['meshy', 'https://CDN.meshy.ai/a/model.glb'],
    ['tripo', 'https://cdn.tripo3d.ai/m.glb'],
    ['tripo', 'https://tripo-data.rg1.data.tripo3d.com/m.glb'],
    ['tripo', 'https://tripo-data.rg1.data.tripo3d.ai/m.glb'],
  ])('admits %s %s', (service, address) => {
    expect(checkDownloadUrl(service, address)).toBe(new URL(address).href);
  });

  it.each<[MeshService, string]>([
    ['meshy', 'https://assets.meshy.ai:8443/model.glb'],
    ['meshy', 'http://assets.meshy.ai/model.glb'],
    ['meshy', 'https://user@assets.meshy.ai/model.glb'],
    ['meshy', 'https://:pw@assets.meshy.ai/model.glb'],
    ['meshy', 'https://api.meshy.ai/openapi/model.glb'],
    ['meshy', 'https://assets.meshy.ai.example.com/model.glb'],
    ['tripo', 'https://assets.meshy.ai/model.glb'],
  ])('refuses %s %s before any request', async (service, address) => {
    expect(() => checkDownloadUrl(service, address)).toThrow(hostMessage);
    await expect(downloadGeneratedModel(service, address)).rejects.toThrow(hostMessage);
    expect(mesh.urls).toHaveLength(0);
  });

  it('fails on an address that is no address', () => {
    expect(() => checkDownloadUrl('meshy', 'not a url')).toThrow(TypeError);
  });
});

describe('downloadGeneratedModel', () => {
  it('downloads without the key and accepts exactly 25 MiB', async () => {
    mesh.stub.script({ kind: 'http', status: 200, body: 'x'.repeat(limit) });
    const file = await downloadGeneratedModel('tripo', 'https://cdn.tripo3d.ai/t/model.glb');
    expect(file).toMatchObject({ name: 'generated-model.glb', type: 'model/gltf-binary', size: limit });
    expect(mesh.stub.requests[0]?.path).toBe('/t/model.glb');
    expect(mesh.stub.requests[0]?.headers.authorization).toBeUndefined();
  });

  it.each([
    ['a failed status', { kind: 'http', status: 404, body: 'gone' }, 'Model download failed or exceeds 25 MB. Download it from your provider dashboard.'],
    ['a declared length above 25 MiB', { kind: 'http', status: 200, body: 'x'.repeat(limit + 1) }, 'Model download failed or exceeds 25 MB. Download it from your provider dashboard.'],
    ['an undeclared stream above 25 MiB', { kind: 'oversize', chars: limit + 1 }, 'Generated model exceeds the 25 MB import limit.'],
  ] as const)('fails on %s', async (_name, reply, message) => {
    mesh.stub.script(reply);
    await expect(downloadGeneratedModel('meshy', 'https://assets.meshy.ai/model.glb')).rejects.toThrow(message);
  });

  it('ends when the caller stops it', async () => {
    mesh.stub.script({ kind: 'slow', delayMs: 500, reply: { kind: 'http', status: 200, body: 'glb' } });
    await expect(downloadGeneratedModel('meshy', 'https://assets.meshy.ai/model.glb', AbortSignal.timeout(30))).rejects.toThrow();
  });
});
