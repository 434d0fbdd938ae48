// Opening the document: a one-byte range probe decides between pdf.js's own
// loading, one whole read, and a range transport for large files.
import { documentOptions, pdfjsLib } from "./pdfjs";
import { loadPlan, rangeHeader, type LoadPlan } from "./range_plan";

export const PASSWORD_TEXT = "비밀번호가 걸린 PDF 는 이 앱에서 열 수 없습니다.";

/** Attempts per range (the first and two retries), their wait and the backoff between them. */
export const RANGE_ATTEMPTS = 3;
export const RANGE_TIMEOUT_MS = 30_000;
const RANGE_BACKOFF_MS = [300, 1500];

export type PdfDocument = pdfjsLib.PDFDocumentProxy;
export type LoadingTask = pdfjsLib.PDFDocumentLoadingTask;

async function probe(address: string): Promise<LoadPlan> {
  try {
    const res = await fetch(address, { headers: { Range: "bytes=0-0" } });
    const plan = loadPlan(res.status, res.headers.get("Content-Range"));
    await res.body?.cancel().catch(() => {});
    return plan;
  } catch (e) {
    console.warn("pdf range probe", address, e);
    return { kind: "plain" };
  }
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function fetchRange(address: string, begin: number, end: number): Promise<Uint8Array> {
  let lastError: unknown = null;
  for (let attempt = 0; attempt < RANGE_ATTEMPTS; attempt++) {
    if (attempt > 0) await sleep(RANGE_BACKOFF_MS[attempt - 1] ?? 1500);
    try {
      const res = await fetch(address, {
        headers: { Range: rangeHeader(begin, end) },
        signal: AbortSignal.timeout(RANGE_TIMEOUT_MS),
      });
      if (res.status !== 206 && res.status !== 200) throw new Error(`HTTP ${res.status}`);
      const bytes = new Uint8Array(await res.arrayBuffer());
      // A server that ignores Range answers the whole file: take the asked part.
      if (res.status === 200) return bytes.subarray(begin, end);
      if (bytes.length !== end - begin) throw new Error(`short range: ${bytes.length} of ${end - begin} bytes`);
      return bytes;
    } catch (e) {
      lastError = e;
    }
  }
  throw lastError instanceof Error ? lastError : new Error(String(lastError));
}

/** The size of the ranges pdf.js asks for (its own default), each starting at a multiple of it. */
export const RANGE_CHUNK_BYTES = 64 * 1024;

/**
 * Reads the ranges pdf.js asks for; a range that keeps failing is reported
 * through onFailure. The file's last range is read from the start: pdf.js
 * looks for the cross-reference table there right after the first range,
 * and would otherwise wait for one more round trip.
 */
class FetchRangeTransport extends pdfjsLib.PDFDataRangeTransport {
  private stopped = false;
  private readonly tailBegin: number;
  private tail: Promise<Uint8Array> | null;
  constructor(
    private readonly address: string,
    private readonly size: number,
    private readonly onFailure: (error: Error) => void,
  ) {
    super(size, null);
    this.tailBegin = Math.floor((size - 1) / RANGE_CHUNK_BYTES) * RANGE_CHUNK_BYTES;
    this.tail = fetchRange(address, this.tailBegin, size);
    // Never asked for, its failure is nobody's.
    this.tail.catch(() => {});
  }

  override requestDataRange(begin: number, end: number): void {
    const early = begin === this.tailBegin && end === this.size ? this.tail : null;
    if (early) this.tail = null;
    (early ?? fetchRange(this.address, begin, end)).then(
      (bytes) => {
        if (!this.stopped) this.onDataRange(begin, bytes);
      },
      (e: Error) => {
        if (this.stopped) return;
        console.error("pdf range", begin, end, e);
        this.onFailure(new Error(`pdf range ${begin}-${end}: ${e.message}`));
      },
    );
  }

  override abort(): void {
    this.stopped = true;
  }
}

export interface OpenedDocument {
  task: LoadingTask;
  doc: PdfDocument;
  plan: LoadPlan;
}

/**
 * Opens the document at the address. `onRangeFailure` hears of a range that
 * failed after the document was open (before that, the opening fails).
 */
export async function openPdfDocument(address: string, onRangeFailure: (error: Error) => void): Promise<OpenedDocument> {
  const plan = await probe(address);
  let failLoading: (e: Error) => void = () => {};
  const loadingFailed = new Promise<never>((_, reject) => (failLoading = reject));
  let opened = false;
  const onFailure = (e: Error) => (opened ? onRangeFailure(e) : failLoading(e));
  const options = documentOptions();
  const task =
    plan.kind === "ranges"
      ? pdfjsLib.getDocument({
          ...options,
          range: new FetchRangeTransport(address, plan.length, onFailure),
          rangeChunkSize: RANGE_CHUNK_BYTES,
          disableAutoFetch: true,
        })
      : pdfjsLib.getDocument({ ...options, url: address, disableRange: plan.kind === "whole" });
  let doc: PdfDocument;
  try {
    doc = await Promise.race([task.promise, loadingFailed]);
  } catch (e) {
    void task.destroy().catch(() => {});
    if ((e as { name?: unknown } | null)?.name === "PasswordException") {
      console.warn("pdf password", address);
      throw new Error(PASSWORD_TEXT);
    }
    throw e;
  }
  opened = true;
  console.info("[pdf] 페이지 수 " + doc.numPages);
  return { task, doc, plan };
}
