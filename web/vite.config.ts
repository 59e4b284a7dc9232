import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// Dates in the unit tests are written in UTC, whatever the machine's zone.
process.env.TZ = 'UTC';

// The page's first steps (first.ts) are a script of their own, put in the page before the
// interface's: it is small, so the page runs it while the large one is still parsed.
// The interface imports the same file, which runs once.
const FIRST = 'first';
function firstScriptFirst(): Plugin {
  return {
    name: 'first-script-first',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const chunk = Object.values(ctx.bundle ?? {}).find((c) => c.type === 'chunk' && c.isEntry && c.name === FIRST);
        if (!chunk) throw new Error('first.ts was not built as a script of their own');
        const tag = `<script type="module" crossorigin src="/${chunk.fileName}"></script>`;
        const at = html.indexOf('<script type="module"');
        if (at < 0) throw new Error('the page has no module script');
        return html.slice(0, at) + tag + '\n    ' + html.slice(at);
      },
    },
  };
}

// The build is embedded in the program: no inline script (the page's policy forbids it); the
// cyrillic-ext font faces travel inside the style sheet, every other face as a file of its own.
export default defineConfig({
  plugins: [react(), firstScriptFirst()],
  server: { port: 1430, strictPort: true },
  build: {
    outDir: 'dist',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: (file: string) => file.includes('-cyrillic-ext-'),
    rollupOptions: { input: { index: 'index.html', [FIRST]: 'src/first.ts' } },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
