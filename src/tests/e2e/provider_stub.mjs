// A local OpenAI-compatible model server for the studio's provider runs, on 127.0.0.1 only.
// On the first free allow-listed port (11434, else 1234) it answers POST /v1/chat/completions
// with a chat completion whose content is a three-part scene; a second listener on a free port
// outside the allow-list only records, so a request that the host should have refused shows.
// Every request is appended to the log file named by the argument as one JSON line
// { port, method, path, headers, body }. Prints "STUB <allowed port> <outside port>".
import { appendFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { listenOnFirstFree } from './first_free_port.mjs';

const log = process.argv[2];
if (!log) throw new Error('usage: provider_stub.mjs <request log>');

const scene = {
  version: 2,
  name: 'Loopback lantern',
  nodes: [
    { type: 'box', name: 'base' },
    { type: 'cylinder', name: 'globe' },
    { type: 'sphere', name: 'cap' },
  ],
};

const completion = JSON.stringify({
  id: 'chatcmpl-e2e',
  object: 'chat.completion',
  model: 'stub',
  choices: [
    {
      index: 0,
      message: { role: 'assistant', content: JSON.stringify(scene), refusal: null },
      logprobs: null,
      finish_reason: 'stop',
    },
  ],
  usage: { prompt_tokens: 10, completion_tokens: 20, total_tokens: 30 },
});

const server = (answer) =>
  createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const { port } = request.socket.address();
      const { method, url: path, headers } = request;
      appendFileSync(log, `${JSON.stringify({ port, method, path, headers, body: Buffer.concat(chunks).toString('utf8') })}\n`);
      answer(request, response);
    });
  });

const allowed = server((request, response) => {
  if (request.method !== 'POST' || request.url !== '/v1/chat/completions') {
    response.writeHead(404, { 'content-type': 'application/json' }).end('{"error":{"message":"not found"}}');
    return;
  }
  response.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(completion) });
  response.end(completion);
});
const outside = server((_request, response) => {
  response.writeHead(500, { 'content-type': 'application/json' }).end('{"error":{"message":"outside the allow-list"}}');
});

const allowedPort = await listenOnFirstFree(allowed, [11434, 1234]);
const outsidePort = await listenOnFirstFree(outside, [0]);
console.log(`STUB ${allowedPort} ${outsidePort}`);
