// The usage-event recorder: builds events, keeps them in a buffer stored in
// local storage and hands them to the back end in batches. Collection runs
// only inside the shell and for pre-release versions (a "-" in the version);
// otherwise events are dropped and the stored buffer is emptied.
//
// A flush that fails makes the next one wait: 30 s, then twice as long after
// every further failure, at most 10 minutes, and buffered events do not cut
// that wait short; a collector that answers errors is not asked again at
// every key press. Book ids that are local paths or addresses leave only as
// a digest (./book_label).
//
// Everything the recorder needs from the window comes in through TrackEnv,
// clock and timers included, so the rules run under a fake clock without a
// browser.
import { leavesAsDigest } from "./book_label";
import { platformOf } from "./platform";

export const BUFFER_KEY = "track:buf";
export const INSTALL_ID_KEY = "track:iid";
export const MAX_BUFFERED = 500;
export const BATCH_SIZE = 100;
export const FLUSH_AT = 20;
export const FLUSH_DELAY_MS = 30_000;
export const RETRY_FIRST_MS = 30_000;
export const RETRY_MAX_MS = 600_000;

export type UsageEvent = Record<string, unknown>;

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface TrackEnv {
  /** Local storage, or null where there is none; its calls may throw. */
  storage(): StorageLike | null;
  inShell(): boolean;
  /** The application version as the framework reports it. */
  version(): Promise<unknown>;
  /** Hands one usage batch, as JSON text, to the back end. */
  upload(batch: string): Promise<unknown>;
  userAgent(): string;
  language(): string;
  now(): number;
  /** Calls back once after `ms` milliseconds; the answer cancels it. */
  after(ms: number, callback: () => void): () => void;
  /** The digest a local path or an address leaves as. */
  digest(text: string): Promise<string>;
  newId(): string;
  /** Calls back whenever the page is hidden or left. */
  onHidden(callback: () => void): void;
  info(...args: unknown[]): void;
}

export interface UsageTracker {
  record(name: string, fields?: Record<string, unknown>): void;
  /** The book shown; `ownIdentifier` is false when its id is the address it was read from. */
  setBook(bookId: string, ownIdentifier: boolean): void;
  /** Resolves once it is known whether this run collects. */
  init(): Promise<void>;
  flush(): Promise<void>;
}

type Collection = "undecided" | "off" | "on";

function isEvent(v: unknown): v is UsageEvent {
  return !!v && typeof v === "object" && !Array.isArray(v);
}

/** The wait after `failures` failed flushes in a row. */
export function retryDelay(failures: number): number {
  return Math.min(RETRY_FIRST_MS * 2 ** Math.max(0, failures - 1), RETRY_MAX_MS);
}

