// The pdf.js worker, built as a file of the page so that it loads from the
// page's own origin under its content security policy. The platform's gaps
// are filled before pdf.js loads: it looks for them as it does.
import "./stream_polyfill";
import "./jpeg_decoder_polyfill";
import "pdfjs-dist/build/pdf.worker.mjs";
