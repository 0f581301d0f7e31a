// The far end of the web-request limits check, on 127.0.0.1 only. It listens on the first free
// allow-listed loopback port (1234, else 11434) and prints "BULK <port>".
//   GET  ...?bytes=N  answers with N bytes. The heads go out at once; the bodies wait until
//                     <downloads> such requests are open ("READY" is printed) and the line
//                     "go" comes on standard input. Once every one of them waits for the
//                     client to take more, "BLOCKED" is printed.
//   POST              answers with the number of bytes it received; POST ...?hold never
//                     answers, and POST ...?reset drops the connection once it has the body.
//
//   node bulk_server.mjs <downloads>
import { createServer } from 'node:http';
import { listenOnFirstFree } from './first_free_port.mjs';
import { createInterface } from 'node:readline';

const downloads = Number(process.argv[2]);
if (!(downloads > 0)) throw new Error('usage: bulk_server.mjs <downloads>');

// Under the stream's own high-water mark: a write is refused only once the socket takes no more.
const block = Buffer.alloc(8 * 1024, 7);
const waiting = [];
let go;
const started = new Promise((resolve) => {
  go = resolve;
});
let blocked = 0;
let told = false;

async function stream(response, size) {
  await started;
  for (let sent = 0; sent < size && !response.destroyed; sent += block.length) {
    if (!response.write(block.subarray(0, Math.min(block.length, size - sent)))) {
      blocked += 1;
      if (blocked === downloads && !told) {
        told = true;
        console.log('BLOCKED');
      }
      await new Promise((resolve) => {
        const on = () => {
          response.off('drain', on).off('close', on);
          resolve();
        };
        response.on('drain', on).on('close', on);
      });
      blocked -= 1;
    }
  }
  response.end();
}

const server = createServer((request, response) => {
  response.on('error', () => undefined);
  const query = new URL(request.url, 'http://127.0.0.1').searchParams;
  if (request.method === 'POST') {
    let received = 0;
    request.on('data', (chunk) => {
      received += chunk.length;
    });
    request.on('end', () => {
      if (query.has('reset')) request.socket.destroy();
      else if (!query.has('hold')) response.end(String(received));
    });
    return;
  }
  const size = Number(query.get('bytes') ?? 0);
  response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': size });
  response.flushHeaders();
  waiting.push(stream(response, size));
  if (waiting.length === downloads) console.log('READY');
});

// Connections stay open between requests as long as the client keeps them, as a model server's
// would over a session, so that the client's own limit on idle ones is what counts.
server.keepAliveTimeout = 600_000;

console.log(`BULK ${await listenOnFirstFree(server, [1234, 11434])}`);

createInterface({ input: process.stdin }).on('line', (line) => {
  if (line.trim() === 'go') go();
});
