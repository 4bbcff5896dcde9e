import { cpSync, createReadStream, existsSync, statSync } from 'node:fs';
import { dirname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

const here = dirname(fileURLToPath(import.meta.url));
const pdfjsRoot = resolve(here, 'node_modules/pdfjs-dist');
// PDF.js reads these at run time for real-world PDFs: packed character maps
// (CJK text) and the standard fonts of documents that do not embed them.
const PDFJS_FOLDERS = ['cmaps', 'standard_fonts'];

function pdfjsAssets(): Plugin {
  let outDir = 'dist';
  return {
    name: 'zavro-pdfjs-assets',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    writeBundle() {
      for (const folder of PDFJS_FOLDERS) {
        cpSync(join(pdfjsRoot, folder), join(outDir, folder), { recursive: true });
      }
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const url = (req.url ?? '').split('?')[0];
        const folder = PDFJS_FOLDERS.find((f) => url.startsWith(`/${f}/`));
        if (!folder) return next();
        const file = normalize(join(pdfjsRoot, url));
        if (!file.startsWith(join(pdfjsRoot, folder)) || !existsSync(file) || !statSync(file).isFile()) return next();
        res.setHeader('Content-Type', 'application/octet-stream');
        createReadStream(file).pipe(res);
      });
    },
  };
}

// The built files are embedded into the host executable and served from its own
// URI scheme, so every reference must be relative.
export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss(), pdfjsAssets()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**'],
  },
});
