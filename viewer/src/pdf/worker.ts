// The pdf.js worker, built as a file of the page so that it loads from the
// page's own origin under its content security policy.
import "./stream_polyfill";
import "pdfjs-dist/build/pdf.worker.mjs";
