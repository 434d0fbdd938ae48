/// <reference types="vitest/config" />
// Builds the viewer page that the shell embeds and serves at
// app://localhost/index.html. Relative asset addresses keep the page working
// under any origin (the app scheme, a 127.0.0.1 test server, a file copy).
// The page runs under a strict content security policy, so the build must
// never inline scripts: no module preload polyfill, no inlined assets.
import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";
import { pdfjsAssets } from "./pdfjs_assets";

const here = fileURLToPath(new URL(".", import.meta.url));
const repoRoot = fileURLToPath(new URL("..", import.meta.url));

export default defineConfig({
  root: here,
  base: "./",
  publicDir: "public",
  plugins: [pdfjsAssets(fileURLToPath(new URL("../node_modules/pdfjs-dist", import.meta.url)))],
  // The pdf.js worker is a module: it imports its decoders' fallbacks on demand.
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  test: {
    root: repoRoot,
    include: ["tests/viewer/**/*.test.ts"],
    environment: "node",
  },
});
