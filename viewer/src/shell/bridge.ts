// The one door to the back end. In the shell the page talks to the native side
// through a WebKit script message handler with reply: the request is the JSON
// text {cmd, args}; the reply is JSON text {"ok":true,"value":...} or
// {"ok":false,"error":"..."}. A reply carries only JSON-like values through
// WebKitGTK, so a raw-byte answer comes as {"ok":true,"bytes":"<ticket>"} and
// its bytes wait, for one read, at ANSWER_PATH + ticket on the page's own
// scheme; invoke fetches them and resolves with the ArrayBuffer. With
// "shared":true the program's web process extension has been sent the bytes
// through shared memory as well, which is many times faster than the scheme
// (its bodies cross in 8 KiB pieces); invoke takes them from there and falls
// back to the fetch should the extension not have them.
// Events come back as calls of window.__brindalvokeEvent(name, payloadText).
// Outside the shell (a plain browser) there is no handler: browser mode.

export type EventHandler<T = unknown> = (payload: T) => void;
export type Unlisten = () => void;

interface MessageHandler {
  postMessage(message: string): Promise<unknown> | unknown;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { brindalvoke?: MessageHandler } };
    __brindalvokeEvent?: (name: string, payload: string) => void;
    /** Given by the web process extension to the application's page alone. */
    __brindalvokeAnswerBytes?: (ticket: string, done: (bytes: ArrayBuffer | null) => void) => void;
  }
}

function handler(): MessageHandler | undefined {
  if (typeof window === "undefined") return undefined;
  return window.webkit?.messageHandlers?.brindalvoke;
}

/** True exactly when the shell's bridge object is present on the window. */
export function isShell(): boolean {
  return handler() !== undefined;
}

function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e && typeof e === "object" && typeof (e as { message?: unknown }).message === "string") {
    return (e as { message: string }).message;
  }
  return String(e);
}

/** Where the bytes of a raw-byte answer wait for the page, one read each. */
export const ANSWER_PATH = "/.answers/";

export type DecodedReply = { value: unknown } | { bytes: string; shared: boolean };

/** Decodes one reply of the message handler into its value or its bytes' ticket, or throws the error text. */
export function decodeReply(reply: unknown): DecodedReply {
  if (typeof reply !== "string") throw "invalid reply from the back end";
  let parsed: unknown;
  try {
    parsed = JSON.parse(reply);
  } catch {
    throw "invalid reply from the back end";
  }
  if (!parsed || typeof parsed !== "object") throw "invalid reply from the back end";
  const r = parsed as { ok?: unknown; value?: unknown; error?: unknown; bytes?: unknown };
  if (r.ok === true) {
    if (typeof r.bytes === "string") return { bytes: r.bytes, shared: (r as { shared?: unknown }).shared === true };
    return { value: r.value ?? null };
  }
  throw typeof r.error === "string" ? r.error : "invalid reply from the back end";
}

function sharedBytes(ticket: string): Promise<ArrayBuffer | null> | null {
  const take = typeof window === "undefined" ? undefined : window.__brindalvokeAnswerBytes;
  if (typeof take !== "function") return null;
  return new Promise((resolve) => {
    try {
      take(ticket, (bytes) => resolve(bytes instanceof ArrayBuffer ? bytes : null));
    } catch {
      resolve(null);
    }
  });
}

async function answerBytes(cmd: string, ticket: string, shared: boolean): Promise<ArrayBuffer> {
  const fromExtension = shared ? await sharedBytes(ticket) : null;
  if (fromExtension) return fromExtension;
  let res: Response;
  try {
    res = await fetch(ANSWER_PATH + encodeURIComponent(ticket), { cache: "no-store" });
  } catch (e) {
    throw `${cmd}: the answer could not be read: ${errorText(e)}`;
  }
  if (!res.ok) throw `${cmd}: the answer could not be read (HTTP ${res.status})`;
  return res.arrayBuffer();
}

/**
 * Invokes a back-end command. Resolves with its answer (an ArrayBuffer for raw
 * bytes); rejects with the back end's error text itself (a string).
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const h = handler();
  if (!h) throw `${cmd}: not available outside the application`;
  let reply: unknown;
  try {
    reply = await h.postMessage(JSON.stringify({ cmd, args }));
  } catch (e) {
    throw errorText(e);
  }
  const decoded = decodeReply(reply);
  if (!("bytes" in decoded)) return decoded.value as T;
  // The command is done here; what follows is carrying its bytes (measured by the read-aloud benchmark).
  performance.mark("bridge:bytes-ready");
  return (await answerBytes(cmd, decoded.bytes, decoded.shared)) as T;
}

const handlers = new Map<string, Set<EventHandler>>();
let nextHandlerId = 1;

function parsePayload(text: unknown): unknown {
  if (typeof text !== "string") return text ?? null;
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** Delivers one event to every handler registered for its name. */
export function deliverEvent(name: string, payloadText: string): void {
  const set = handlers.get(name);
  if (!set || set.size === 0) return;
  const payload = parsePayload(payloadText);
  for (const h of [...set]) {
    try {
      h(payload);
    } catch (e) {
      console.error(`event handler "${name}" failed`, e);
    }
  }
}

function installEventEntry(): void {
  if (typeof window === "undefined") return;
  if (!window.__brindalvokeEvent) {
    window.__brindalvokeEvent = (name: string, payload: string) => deliverEvent(name, payload);
  }
}

/**
 * Subscribes to a back-end event through the framework's event listener.
 * Resolves to a function that ends the subscription.
 */
export async function listen<T = unknown>(event: string, fn: EventHandler<T>): Promise<Unlisten> {
  installEventEntry();
  const id = nextHandlerId++;
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  const entry = fn as EventHandler;
  set.add(entry);
  let eventId: unknown = id;
  try {
    const answer = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
    if (answer !== null && answer !== undefined) eventId = answer;
  } catch (e) {
    set.delete(entry);
    throw e;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    handlers.get(event)?.delete(entry);
    invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}
