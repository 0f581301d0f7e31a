// The far end of the bridge's byte round trip: on the first free allow-listed loopback port
// (1234, else 11434) it answers every POST with the bytes it received and their SHA-256 in
// `x-body-sha256`. Prints "ECHO <port>" once listening.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { listenOnFirstFree } from './first_free_port.mjs';

const server = createServer((request, response) => {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const body = Buffer.concat(chunks);
    response.writeHead(200, {
      'content-type': 'application/octet-stream',
      'content-length': body.length,
      'x-body-sha256': createHash('sha256').update(body).digest('hex'),
    });
    response.end(body);
  });
});

console.log(`ECHO ${await listenOnFirstFree(server, [1234, 11434])}`);
