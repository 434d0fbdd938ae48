// pdf.js as the page loads it: the stream polyfill first, then the library
// (which publishes itself for the viewer components), the viewer components
// and their styles. The worker is a file of the page; cmaps, standard fonts
// and the image decoders' wasm ship with the page under "pdfjs/".
import "./stream_polyfill";
import * as pdfjsLib from "pdfjs-dist";
import * as pdfjsViewer from "pdfjs-dist/web/pdf_viewer.mjs";
import "pdfjs-dist/web/pdf_viewer.css";
import workerUrl from "./worker.ts?worker&url";

pdfjsLib.GlobalWorkerOptions.workerSrc = workerUrl;

export { pdfjsLib, pdfjsViewer };

function pageAssetFolder(name: string): string {
  return new URL(`pdfjs/${name}/`, document.baseURI).href;
}

let worker: pdfjsLib.PDFWorker | null = null;

/**
 * The one worker every document is opened in. Starting a worker (its script
 * is over a megabyte) is most of the cost of opening a small PDF, and a
 * loading task that starts its own also ends it with the document; one
 * given to the task outlives it. A worker that has been destroyed is
 * replaced.
 */
export function sharedWorker(): pdfjsLib.PDFWorker {
  if (!worker || worker.destroyed) worker = new pdfjsLib.PDFWorker();
  return worker;
}

/** Options every document is opened with. Scripting stays off: a PDF's own JavaScript never runs. */
export function documentOptions(): Record<string, unknown> {
  return {
    cMapUrl: pageAssetFolder("cmaps"),
    cMapPacked: true,
    standardFontDataUrl: pageAssetFolder("standard_fonts"),
    wasmUrl: pageAssetFolder("wasm"),
    enableXfa: false,
    worker: sharedWorker(),
  };
}
