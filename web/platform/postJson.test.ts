import { describe, expect, it } from 'vitest';
import { RequestError } from './requestError';
import { oversizeMessage, readBoundedText } from './postJson';

function streamOf(...chunks: Uint8Array[]): Response {
  return new Response(
    new ReadableStream<Uint8Array>({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(chunk);
        controller.close();
      },
    }),
  );
}

describe('readBoundedText', () => {
  it('counts characters, not bytes, and allows exactly the limit', async () => {
    await expect(readBoundedText(new Response('ééééé'), 5)).resolves.toBe('ééééé');
    await expect(readBoundedText(new Response('éééééé'), 5)).rejects.toThrow(oversizeMessage);
  });

  it('decodes characters split across chunks', async () => {
    const bytes = new TextEncoder().encode('a€b');
    await expect(readBoundedText(streamOf(bytes.slice(0, 2), bytes.slice(2)), 10)).resolves.toBe('a€b');
  });

  it('reads an empty body as the empty text', async () => {
    await expect(readBoundedText(new Response(null, { status: 204 }), 10)).resolves.toBe('');
  });

  it('marks a failure while reading as a request failure', async () => {
    const broken = new Response(
      new ReadableStream({
        pull(controller) {
          controller.error(new TypeError('network error'));
        },
      }),
    );
    const failure: unknown = await readBoundedText(broken, 10).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(RequestError);
    expect((failure as Error).name).toBe('TypeError');
  });
});
