// Opening the document. Two reads go out at once: the file's end, whose
// answer also tells its size, and its start. The size decides between
// pdf.js's own loading, one whole read, and a range transport for large
// files, which starts with both parts in hand.
import { documentOptions, pdfjsLib } from "./pdfjs";
import { contentRangeStart, contentRangeTotal, loadPlan, rangeHeader, type LoadPlan } from "./range_plan";

export const PASSWORD_TEXT = "비밀번호가 걸린 PDF 는 이 앱에서 열 수 없습니다.";

/** Attempts per range (the first and two retries), their wait and the backoff between them. */
export const RANGE_ATTEMPTS = 3;
export const RANGE_TIMEOUT_MS = 30_000;
const RANGE_BACKOFF_MS = [300, 1500];

/**
 * How much of the file's end is read first: the cross-reference table lies
 * there, and pdf.js would otherwise read it a range at a time, one round
 * trip after another (a table of ten thousand objects is 200 KB). A file no
 * larger is read whole by this one read.
 */
export const TAIL_BYTES = 256 * 1024;

/** How much of the file's start is read alongside: the header, and a linearized file's first page. */
export const HEAD_BYTES = 64 * 1024;

export type PdfDocument = pdfjsLib.PDFDocumentProxy;
export type LoadingTask = pdfjsLib.PDFDocumentLoadingTask;

/** A part of the file already read: its first byte's offset and its bytes. */
interface FilePart {
  begin: number;
  bytes: Uint8Array;
}

interface Probe {
  plan: LoadPlan;
  /** The file's end up to its last byte, or nothing when it could not be read. */
  tail: FilePart | null;
}

/** Reads the file's end as a suffix range: its answer names the total size. */
async function probe(address: string): Promise<Probe> {
  try {
    const res = await fetch(address, { headers: { Range: `bytes=-${TAIL_BYTES}` } });
    const range = res.headers.get("Content-Range");
    const plan = loadPlan(res.status, range);
    const total = contentRangeTotal(range);
    if (plan.kind === "plain") {
      await res.body?.cancel().catch(() => {});
      return { plan, tail: null };
    }
    const bytes = new Uint8Array(await res.arrayBuffer());
    const begin = contentRangeStart(range);
    const whole = begin !== null && begin + bytes.length === total;
    return { plan, tail: whole ? { begin, bytes } : null };
  } catch (e) {
    console.warn("pdf range probe", address, e);
    return { plan: { kind: "plain" }, tail: null };
  }
}

/** The file's first HEAD_BYTES, or nothing when they could not be read as a range. */
async function readHead(address: string): Promise<Uint8Array | null> {
  try {
    const res = await fetch(address, {
      headers: { Range: rangeHeader(0, HEAD_BYTES) },
      signal: AbortSignal.timeout(RANGE_TIMEOUT_MS),
    });
    if (res.status !== 206 || contentRangeStart(res.headers.get("Content-Range")) !== 0) {
      await res.body?.cancel().catch(() => {});
      return null;
    }
    return new Uint8Array(await res.arrayBuffer());
  } catch {
    return null;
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

/**
 * The size of the ranges pdf.js asks for, each starting at a multiple of it.
 * Small, because a large file's opening asks for one range per page (pdf.js
 * reads every page's entry in the page list before it shows the first), each
 * for a few hundred bytes: at pdf.js's own 64 KiB a 460-page file sent 30 MB
 * across for them, which took longer than all the rest of its first page.
 * Reads of a whole picture or font are asked for as one range of many.
 */
export const RANGE_CHUNK_BYTES = 8 * 1024;

/**
 * Reads the ranges pdf.js asks for; a range that keeps failing is reported
 * through onFailure. Ranges inside the file's end, already read, are
 * answered from there.
 */
class FetchRangeTransport extends pdfjsLib.PDFDataRangeTransport {
  private stopped = false;
  constructor(
    private readonly address: string,
    size: number,
    head: Uint8Array | null,
    private readonly tail: FilePart | null,
    private readonly onFailure: (error: Error) => void,
  ) {
    super(size, head);
  }

  private read(begin: number, end: number): Promise<Uint8Array> {
    const tail = this.tail;
    if (tail && begin >= tail.begin && end <= tail.begin + tail.bytes.length) {
      return Promise.resolve(tail.bytes.slice(begin - tail.begin, end - tail.begin));
    }
    return fetchRange(this.address, begin, end);
  }

  override requestDataRange(begin: number, end: number): void {
    this.read(begin, end).then(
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
  const head = readHead(address);
  const { plan, tail } = await probe(address);
  let failLoading: (e: Error) => void = () => {};
  const loadingFailed = new Promise<never>((_, reject) => (failLoading = reject));
  let opened = false;
  const onFailure = (e: Error) => (opened ? onRangeFailure(e) : failLoading(e));
  // Pages are fetched as they are shown, never all of them at once: with
  // hundreds of pages that would keep the worker from the first page's text.
  const options = { ...documentOptions(), disableAutoFetch: true };
  let task: LoadingTask;
  if (plan.kind === "ranges") {
    const start = await head;
    const transport = new FetchRangeTransport(
      address,
      plan.length,
      start && start.length === Math.min(HEAD_BYTES, plan.length) ? start : null,
      tail,
      onFailure,
    );
    task = pdfjsLib.getDocument({ ...options, range: transport, rangeChunkSize: RANGE_CHUNK_BYTES });
  } else if (plan.kind === "whole" && tail?.begin === 0) {
    // The end read was all of the file.
    task = pdfjsLib.getDocument({ ...options, data: tail.bytes });
  } else {
    task = pdfjsLib.getDocument({ ...options, url: address, disableRange: plan.kind === "whole" });
  }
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
