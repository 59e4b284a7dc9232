import { defineConfig } from 'vitest/config';

// The page in a real browser (Debian's chromium through playwright-core), on its built files.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    globalSetup: ['tests/browser/buildPage.ts'],
    testTimeout: 30_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
