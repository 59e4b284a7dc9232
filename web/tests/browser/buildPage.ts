// Builds the page once for the browser tests, into a folder of its own.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import type { GlobalSetupContext } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    dist: string;
  }
}

export default async function setup({ provide }: GlobalSetupContext) {
  const dist = mkdtempSync(join(tmpdir(), 'molvara-page-'));
  await build({
    root: join(import.meta.dirname, '../..'),
    logLevel: 'warn',
    build: { outDir: dist, emptyOutDir: true },
  });
  provide('dist', dist);
  return () => rmSync(dist, { recursive: true, force: true });
}
