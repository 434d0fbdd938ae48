// The annotations of one open PDF: loaded from and saved to the back end's
// sidecar of the publication, restored page by page into pdf.js's editor
// layers, saved 800 ms after the last change or at once on a page change.
// A save that fails (a full disk) is told and tried again every few seconds
// until it is made, the annotations staying in the view meanwhile.
import {
  groupByPage,
  HIGHLIGHT_EDITOR_TYPE,
  pageIndexOf,
  parseStoredList,
  storedForm,
  unchangedSince,
  type StoredAnnotation,
} from "./annotation_list";
import type { EditorLayerLike, EditorLike, EditorUiManagerLike } from "./editor_types";
import { placeAsStored } from "./restore_place";

export const SAVE_DELAY_MS = 800;
export const SAVE_FAILED_TEXT = "주석을 저장하지 못했습니다.";
export const SAVE_RETRY_MS = 3000;
export const SAVED_LATE_TEXT = "주석이 이제 저장됐습니다.";
/** The back end's reason, when it gives one in words ("주석 저장 실패: 디스크에 빈 공간이 없습니다."). */
export function saveFailedText(error: unknown): string {
  const text = typeof error === "string" ? error : "";
  const reason = text.replace(/^주석 저장 실패: /, "");
  const told = /[\uac00-\ud7a3]/.test(reason) ? ` ${reason}` : "";
  return `${SAVE_FAILED_TEXT}${told} 저장될 때까지 다시 시도합니다.`;
}
/** How the back end's answer begins when the sidecar is there but cannot be read (not UTF-8, say). */
export const READ_FAILED_PREFIX = "주석을 읽지 못했습니다";
export const setAsideText = (name: string) =>
  `주석 파일을 읽지 못해 ${name} 이름으로 옮겨 두었습니다. 새 주석은 새 파일에 저장합니다.`;
export const UNREADABLE_KEPT_TEXT = "주석 파일을 읽지 못해, 그 파일을 지키려고 이 문서의 주석은 저장하지 않습니다.";

export interface AnnotationStoreDeps {
  /** Whether this document's annotations live in the back end (the shell's current publication). */
  stored: boolean;
  load(): Promise<string | null>;
  save(json: string): Promise<unknown>;
  /** Moves the unreadable sidecar aside; answers its new name, or null when there was none. */
  setAside(): Promise<string | null>;
  pageCount(): number;
  currentPageIndex(): number;
  uiManager(): EditorUiManagerLike | null;
  showStatus(text: string): void;
  /** True while the reader is in the middle of a stroke: the save waits for its end. */
  drawing(): boolean;
}

export interface AnnotationStore {
  /** Completes when the stored list is loaded (or known to be missing or unreadable). */
  loaded: Promise<void>;
  scheduleSave(): void;
  /** Commits the editor being edited and saves at once. */
  flush(): Promise<void>;
  restorePage(pageIndex: number): Promise<void>;
  /** Counts the reader's edits made through the editor's UI manager: only those are saved. */
  watchEdits(ui: EditorUiManagerLike): void;
  /** An edit that reaches pdf.js by another way (its own undo and redo keys). */
  noteEdit(): void;
  /** While a switch to another publication runs, nothing is saved; after one succeeds, never again. */
  suspend(): void;
  resume(switched: boolean): void;
  dispose(): void;
}

