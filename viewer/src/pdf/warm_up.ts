// Readying pdf.js before the first PDF: its worker is started, then a small
// document of its own is opened and laid out once in a viewer off screen, so
// that the parts every first page needs (the file's tables, the page list,
// the content parser, a standard font, drawing, the text layer, the viewer
// itself) have run once while the page was idle. The reader's first PDF then
// shows about as fast as the ones after it.
import { FIXED_L10N, viewerElements } from "./viewer_parts";
import { documentOptions, pdfjsLib, pdfjsViewer, sharedWorker } from "./pdfjs";

/** How long the off-screen page may take to be drawn before the readying gives up on it. */
const DRAW_WAIT_MS = 5000;

/**
 * A document of two pages of a line of text in a standard font, with a
 * correct cross-reference table: the viewer draws the first and, ahead of
 * need, the second.
 */
export function warmUpDocument(): Uint8Array {
  const content = (n: number) => `BT /F1 12 Tf 20 50 Td (Warm-up page ${n}) Tj ET`;
  const page = (contents: number) =>
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 4 0 R >> >> /Contents ${contents} 0 R >>`;
  const stream = (text: string) => `<< /Length ${text.length} >>\nstream\n${text}\nendstream`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Count 2 /Kids [3 0 R 6 0 R] >>",
    page(5),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    stream(content(1)),
    page(7),
    stream(content(2)),
  ];
  let text = "%PDF-1.7\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xrefAt = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, "0")} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xrefAt}\n%%EOF\n`;
  return new TextEncoder().encode(text);
}

/** Starts the worker and lays the small document out once; a failure is left to the first real document. */
export async function warmUp(): Promise<void> {
  await sharedWorker().promise;
  const host = document.createElement("div");
  host.style.cssText = "position:absolute;left:-10000px;top:0;width:400px;height:300px;overflow:hidden";
  host.setAttribute("aria-hidden", "true");
  const { root, inner } = viewerElements(host);
  document.body.appendChild(host);
  const ac = new AbortController();
  const eventBus = new pdfjsViewer.EventBus();
  const viewer = new pdfjsViewer.PDFViewer({
    container: root,
    viewer: inner,
    eventBus,
    textLayerMode: 1,
    annotationEditorMode: 0,
    removePageBorders: true,
    l10n: FIXED_L10N,
    abortSignal: ac.signal,
  } as never);
  const task = pdfjsLib.getDocument({ ...documentOptions(), data: warmUpDocument(), disableAutoFetch: true });
  try {
    const doc = await task.promise;
    const drawn = new Promise<void>((resolve) =>
      eventBus.on("pagerendered", (e: { pageNumber?: number }) => e.pageNumber === 2 && resolve(), { signal: ac.signal }),
    );
    eventBus.on("pagesinit", () => (viewer.currentScaleValue = "page-fit"), { signal: ac.signal });
    viewer.scrollMode = pdfjsViewer.ScrollMode.PAGE;
    viewer.setDocument(doc);
    await Promise.race([drawn, new Promise((r) => setTimeout(r, DRAW_WAIT_MS))]);
  } finally {
    viewer.setDocument(null as never);
    ac.abort();
    host.remove();
    await task.destroy();
  }
}
