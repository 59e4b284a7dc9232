import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Dates in the unit tests are written in UTC, whatever the machine's zone.
process.env.TZ = 'UTC';

// The build is embedded in the program: no inline script (the page's policy forbids it); the
// cyrillic-ext font faces travel inside the style sheet, every other face as a file of its own.
export default defineConfig({
  plugins: [react()],
  server: { port: 1430, strictPort: true },
  build: {
    outDir: 'dist',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: (file: string) => file.includes('-cyrillic-ext-'),
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
