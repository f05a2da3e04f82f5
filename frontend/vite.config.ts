/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';

// The window substitutes a fresh nonce for this placeholder in every served index.html.
const NONCE_PLACEHOLDER = '__CSP_NONCE__';

function cspNonce(): Plugin {
  return {
    name: 'kelvora-csp-nonce',
    enforce: 'post',
    transformIndexHtml(html) {
      return html
        .replace(/<script(?![^>]*\bnonce=)/g, `<script nonce="${NONCE_PLACEHOLDER}"`)
        .replace(/<style(?![^>]*\bnonce=)/g, `<style nonce="${NONCE_PLACEHOLDER}"`)
        .replace(/<link rel="stylesheet"(?![^>]*\bnonce=)/g, `<link rel="stylesheet" nonce="${NONCE_PLACEHOLDER}"`);
    },
  };
}

// The entry script becomes a module preload that public/late-entry.js imports after the
// first frame: fetched at once, run only once the static loading screen is on screen.
function lateEntry(): Plugin {
  return {
    name: 'kelvora-late-entry',
    apply: 'build',
    enforce: 'post',
    transformIndexHtml(html) {
      const entry = /<script\b[^>]*\btype="module"[^>]*\bsrc="([^"]+)"[^>]*><\/script>/;
      if (!entry.test(html)) throw new Error('index.html has no module entry script');
      return html.replace(entry, '<link rel="modulepreload" crossorigin href="$1" id="kelvora-entry">');
    },
  };
}

export default defineConfig({
  // The desktop window serves the page from the root of its own scheme; relative
  // asset URLs keep the build working there and under any static server.
  base: './',
  plugins: [react(), cspNonce(), lateEntry()],
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  preview: { host: '127.0.0.1', port: 4173, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // Inline module preload polyfill would be an inline script, which the content policy forbids.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    include: ['data/**/*.test.ts', 'styles/**/*.test.ts', 'views/**/*.test.{ts,tsx}'],
    environment: 'node',
    benchmark: { include: ['data/**/*.bench.ts'] },
  },
});