export function createUsageTracker(env: TrackEnv): UsageTracker {
  let buffer: UsageEvent[] = [];
  /** Events recorded before it is known whether this run collects. */
  let waiting: UsageEvent[] = [];
  let initialised = false;
  let collection: Collection = "undecided";
  let flushing = false;
  /** Failed flushes since the last one that went through. */
  let failures = 0;
  let cancelTimer: (() => void) | null = null;
  /** The pending timer is the wait after a failure. */
  let timerIsRetry = false;
  /** What events carry as "book": the text, or its digest on the way. */
  let book: string | Promise<string> = "";
  /** Events waiting, in order, for the digest they carry. */
  let digestQueue: Promise<void> = Promise.resolve();
  let queued = 0;
  let sessionId = "";
  let installId = "";
  let version = "";
  let platform = "other";

  function read(key: string): string | null {
    try {
      return env.storage()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  function write(key: string, value: string): void {
    try {
      env.storage()?.setItem(key, value);
    } catch {
      // Full or unavailable storage: the events stay in memory.
    }
  }

  function storedBuffer(): UsageEvent[] {
    try {
      const parsed: unknown = JSON.parse(read(BUFFER_KEY) ?? "[]");
      return Array.isArray(parsed) ? parsed.filter(isEvent) : [];
    } catch {
      return [];
    }
  }

  function storedInstallId(): string | null {
    try {
      const parsed: unknown = JSON.parse(read(INSTALL_ID_KEY) ?? "null");
      return typeof parsed === "string" && parsed !== "" ? parsed : null;
    } catch {
      return null;
    }
  }

  const newest = (list: UsageEvent[]) =>
    list.length > MAX_BUFFERED ? list.slice(list.length - MAX_BUFFERED) : list;
  const saveBuffer = () => write(BUFFER_KEY, JSON.stringify(buffer));

  function startTimer(ms: number, retry: boolean): void {
    timerIsRetry = retry;
    cancelTimer = env.after(ms, () => {
      cancelTimer = null;
      timerIsRetry = false;
      void flush();
    });
  }

  function stopTimer(): void {
    cancelTimer?.();
    cancelTimer = null;
    timerIsRetry = false;
  }

  function schedule(): void {
    if (cancelTimer === null) startTimer(FLUSH_DELAY_MS, false);
  }

  async function flush(): Promise<void> {
    if (collection !== "on" || flushing || buffer.length === 0) return;
    flushing = true;
    const sent = buffer.slice(0, BATCH_SIZE);
    const batch = { sid: sessionId, iid: installId, v: version, plat: platform, events: sent };
    try {
      await env.upload(JSON.stringify(batch));
      // Remove exactly the events that went out: while the upload ran, the
      // 500-event limit may have dropped some of them from the front, and
      // counting from the front would then drop events never sent.
      const gone = new Set(sent);
      buffer = buffer.filter((e) => !gone.has(e));
      saveBuffer();
      failures = 0;
    } catch {
      // Kept for the next flush; the collector may be back by then.
      failures++;
    } finally {
      flushing = false;
      if (failures > 0) {
        // The wait after a failure replaces a shorter one already pending.
        stopTimer();
        startTimer(retryDelay(failures), true);
      } else {
        if (timerIsRetry) stopTimer();
        if (buffer.length > 0) schedule();
      }
    }
  }

  function build(name: string, t: number, bookText: string, fields: Record<string, unknown>): UsageEvent {
    return { e: name, t, ...(bookText ? { book: bookText } : {}), ...fields };
  }

  function afterAppend(name: string, fields: Record<string, unknown>): void {
    env.info(`[UX] ${name}`, Object.keys(fields).length ? JSON.stringify(fields) : "");
    saveBuffer();
    // While the collector keeps failing only the retry timer flushes.
    if (buffer.length >= FLUSH_AT && failures === 0) void flush();
    else schedule();
  }

  function take(event: UsageEvent, name: string, fields: Record<string, unknown>): void {
    if (collection === "off") return;
    if (collection === "undecided") {
      // Until the version is known the event waits in memory only.
      waiting = newest([...waiting, event]);
      return;
    }
    buffer = newest([...buffer, event]);
    afterAppend(name, fields);
  }

  function record(name: string, fields: Record<string, unknown> = {}): void {
    if (collection === "off") return;
    const t = env.now();
    const carried = book;
    if (typeof carried === "string" && queued === 0) {
      take(build(name, t, carried, fields), name, fields);
      return;
    }
    // The book's digest is still on its way, or events before this one wait
    // for theirs: this one follows them, in order.
    queued++;
    digestQueue = digestQueue
      .then(async () => {
        try {
          take(build(name, t, await carried, fields), name, fields);
        } finally {
          queued--;
        }
      })
      .catch(() => {});
  }

  function setBook(bookId: string, ownIdentifier: boolean): void {
    if (!leavesAsDigest(bookId, ownIdentifier)) {
      book = bookId;
      return;
    }
    // Without a digest the events go without a book, never with the path.
    book = env.digest(bookId).catch(() => "");
  }

  async function init(): Promise<void> {
    if (initialised) return;
    initialised = true;
    buffer = storedBuffer();
    platform = platformOf(env.userAgent());
    if (!env.inShell()) {
      collection = "off";
      buffer = waiting = [];
      return;
    }
    let answered: unknown = "";
    try {
      answered = await env.version();
    } catch {
      answered = "";
    }
    version = typeof answered === "string" ? answered : "";
    if (!version.includes("-")) {
      collection = "off";
      buffer = waiting = [];
      saveBuffer();
      return;
    }
    const known = storedInstallId();
    if (known) installId = known;
    else {
      installId = env.newId();
      write(INSTALL_ID_KEY, JSON.stringify(installId));
    }
    sessionId = env.newId();
    const shown = await book;
    collection = "on";
    // The stored events come first; "app_open" opens this start's events,
    // ahead of those recorded before collection was known to be on.
    const fields = { locale: env.language() };
    buffer = newest([...buffer, build("app_open", env.now(), shown, fields), ...waiting]);
    waiting = [];
    afterAppend("app_open", fields);
    env.onHidden(() => void flush());
  }

  return { record, setBook, init, flush };
}
