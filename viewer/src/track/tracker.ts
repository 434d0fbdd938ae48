// The usage-event recorder: builds events, keeps them in a buffer stored in
// local storage and hands them to the back end in batches. Collection runs
// only inside the shell and for pre-release versions (a "-" in the version);
// otherwise events are dropped and the stored buffer is emptied.
//
// Everything the recorder needs from the window comes in through TrackEnv,
// so the rules run under a fake clock without a browser.
import { platformOf } from "./platform";

export const BUFFER_KEY = "track:buf";
export const INSTALL_ID_KEY = "track:iid";
export const MAX_BUFFERED = 500;
export const BATCH_SIZE = 100;
export const FLUSH_AT = 20;
export const FLUSH_DELAY_MS = 30_000;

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
  newId(): string;
  /** Calls back whenever the page is hidden or left. */
  onHidden(callback: () => void): void;
  info(...args: unknown[]): void;
}

export interface UsageTracker {
  record(name: string, fields?: Record<string, unknown>): void;
  setBook(bookId: string): void;
  /** Resolves once it is known whether this run collects. */
  init(): Promise<void>;
  flush(): Promise<void>;
}

type Collection = "undecided" | "off" | "on";

function isEvent(v: unknown): v is UsageEvent {
  return !!v && typeof v === "object" && !Array.isArray(v);
}

export function createUsageTracker(env: TrackEnv): UsageTracker {
  let buffer: UsageEvent[] = [];
  /** Events recorded before it is known whether this run collects. */
  let waiting: UsageEvent[] = [];
  let initialised = false;
  let collection: Collection = "undecided";
  let flushing = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let book = "";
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

  function schedule(): void {
    if (timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      void flush();
    }, FLUSH_DELAY_MS);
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
    } catch {
      // Kept for the next flush; the collector may be back by then.
    } finally {
      flushing = false;
      if (buffer.length > 0) schedule();
    }
  }

  function build(name: string, fields: Record<string, unknown>): UsageEvent {
    return { e: name, t: env.now(), ...(book ? { book } : {}), ...fields };
  }

  function afterAppend(name: string, fields: Record<string, unknown>): void {
    env.info(`[UX] ${name}`, Object.keys(fields).length ? JSON.stringify(fields) : "");
    saveBuffer();
    if (buffer.length >= FLUSH_AT) void flush();
    else schedule();
  }

  function record(name: string, fields: Record<string, unknown> = {}): void {
    if (collection === "off") return;
    const event = build(name, fields);
    if (collection === "undecided") {
      // Until the version is known the event waits in memory only.
      waiting = newest([...waiting, event]);
      return;
    }
    buffer = newest([...buffer, event]);
    afterAppend(name, fields);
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
    collection = "on";
    // The stored events come first; "app_open" opens this start's events,
    // ahead of those recorded before collection was known to be on.
    const fields = { locale: env.language() };
    buffer = newest([...buffer, build("app_open", fields), ...waiting]);
    waiting = [];
    afterAppend("app_open", fields);
    env.onHidden(() => void flush());
  }

  return {
    record,
    setBook: (bookId: string) => {
      book = bookId;
    },
    init,
    flush,
  };
}
