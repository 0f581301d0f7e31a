// The far end of the bridge's byte round trip: on the first free allow-listed loopback port
// (1234, else 11434) it answers every POST with the bytes it received and their SHA-256 in
// `x-body-sha256`. Prints "ECHO <port>" once listening.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';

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

const ports = [1234, 11434];
const listen = (index) => {
  server.once('error', (error) => {
    if (error.code !== 'EADDRINUSE' || index + 1 >= ports.length) throw error;
    listen(index + 1);
  });
  server.listen(ports[index], '127.0.0.1', () => console.log(`ECHO ${ports[index]}`));
};
listen(0);
