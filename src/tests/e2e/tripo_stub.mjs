// A stand-in for Tripo's API on 127.0.0.1 at the port given, answering in Tripo's envelope
// {code, data}: the balance, the image upload (a file token), the image task (a task id) and
// the task's status (finished, its model on this server). Every request is appended to the log
// file as one JSON line { method, path, headers, body, reply } with the body in base64 and the
// reply's `data`, for the harness to check. Prints "TRIPO <port>" once it listens.
import { appendFileSync } from 'node:fs';
import { createServer } from 'node:http';

const [log, port] = process.argv.slice(2);
if (!log || !port) throw new Error('usage: tripo_stub.mjs <request log> <port>');

const fileToken = 'file_e2e_reference_0001';
const taskId = 'task-e2e-image-0001';

const replies = new Map([
  ['GET /v3/account/balance', { balance: 500 }],
  ['POST /v3/files', { file_token: fileToken }],
  ['POST /v3/generation/image-to-model', { task_id: taskId }],
  [`GET /v3/tasks/${taskId}`, { status: 'success', progress: 100, output: { model_url: `http://127.0.0.1:${port}/e2e/model.glb` } }],
]);

const server = createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const { method, url: path, headers } = request;
    const data = replies.get(`${method} ${path}`);
    appendFileSync(log, `${JSON.stringify({ method, path, headers, body: Buffer.concat(chunks).toString('base64'), reply: data ?? null })}\n`);
    const body = JSON.stringify(data ? { code: 0, data } : { code: 2001, message: 'not found' });
    response.writeHead(data ? 200 : 404, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
    response.end(body);
  });
});
server.listen(Number(port), '127.0.0.1', () => console.log(`TRIPO ${server.address().port}`));