export function createAnnotationStore(deps: AnnotationStoreDeps): AnnotationStore {
  let allowed = deps.stored;
  let suspended = 0;
  let detached = false;
  let lastSaved = "[]";
  const pending = new Map<number, StoredAnnotation[]>();
  const restoring = new Set<number>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  let failing = false;
  let chain: Promise<void> = Promise.resolve();
  let disposed = false;
  // Each editor rebuilt from the sidecar, with the element it came from: as
  // long as it serialises to the same annotation, that element is saved as
  // it was, so reopening a PDF never rewrites what the reader did not touch.
  const restored = new WeakMap<EditorLike, StoredAnnotation>();
  const lastSeen = new WeakMap<EditorLike, StoredAnnotation>();
  const quietLayers = new WeakSet<EditorLayerLike>();
  // The reader's edits, counted, and how many of them the sidecar holds. A
  // zoom or a page turn edits nothing, yet pdf.js then serialises an editor a
  // point or two from where it was: only an edit makes a save worth writing.
  let edits = 0;
  let editsSaved = 0;
  const watched = new WeakSet<EditorUiManagerLike>();

  // A sidecar that cannot be read is someone's work all the same: it moves
  // aside untouched, under a name that says so, and new work starts a fresh
  // one. Where it cannot be moved, nothing is saved over it.
  async function startAfresh(cause: unknown): Promise<void> {
    console.warn("annots unreadable", cause);
    if (disposed) {
      allowed = false;
      return;
    }
    let name: string | null;
    try {
      name = await deps.setAside();
    } catch (e) {
      allowed = false;
      console.error("annots set aside", e);
      deps.showStatus(UNREADABLE_KEPT_TEXT);
      return;
    }
    if (detached) allowed = false;
    else if (name !== null) deps.showStatus(setAsideText(name));
  }

  const loaded = (async () => {
    if (!allowed) return;
    let text: string | null;
    try {
      text = await deps.load();
    } catch (e) {
      if (detached) {
        allowed = false;
        return;
      }
      if (typeof e === "string" && e.startsWith(READ_FAILED_PREFIX)) return startAfresh(e);
      allowed = false;
      console.info("annots load skipped", e);
      return;
    }
    if (detached) {
      allowed = false;
      return;
    }
    if (text === null) return;
    const list = parseStoredList(text);
    if (!Array.isArray(list)) return startAfresh(list.error);
    lastSaved = JSON.stringify(list);
    for (const [page, items] of groupByPage(list)) pending.set(page, items);
  })();

  function collect(): StoredAnnotation[] {
    const ui = deps.uiManager();
    const out: StoredAnnotation[] = [];
    if (!ui) {
      for (const page of [...pending.keys()].sort((a, b) => a - b)) out.push(...(pending.get(page) ?? []));
      return out;
    }
    const count = deps.pageCount();
    for (let i = 0; i < count; i++) {
      // Elements that could not be rebuilt yet are kept as stored, beside what the page now holds.
      out.push(...(pending.get(i) ?? []));
      if (restoring.has(i)) continue;
      for (const editor of ui.getEditors(i)) {
        // The document's own annotations belong to the file, not to the sidecar.
        if (editor.annotationElementId) continue;
        const form = storedFormOf(editor);
        if (form) out.push(form);
      }
    }
    return out.filter((a) => pageIndexOf(a) !== null);
  }

  // pdf.js shows one page at a time and takes the others out of the
  // document, where a typed note reads its colour as black: an editor out of
  // the document is saved as it was last serialised in it.
  function storedFormOf(editor: EditorLike): StoredAnnotation | null {
    const inDocument = !editor.div || editor.div.isConnected;
    if (!inDocument) {
      const seen = lastSeen.get(editor);
      if (seen) return seen;
    }
    const serialized = editor.serialize(editor.mode !== HIGHLIGHT_EDITOR_TYPE);
    if (!serialized) return null;
    // As it reads back from the sidecar (a gap in a stroke, NaN, is stored as null).
    const now = JSON.parse(JSON.stringify(storedForm(serialized))) as StoredAnnotation;
    const before = restored.get(editor);
    const form = before && unchangedSince(before, now) ? before : now;
    if (inDocument) lastSeen.set(editor, form);
    return form;
  }

  async function saveOnce(): Promise<void> {
    await loaded;
    if (!allowed || detached || suspended > 0 || disposed) return;
    if (edits === editsSaved) return;
    const upTo = edits;
    const json = JSON.stringify(collect());
    if (json === lastSaved) {
      editsSaved = upTo;
      return;
    }
    try {
      await deps.save(json);
      lastSaved = json;
      editsSaved = upTo;
      if (failing) deps.showStatus(SAVED_LATE_TEXT);
      failing = false;
    } catch (e) {
      console.error("annots save", e);
      if (!failing) deps.showStatus(saveFailedText(e));
      failing = true;
      retryTimer ??= setTimeout(() => {
        retryTimer = null;
        void saveNow();
      }, SAVE_RETRY_MS);
    }
  }

  function saveNow(): Promise<void> {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    // Saves run one after another, so an older list never lands after a newer one.
    chain = chain.then(saveOnce, saveOnce);
    return chain;
  }

  // pdf.js keeps ink strokes in an open drawing session and makes them an
  // editor only when the session ends; a pause ends it, so strokes are saved
  // without leaving the tool (nothing is saved when the window closes).
  function endDrawingSession(): void {
    try {
      deps.uiManager()?.getLayer(deps.currentPageIndex())?.commitOrRemove();
    } catch (e) {
      console.warn("annots commit", e);
    }
  }

  function commit(): void {
    const ui = deps.uiManager();
    if (!ui) return;
    try {
      ui.commitOrRemove();
      ui.getLayer(deps.currentPageIndex())?.commitOrRemove();
    } catch (e) {
      console.warn("annots commit", e);
    }
  }

  // pdf.js records every editor it builds as an undoable insertion: for a
  // rebuilt one, undo would delete a stored annotation, and undo would look
  // available right after opening. Rebuilt editors skip that record.
  function keepRestoresOffUndo(layer: EditorLayerLike): void {
    if (quietLayers.has(layer) || typeof layer.addUndoableEditor !== "function") return;
    quietLayers.add(layer);
    const record = layer.addUndoableEditor.bind(layer);
    layer.addUndoableEditor = (editor: EditorLike) => {
      if (!restored.has(editor)) record(editor);
    };
  }

  async function restorePage(pageIndex: number): Promise<void> {
    await loaded;
    if (restoring.has(pageIndex) || disposed) return;
    const items = pending.get(pageIndex);
    if (!items || items.length === 0) return;
    const layer = deps.uiManager()?.getLayer(pageIndex);
    if (!layer) return;
    restoring.add(pageIndex);
    keepRestoresOffUndo(layer);
    const failed: StoredAnnotation[] = [];
    for (const item of items) {
      try {
        const data = structuredClone(item);
        data.isCopy = item.annotationType !== HIGHLIGHT_EDITOR_TYPE;
        const editor = await layer.deserialize(data);
        if (!editor) throw new Error("the editor could not be rebuilt");
        editor.isClone = true;
        restored.set(editor, item);
        layer.addOrRebuild(editor);
        placeAsStored(editor, item.rect);
      } catch (e) {
        console.warn("annots restore", pageIndex, e);
        failed.push(item);
      }
    }
    if (failed.length > 0) pending.set(pageIndex, failed);
    else pending.delete(pageIndex);
    restoring.delete(pageIndex);
    if (layer.div && !layer.isEmpty) layer.div.hidden = false;
  }

  return {
    loaded,
    scheduleSave() {
      if (disposed) return;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        if (deps.drawing()) return this.scheduleSave();
        endDrawingSession();
        void saveNow();
      }, SAVE_DELAY_MS);
    },
    flush() {
      commit();
      return saveNow();
    },
    restorePage,
    watchEdits(ui) {
      if (watched.has(ui)) return;
      watched.add(ui);
      // Every edit goes through pdf.js's command list (a stroke's steps, a
      // new editor, a move, a resize, a colour, a deletion); undo and redo
      // replay it (their keys call pdf.js's own methods: noteEdit). Rebuilt
      // editors stay off it (keepRestoresOffUndo).
      for (const name of ["addCommands", "undo", "redo"] as const) {
        const original = ui[name];
        if (typeof original !== "function") continue;
        ui[name] = ((...args: unknown[]) => {
          edits++;
          return (original as (...a: unknown[]) => unknown).apply(ui, args);
        }) as never;
      }
    },
    noteEdit() {
      edits++;
    },
    suspend() {
      suspended++;
    },
    resume(switched) {
      suspended = Math.max(0, suspended - 1);
      if (switched) detached = true;
    },
    dispose() {
      disposed = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      if (retryTimer !== null) clearTimeout(retryTimer);
      retryTimer = null;
    },
  };
}
