import { describe, expect, it, vi } from 'vitest';
import { checkMeshInput, type MeshInput } from './meshInput';
import { checkTaskId, meshRequest, readBalance, readTaskStatus, submitMeshTask, submitRefine } from './meshClient';
import { serveMeshStub, meshyReply, serviceReply, tripoReply } from './testing/meshStub';

const mesh = serveMeshStub();

const png = 'data:image/png;base64,iVBORw0KGgo=';
const taskId = 'task_0123456789';
const keyMessage = 'Enter a valid provider API key.';

describe('checkMeshInput', () => {
  it.each<[string, MeshInput, string | undefined]>([
    ['800 characters', { prompt: 'a'.repeat(800), polygons: 30000 }, undefined],
    ['801 characters', { prompt: 'a'.repeat(801), polygons: 30000 }, 'Describe the model in 1–800 characters.'],
    ['a blank description', { prompt: '  \n', polygons: 10000 }, 'Describe the model in 1–800 characters.'],
    ['an image with no description', { prompt: '', image: png, polygons: 50000 }, undefined],
    ['an unsupported target', { prompt: 'cup', polygons: 20000 }, 'Choose a supported polygon target.'],
    ['a GIF', { prompt: '', image: 'data:image/gif;base64,R0lG', polygons: 30000 }, 'Choose a PNG or JPEG image under 4 MB.'],
    ['non-base64 characters', { prompt: '', image: 'data:image/png;base64,ab"c', polygons: 30000 }, 'Choose a PNG or JPEG image under 4 MB.'],
    ['a too long image', { prompt: '', image: `data:image/jpeg;base64,${'A'.repeat(5_600_000)}`, polygons: 30000 }, 'Choose a PNG or JPEG image under 4 MB.'],
  ])('%s', (_name, input, message) => {
    if (message) expect(() => checkMeshInput(input)).toThrow(message);
    else expect(() => checkMeshInput(input)).not.toThrow();
  });
});

