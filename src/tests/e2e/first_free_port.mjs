// Where the harness's servers listen: on 127.0.0.1, at the first of the given ports that is
// free (0 for any). Resolves with the port once listening; a port that is taken only moves on
// to the next, so that nothing is reported for it.
export function listenOnFirstFree(server, ports) {
  return new Promise((resolve, reject) => {
    const attempt = (index) => {
      const taken = (error) => {
        server.off('listening', listening);
        if (error.code === 'EADDRINUSE' && index + 1 < ports.length) attempt(index + 1);
        else reject(error);
      };
      const listening = () => {
        server.off('error', taken);
        resolve(server.address().port);
      };
      server.once('error', taken);
      server.once('listening', listening);
      server.listen(ports[index], '127.0.0.1');
    };
    attempt(0);
  });
}
