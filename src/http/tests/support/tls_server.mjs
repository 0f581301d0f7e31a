// A TLS server on 127.0.0.1 that speaks HTTP/2 (or, with --http1, only HTTP/1.1), for the fetch
// engine's tests and benchmarks: the services the studio reaches answer in HTTP/2, which the
// loopback server of the C++ tests does not speak.
//
//   node tls_server.mjs <certificate file> <key file> [--http1]
//
// Prints "LISTENING <port>" once it listens and runs until its standard input closes. Routes:
//   GET  /ok/bytes/<n>     n bytes of the loopback pattern (byte i is i * 31 mod 251), as fast
//                          as the client takes them
//   ANY  /ok/echo          "<method> <body>", with the header x-protocol: the HTTP version seen
//   ANY  /ok/redirect/307  307 to /ok/echo (the method and the body go along)
import { readFileSync } from 'node:fs';
import http2 from 'node:http2';
import https from 'node:https';

const [certFile, keyFile, mode] = process.argv.slice(2);
const options = { cert: readFileSync(certFile), key: readFileSync(keyFile) };

// The pattern repeats every 251 bytes: every block is a slice of one buffer.
const block = 64 * 1024;
const repeated = Buffer.alloc(block + 251, 0);
for (let index = 0; index < repeated.length; index += 1) repeated[index] = (index * 31) % 251;

async function sendPattern(response, size) {
  for (let offset = 0; offset < size && !response.destroyed; offset += block) {
    const start = offset % 251;
    if (!response.write(repeated.subarray(start, start + Math.min(block, size - offset)))) {
      await new Promise((resolve) => {
        const go = () => {
          response.off('drain', go).off('close', go);
          resolve();
        };
        response.on('drain', go).on('close', go);
      });
    }
  }
  response.end();
}

function route(request, response) {
  response.on('error', () => undefined);
  const bytes = /^\/ok\/bytes\/(\d+)$/.exec(request.url);
  if (bytes) {
    const size = Number(bytes[1]);
    response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': size });
    sendPattern(response, size);
  } else if (request.url === '/ok/echo') {
    const parts = [Buffer.from(`${request.method} `)];
    request.on('data', (part) => parts.push(part));
    request.on('end', () => {
      response.writeHead(200, { 'x-protocol': `HTTP/${request.httpVersion}` });
      response.end(Buffer.concat(parts));
    });
  } else if (request.url === '/ok/redirect/307') {
    request.resume();
    response.writeHead(307, { location: '/ok/echo' });
    response.end();
  } else {
    response.writeHead(404);
    response.end('no such route');
  }
}

const server = mode === '--http1' ? https.createServer(options, route) : http2.createSecureServer(options, route);
server.listen(0, '127.0.0.1', () => process.stdout.write(`LISTENING ${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0)).resume();