describe('meshRequest', () => {
  it('sends the trimmed key as a bearer token to the fixed API base, a JSON type only with a JSON body', async () => {
    mesh.stub.script(meshyReply({ balance: 5 }), meshyReply({ result: taskId }));
    await expect(readBalance('meshy', '  msy-key  ')).resolves.toBe(5);
    await submitRefine('msy-key', taskId);
    expect(mesh.urls).toEqual(['https://api.meshy.ai/openapi/v1/balance', 'https://api.meshy.ai/openapi/v2/text-to-3d']);
    const [balance, refine] = mesh.stub.requests;
    expect(balance).toMatchObject({ method: 'GET', headers: { authorization: 'Bearer msy-key' } });
    expect(balance?.headers['content-type']).toBeUndefined();
    expect(refine).toMatchObject({ method: 'POST', headers: { 'content-type': 'application/json' } });
    expect(refine?.body).toBe(
      `{"mode":"refine","preview_task_id":"${taskId}","ai_model":"meshy-7","texture_resolution":"2k","enable_pbr":true,"target_formats":["glb"]}`,
    );
  });

  it.each(['', '   ', 'abc\ndef', 'abc\r'])('refuses the key %j before any request', async (key) => {
    await expect(readBalance('tripo', key)).rejects.toThrow(keyMessage);
    expect(mesh.stub.requests).toHaveLength(0);
  });

  it('reports a failed status without the key and never repeats the request', async () => {
    mesh.stub.script({ kind: 'http', status: 401, body: '{"message":"bad key secret-key"}' });
    const failure = await meshRequest('meshy', 'secret-key', '/v1/balance', undefined).catch((error: Error) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(
      'Provider request failed (401). Check your key, API credits, and provider dashboard. Paid submissions are never retried automatically.',
    );
    expect(mesh.stub.requests).toHaveLength(1);
  });

  it('refuses a success reply that is no JSON without quoting it, since it may begin with the key', async () => {
    mesh.stub.script({ kind: 'http', status: 200, body: 'secret-key accepted' });
    const failure = (await meshRequest('meshy', 'secret-key', '/v1/balance', undefined).catch((error: Error) => error)) as Error;
    expect(failure.message).toBe('Provider returned a reply that is not JSON. Check its dashboard before retrying.');
  });

  it('gives up on a reply above a million characters', async () => {
    mesh.stub.script({ kind: 'oversize', chars: 1_000_001 });
    await expect(meshRequest('meshy', 'k', '/v1/balance', undefined)).rejects.toThrow('Provider response exceeded the safety limit.');
  });

  it('fails on a redirect instead of following it', async () => {
    mesh.stub.script({ kind: 'redirect', location: '/elsewhere' });
    await expect(meshRequest('meshy', 'k', '/v1/balance', undefined)).rejects.toThrow();
    expect(mesh.stub.requests.map((request) => request.path)).toEqual(['/openapi/v1/balance']);
  });
});

describe('readBalance', () => {
  it.each<[string, 'meshy' | 'tripo', ReturnType<typeof meshyReply>, number | string]>([
    ['a Tripo envelope', 'tripo', tripoReply({ balance: 12 }), 12],
    ['a Tripo rejection with status 200', 'tripo', tripoReply(null, 1), 'Tripo rejected the request. Check its dashboard for details.'],
    ['a Tripo envelope without a code', 'tripo', meshyReply({ data: { balance: 3 } }), 'Tripo rejected the request. Check its dashboard for details.'],
    ['a negative balance', 'meshy', meshyReply({ balance: -1 }), 'Could not verify available API credits.'],
    ['a balance as text', 'meshy', meshyReply({ balance: '40' }), 'Could not verify available API credits.'],
    ['a missing balance', 'tripo', tripoReply({}), 'Could not verify available API credits.'],
  ])('%s', async (_name, service, reply, expected) => {
    mesh.stub.script(reply);
    const result = readBalance(service, 'k');
    if (typeof expected === 'number') await expect(result).resolves.toBe(expected);
    else await expect(result).rejects.toThrow(expected);
    expect(mesh.stub.requests[0]?.path).toBe(service === 'meshy' ? '/openapi/v1/balance' : '/v3/account/balance');
  });
});

describe('submitMeshTask', () => {
  it('sends a Meshy text preview and an image task with their payloads in order', async () => {
    mesh.stub.script(meshyReply({ result: taskId }), meshyReply({ result: 'img-task-01' }));
    await expect(submitMeshTask('meshy', 'k', { prompt: 'teapot', polygons: 10000 })).resolves.toBe(taskId);
    await expect(submitMeshTask('meshy', 'k', { prompt: 'ignored', image: png, polygons: 50000 })).resolves.toBe('img-task-01');
    const [text, image] = mesh.stub.requests;
    expect(text?.path).toBe('/openapi/v2/text-to-3d');
    expect(text?.body).toBe(
      '{"ai_model":"meshy-7.1","should_remesh":true,"topology":"triangle","target_polycount":10000,"geometry_resolution":"standard","target_formats":["glb"],"mode":"preview","prompt":"teapot"}',
    );
    expect(image?.path).toBe('/openapi/v1/image-to-3d');
    expect(image?.body).toBe(
      `{"ai_model":"meshy-7.1","should_remesh":true,"topology":"triangle","target_polycount":50000,"geometry_resolution":"standard","target_formats":["glb"],"image_url":"${png}","should_texture":true,"enable_pbr":true,"texture_model":"meshy-7","texture_resolution":"2k"}`,
    );
  });

  it('uploads a Tripo image as a form and generates from its token', async () => {
    mesh.stub.script(tripoReply({ file_token: 'file_abc-1' }), tripoReply({ task_id: taskId }));
    await expect(submitMeshTask('tripo', 'k', { prompt: '', image: png, polygons: 30000 })).resolves.toBe(taskId);
    const [upload, generate] = mesh.stub.requests;
    expect(upload?.path).toBe('/v3/files');
    expect(upload?.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
    expect(upload?.body).toContain('name="file"; filename="reference.png"');
    expect(upload?.body).toContain('Content-Type: image/png');
    expect(generate?.path).toBe('/v3/generation/image-to-model');
    expect(generate?.json).toEqual({
      model: 'v3.1-20260211',
      texture: true,
      pbr: true,
      texture_quality: 'standard',
      texture_version: 'v3.0-20250812',
      geometry_quality: 'standard',
      face_limit: 30000,
      input: 'file_abc-1',
    });
  });

  it('sends a Tripo text task with the prompt', async () => {
    mesh.stub.script(tripoReply({ task_id: taskId }));
    await submitMeshTask('tripo', 'k', { prompt: 'chair', polygons: 10000 });
    expect(mesh.stub.requests[0]).toMatchObject({ path: '/v3/generation/text-to-model', json: { prompt: 'chair', face_limit: 10000 } });
  });

  it.each([{ file_token: 'tok_1' }, { file_token: 'file_a/b' }, {}])('refuses the upload reply %j', async (data) => {
    mesh.stub.script(tripoReply(data));
    await expect(submitMeshTask('tripo', 'k', { prompt: '', image: png, polygons: 30000 })).rejects.toThrow(
      'Tripo image upload did not return a valid token.',
    );
    expect(mesh.stub.requests).toHaveLength(1);
  });

  it('lets an upload finish when stopped during it, then sends nothing more', async () => {
    mesh.stub.script({ kind: 'held', reply: tripoReply({ file_token: 'file_ok' }) });
    const controller = new AbortController();
    const submitted = submitMeshTask('tripo', 'k', { prompt: '', image: png, polygons: 30000 }, controller.signal);
    await vi.waitFor(() => expect(mesh.stub.requests).toHaveLength(1));
    controller.abort();
    mesh.stub.release();
    await expect(submitted).rejects.toMatchObject({ name: 'AbortError' });
    expect(mesh.stub.requests.map((request) => request.path)).toEqual(['/v3/files']);
  });

  it.each(['short12', 'abc/defghij', 'x'.repeat(121), 42])('refuses the returned task id %j', async (result) => {
    mesh.stub.script(meshyReply({ result }));
    await expect(submitMeshTask('meshy', 'k', { prompt: 'cup', polygons: 30000 })).rejects.toThrow(
      'Provider returned an invalid task ID. Check its dashboard before retrying.',
    );
  });
});

describe('readTaskStatus', () => {
  it.each<[string, unknown, { status: string; progress: number }]>([
    ['capital SUCCEEDED', { status: 'SUCCEEDED', progress: 100 }, { status: 'success', progress: 100 }],
    ['queued', { status: 'queued', progress: 140 }, { status: 'waiting', progress: 100 }],
    ['missing status', { progress: -5 }, { status: 'waiting', progress: 0 }],
    ['expired', { status: 'expired', progress: '50' }, { status: 'failed', progress: 0 }],
    ['cancelled', { status: 'Cancelled', progress: 12.5 }, { status: 'failed', progress: 12.5 }],
  ])('maps %s', async (_name, reply, expected) => {
    mesh.stub.script(meshyReply(reply));
    await expect(readTaskStatus('meshy', 'k', taskId, false)).resolves.toMatchObject({ id: taskId, ...expected });
  });

  it.each([
    ['meshy', false, `/openapi/v2/text-to-3d/${taskId}`, { status: 'SUCCEEDED', model_urls: { glb: 'https://assets.meshy.ai/m.glb' } }],
    ['meshy', true, `/openapi/v1/image-to-3d/${taskId}`, { status: 'SUCCEEDED', model_urls: { glb: 'https://assets.meshy.ai/m.glb' } }],
    ['tripo', true, `/v3/tasks/${taskId}`, { status: 'success', output: { model_url: 'https://assets.meshy.ai/m.glb' } }],
  ] as const)('asks %s (image %s) at its status path and reads its model address', async (service, image, path, reply) => {
    mesh.stub.script(serviceReply(service, reply));
    await expect(readTaskStatus(service, 'k', taskId, image)).resolves.toMatchObject({ url: 'https://assets.meshy.ai/m.glb' });
    expect(mesh.stub.requests[0]?.path).toBe(path);
  });

  it.each(['abc1234', '../balance', 'abcdefgh/x'])('refuses the task id %j before any request', async (id) => {
    expect(() => checkTaskId(id)).toThrow('Provider returned an invalid task ID.');
    await expect(readTaskStatus('tripo', 'k', id, false)).rejects.toThrow('Provider returned an invalid task ID.');
    expect(mesh.stub.requests).toHaveLength(0);
  });
});
