import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The build is embedded in the program (no inline script or style: the page's policy forbids them).
export default defineConfig({
  plugins: [react()],
  server: { port: 1430, strictPort: true },
  build: { outDir: 'dist', assetsInlineLimit: 0, cssCodeSplit: false },
});
