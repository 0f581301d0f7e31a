import { defineConfig } from 'vitest/config';

// Browser scenarios: each file starts Debian's chromium against the built page on 127.0.0.1.
// Scenarios wait for events, never for a time; the limits below only end a hang. A long
// scenario on a fully loaded machine runs several minutes, and so may building a harness page
// and starting the browser in a file's first hook.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 300_000,
    hookTimeout: 300_000,
    fileParallelism: false,
    // A polled condition waits for the page, which a loaded machine serves slowly; the default
    // second is an idle machine's figure.
    expect: { poll: { timeout: 60_000 } },
  },
});
