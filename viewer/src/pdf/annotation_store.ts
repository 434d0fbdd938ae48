// The annotations of one open PDF: loaded from and saved to the back end's
// sidecar of the publication, restored page by page into pdf.js's editor
// layers, saved 800 ms after the last change or at once on a page change.
import { groupByPage, HIGHLIGHT_EDITOR_TYPE, pageIndexOf, parseStoredList, storedForm, type StoredAnnotation } from "./annotation_list";
import type { EditorUiManagerLike } from "./editor_types";

export const SAVE_DELAY_MS = 800;
export const SAVE_FAILED_TEXT = "주석을 저장하지 못했습니다.";

export interface AnnotationStoreDeps {
  /** Whether this document's annotations live in the back end (the shell's current publication). */
  stored: boolean;
  load(): Promise<string | null>;
  save(json: string): Promise<unknown>;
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
  let chain: Promise<void> = Promise.resolve();
  let disposed = false;

  const loaded = (async () => {
    if (!allowed) return;
    let text: string | null;
    try {
      text = await deps.load();
    } catch (e) {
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
    if (!Array.isArray(list)) {
      allowed = false;
      console.info("annots load skipped", list.error);
      return;
    }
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
        const serialized = editor.serialize(editor.mode !== HIGHLIGHT_EDITOR_TYPE);
        if (serialized) out.push(storedForm(serialized));
      }
    }
    return out.filter((a) => pageIndexOf(a) !== null);
  }

  async function saveOnce(): Promise<void> {
    await loaded;
    if (!allowed || detached || suspended > 0 || disposed) return;
    const json = JSON.stringify(collect());
    if (json === lastSaved) return;
    try {
      await deps.save(json);
      lastSaved = json;
    } catch (e) {
      console.error("annots save", e);
      deps.showStatus(SAVE_FAILED_TEXT);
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

  async function restorePage(pageIndex: number): Promise<void> {
    await loaded;
    if (restoring.has(pageIndex) || disposed) return;
    const items = pending.get(pageIndex);
    if (!items || items.length === 0) return;
    const layer = deps.uiManager()?.getLayer(pageIndex);
    if (!layer) return;
    restoring.add(pageIndex);
    const failed: StoredAnnotation[] = [];
    for (const item of items) {
      try {
        const data = structuredClone(item);
        data.isCopy = item.annotationType !== HIGHLIGHT_EDITOR_TYPE;
        const editor = await layer.deserialize(data);
        if (!editor) throw new Error("the editor could not be rebuilt");
        editor.isClone = true;
        layer.addOrRebuild(editor);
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
    },
  };
}
