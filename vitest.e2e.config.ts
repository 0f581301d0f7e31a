import { defineConfig } from 'vitest/config';

// Browser scenarios: each file starts Debian's chromium against the built page on 127.0.0.1.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // A polled condition waits for the page, which on a loaded machine takes its time; the
    // default second is an idle machine's figure.
    expect: { poll: { timeout: 30_000 } },
  },
});
