// The PDF view is its own script module, loaded when the first PDF opens.
import { registerMediaView } from "../book/media_views";

registerMediaView("pdf", async (options) => (await import("./pdf_view")).initPdfViewer(options));
