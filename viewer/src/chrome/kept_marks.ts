// Writing a reader's marks (scraps, highlights and their names) to local
// storage so that a failed write is told, not hidden. The web view drops a
// write it cannot make on a full disk without a word, so after each write
// the back end checks that the storage's folder has room for it. Without
// room the reader is told the mark was not saved; the page keeps the text
// in hand (and reads it from there), checks again every few seconds, and
// writes it once there is room, saying so.
import { isShell } from "../shell/bridge";
import { storageRoom } from "../shell/commands";
import { setStatus } from "./status";

/** What a mark is called in the texts: "스크랩을", "스크랩" and so on. */
export interface MarkWords {
  /** The object of "저장하지 못했습니다", particle included. */
  object: string;
  /** The subject of "저장됐습니다", particle included. */
  subject: string;
}

export interface KeptMarksDeps {
  storage: () => Storage | null;
  /** Resolves when there is room for `bytes`; rejects with the reason. */
  room: (bytes: number) => Promise<unknown>;
  status: (text: string) => void;
  retryMs: number;
}

export function notSavedText(words: MarkWords, reason: string): string {
  return `${words.object} 저장하지 못했습니다. ${reason} 공간이 생기면 저장합니다.`;
}

export function savedLateText(words: MarkWords): string {
  return `${words.subject} 이제 저장됐습니다.`;
}

// The room a write of `text` needs: the storage keeps UTF-16 and a journal.
const roomFor = (text: string) => 4 * text.length + 65536;

const reasonOf = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

export function makeKeptMarks(deps: KeptMarksDeps) {
  const waiting = new Map<string, { text: string; words: MarkWords }>();
  let timer: ReturnType<typeof setTimeout> | null = null;

  const put = (key: string, text: string) => {
    try {
      deps.storage()?.setItem(key, text);
    } catch {
      // Refused at once: the text stays in hand all the same.
    }
  };

  function retryLater(): void {
    if (timer === null) timer = setTimeout(retry, deps.retryMs);
  }

  async function retry(): Promise<void> {
    timer = null;
    if (waiting.size === 0) return;
    const needed = Math.max(...[...waiting.values()].map((w) => roomFor(w.text)));
    try {
      await deps.room(needed);
    } catch {
      retryLater();
      return;
    }
    const written = [...waiting.entries()];
    for (const [key, { text }] of written) {
      // The storage keeps its own copy of the text it lost and would take
      // the same text again as no change: a different one first makes both
      // writes go out.
      put(key, text + " ");
      put(key, text);
    }
    try {
      await deps.room(needed);
    } catch {
      retryLater();
      return;
    }
    const told = new Set<MarkWords>();
    for (const [key, entry] of written) {
      // A later write of the same key waits for its own check.
      if (waiting.get(key) !== entry) continue;
      waiting.delete(key);
      told.add(entry.words);
    }
    for (const words of told) deps.status(savedLateText(words));
    if (waiting.size > 0) retryLater();
  }

  return {
    /** Writes `text` under `key` and checks it could be kept. */
    async write(key: string, text: string, words: MarkWords): Promise<boolean> {
      // After a lost write the storage may hold this very text as its own.
      if (waiting.has(key)) put(key, text + " ");
      put(key, text);
      const entry = { text, words };
      waiting.set(key, entry);
      try {
        await deps.room(roomFor(text));
      } catch (e) {
        // Only the latest text of a key is kept in hand and told about.
        if (waiting.get(key) === entry) {
          deps.status(notSavedText(words, reasonOf(e)));
          retryLater();
        }
        return false;
      }
      if (waiting.get(key) === entry) waiting.delete(key);
      return true;
    },
    /** The text under `key`: the one still in hand, else the stored one. */
    read(key: string): string | null {
      const kept = waiting.get(key);
      if (kept) return kept.text;
      try {
        return deps.storage()?.getItem(key) ?? null;
      } catch {
        return null;
      }
    },
    /** Texts still waiting for room. */
    waitingKeys(): string[] {
      return [...waiting.keys()];
    },
  };
}

const keptMarks = makeKeptMarks({
  storage: () => (typeof localStorage === "undefined" ? null : localStorage),
  // Outside the program the page's storage is the browser's, with no back end to ask.
  room: (bytes) => (isShell() ? storageRoom(bytes) : Promise.resolve(null)),
  status: setStatus,
  retryMs: 3000,
});

export const writeMark = keptMarks.write;
export const readMark = keptMarks.read;
