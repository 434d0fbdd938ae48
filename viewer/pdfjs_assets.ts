// Ships pdf.js's data files with the page under "pdfjs/": the character maps
// (CID fonts, Korean ones included, need them), the standard fonts and the
// image decoders' wasm with their script fallbacks. The scripting engine is
// left out: a PDF's own JavaScript never runs here.
import fs from "node:fs";
import path from "node:path";
import type { Plugin } from "vite";

const FOLDERS: ReadonlyArray<{ name: string; keep: (file: string) => boolean }> = [
  { name: "cmaps", keep: (f) => f.endsWith(".bcmap") || f === "LICENSE" },
  { name: "standard_fonts", keep: () => true },
  { name: "wasm", keep: (f) => !f.startsWith("quickjs") },
];

function files(root: string): Array<{ rel: string; abs: string }> {
  const out: Array<{ rel: string; abs: string }> = [];
  for (const { name, keep } of FOLDERS) {
    const dir = path.join(root, name);
    for (const f of fs.readdirSync(dir).sort()) {
      if (keep(f) && fs.statSync(path.join(dir, f)).isFile()) out.push({ rel: `pdfjs/${name}/${f}`, abs: path.join(dir, f) });
    }
  }
  return out;
}

export function pdfjsAssets(pdfjsRoot: string): Plugin {
  return {
    name: "pdfjs-assets",
    generateBundle() {
      for (const { rel, abs } of files(pdfjsRoot)) {
        this.emitFile({ type: "asset", fileName: rel, source: fs.readFileSync(abs) });
      }
    },
    configureServer(server) {
      const byPath = new Map(files(pdfjsRoot).map((f) => ["/" + f.rel, f.abs]));
      server.middlewares.use((req, res, next) => {
        const file = byPath.get((req.url ?? "").split("?")[0]);
        if (!file) return next();
        res.setHeader("content-type", file.endsWith(".wasm") ? "application/wasm" : "application/octet-stream");
        res.end(fs.readFileSync(file));
      });
    },
  };
}
