// The PDF view: one page at a time with pdf.js, page memory, zoom, the
// outline as contents, text search and the annotation editor, whose work is
// saved beside the publication by the back end.
import { isShell } from "../shell/bridge";
import { guardBookSwitch, servedAsCurrent } from "../shell/book_switch";
import { annotsLoad, annotsSave, annotsSetAside, pickImage } from "../shell/commands";
import { HIGHLIGHT_PALETTE } from "../paint/palette";
import { tapZone } from "../book/input_rules";
import type { MediaViewOptions } from "../book/media_views";
import { attachSwipe } from "../book/swipe";
import type { MediaView } from "../book/state";
import { setStatus } from "../chrome/status";
import { recordUsage } from "../shell/usage";
import { createAnnotationStore } from "./annotation_store";
import {
  applyReportedParams,
  EDITOR_MODES,
  installTools,
  NO_LAYER_FOR_IMAGE,
  PARAM,
  refreshTools,
  resetTools,
  START_PARAMS,
  type EditingState,
  type ToolParams,
} from "./annot_tools";
import { openPdfDocument } from "./document_load";
import { pagesLaidOut } from "./first_page";
import type { EditorUiManagerLike } from "./editor_types";
import { outlineToToc, type PdfTocEntry } from "./outline";
import { clampPage, rememberedPage, rememberPage } from "./page_memory";
import { FIXED_L10N, viewerElements } from "./viewer_parts";
import { pdfjsViewer } from "./pdfjs";
import { documentAddress, RANGE_MIN_BYTES } from "./range_plan";
import { pageText, searchTexts, type SearchHit } from "./search";
import { installZoom } from "./zoom";

export { RANGE_MIN_BYTES };
export { warmUp } from "./warm_up";
export const PDF_MODE = { NONE: 0 } as const;

export interface PdfView extends MediaView {
  toc: PdfTocEntry[];
  search(query: string): Promise<SearchHit[]>;
}

const HIGHLIGHT_COLORS =
  `yellow=${HIGHLIGHT_PALETTE[0]},green=${HIGHLIGHT_PALETTE[1]},` +
  `blue=${HIGHLIGHT_PALETTE[2]},pink=${HIGHLIGHT_PALETTE[3]}`;

function sendDefaultParams(ui: EditorUiManagerLike, p: ToolParams): void {
  const pairs: Array<[number, unknown]> = [
    [PARAM.HIGHLIGHT_COLOR, p.highlightColor],
    [PARAM.HIGHLIGHT_THICKNESS, p.highlightThickness],
    [PARAM.FREETEXT_COLOR, p.textColor],
    [PARAM.FREETEXT_SIZE, p.textSize],
    [PARAM.INK_COLOR, p.inkColor],
    [PARAM.INK_THICKNESS, p.inkThickness],
    [PARAM.INK_OPACITY, p.inkOpacity],
  ];
  for (const [type, value] of pairs) {
    try {
      ui.updateParams(type, value);
    } catch (e) {
      console.warn("annot param", type, e);
    }
  }
}

export async function initPdfViewer(options: MediaViewOptions): Promise<PdfView> {
  const { container, baseUrl, manifest, bookId, rtl, setPage } = options;
  const address = documentAddress(manifest, baseUrl);
  const { task, doc } = await openPdfDocument(address, (e) => setStatus(`error: ${e.message}`));

  const ac = new AbortController();
  const { signal } = ac;
  const { root, inner } = viewerElements(container);

  const eventBus = new pdfjsViewer.EventBus();
  const linkService = new pdfjsViewer.PDFLinkService({ eventBus });
  const viewerOptions = {
    container: root,
    viewer: inner,
    eventBus,
    linkService,
    textLayerMode: 1,
    annotationEditorMode: PDF_MODE.NONE,
    annotationEditorHighlightColors: HIGHLIGHT_COLORS,
    maxCanvasPixels: 16_000_000,
    removePageBorders: true,
    l10n: FIXED_L10N as never,
    abortSignal: signal,
  };
  const viewer = new pdfjsViewer.PDFViewer(viewerOptions as never);
  linkService.setViewer(viewer);

  let uiManager: EditorUiManagerLike | null = null;
  let mode: number = EDITOR_MODES.NONE;
  let editing: EditingState = { hasSomethingToUndo: false, hasSomethingToRedo: false, hasSelectedEditor: false };
  let params: ToolParams = { ...START_PARAMS };
  let currentPage = 1;
  let pointersDown = 0;
  let defaultsSent = false;
  const count = doc.numPages;
  const on = (name: string, fn: (evt: any) => void) => eventBus.on(name, fn, { signal });
  // The opening writes its "done" once the view is returned: what the view
  // says while it starts waits for that, or it would never be seen.
  let started = false;
  const early: string[] = [];
  const showStatus = (text: string) => (started ? setStatus(text) : early.push(text));

  const store = createAnnotationStore({
    stored: isShell() && servedAsCurrent(address),
    load: annotsLoad,
    save: annotsSave,
    setAside: annotsSetAside,
    pageCount: () => count,
    currentPageIndex: () => currentPage - 1,
    uiManager: () => uiManager,
    showStatus,
    drawing: () => pointersDown > 0,
  });
  // The sidecar belongs to the publication the back end has open: everything
  // is saved before another one becomes current, and nothing after.
  const unguard = guardBookSwitch({
    before: async () => {
      await store.flush();
      store.suspend();
    },
    after: (switched) => store.resume(switched),
  });

  const refresh = () => refreshTools(mode, editing, params);
  on("annotationeditoruimanager", (evt) => {
    uiManager = evt.uiManager as EditorUiManagerLike;
    store.watchEdits(uiManager);
  });

  on("annotationeditorlayerrendered", (evt) => void store.restorePage(Number(evt.pageNumber) - 1));
  const pagesInit = new Promise<void>((resolve) => on("pagesinit", () => resolve()));
  // One page at a time from the start: in pdf.js's default scrolling every
  // page's box would be put in the document first, hundreds of them, only
  // to be taken out again.
  viewer.scrollMode = pdfjsViewer.ScrollMode.PAGE;
  viewer.spreadMode = pdfjsViewer.SpreadMode.NONE;
  viewer.setDocument(doc);
  linkService.setDocument(doc, null);
  try {
    await pagesLaidOut(pagesInit, doc.getPage(1));
  } catch (e) {
    console.error("pdf pages", address, e);
    unguard();
    store.dispose();
    ac.abort();
    viewer.setDocument(null as never);
    linkService.setDocument(null, null);
    void task.destroy().catch(() => {});
    root.remove();
    throw e;
  }

  viewer.currentScaleValue = "page-fit";
  const zoom = installZoom(viewer as never, signal);

  const goto = (n: number) => {
    const page = clampPage(n, count);
    if (page !== viewer.currentPageNumber) viewer.currentPageNumber = page;
    // The page field may still have the focus (and the typed number) now; show the page once it has let go.
    queueMicrotask(() => setPage(currentPage, count));
  };
  const first = clampPage(rememberedPage(bookId), count);
  viewer.currentPageNumber = first;
  currentPage = viewer.currentPageNumber;
  setPage(currentPage, count);

  on("pagechanging", (evt) => {
    const page = Number(evt.pageNumber);
    if (!Number.isInteger(page)) return;
    if (page !== currentPage) void store.flush();
    currentPage = page;
    setPage(page, count);
    rememberPage(bookId, page);
    void store.restorePage(page - 1);
  });
  on("scalechanging", () => zoom.scaleChanged());
  on("editingstateschanged", (evt) => {
    editing = { ...editing, ...(evt.details ?? {}) };
    refresh();
    store.scheduleSave();
  });
  on("annotationeditormodechanged", (evt) => {
    mode = Number(evt.mode);
    refresh();
    store.scheduleSave();
  });
  on("annotationeditorparamschanged", (evt) => {
    // The first report comes as pdf.js registers its editor types with their
    // own defaults: they get the view's starting parameters instead.
    if (!defaultsSent && uiManager) {
      defaultsSent = true;
      sendDefaultParams(uiManager, params);
      refresh();
      return;
    }
    if (Array.isArray(evt.details)) params = applyReportedParams(params, evt.details);
    refresh();
  });

  const setMode = (next: number) => {
    try {
      viewer.annotationEditorMode = { mode: next };
    } catch (e) {
      console.warn("annot mode", e);
      return;
    }
    mode = next;
    recordUsage("pdf_annot_mode", { mode: next });
    refresh();
  };

  const addStamp = async () => {
    try {
      const picture = await pickImage();
      if (!picture) return;
      if (mode !== EDITOR_MODES.STAMP) setMode(EDITOR_MODES.STAMP);
      const layer = uiManager?.getLayer(currentPage - 1);
      if (!layer) {
        setStatus(NO_LAYER_FOR_IMAGE);
        return;
      }
      layer.addNewEditor({ bitmapUrl: picture });
      recordUsage("pdf_annot_stamp");
      store.scheduleSave();
    } catch (e) {
      console.error("stamp", e);
      setStatus(typeof e === "string" ? e : e instanceof Error ? e.message : String(e));
    }
  };

  installTools({
    signal,
    uiManager: () => uiManager,
    mode: () => mode,
    setMode,
    editing: () => editing,
    params: () => params,
    setParams: (p) => (params = p),
    addStamp: () => void addStamp(),
    changed: () => store.scheduleSave(),
  });

  const toolActive = () => mode !== EDITOR_MODES.NONE;
  const textSelected = () => {
    const sel = document.getSelection();
    return !!sel && !sel.isCollapsed && sel.toString().trim() !== "" && root.contains(sel.anchorNode);
  };
  const turn = (dir: number) => {
    if (dir > 0) goto(currentPage + 1);
    else if (dir < 0) goto(currentPage - 1);
  };
  root.addEventListener(
    "click",
    (e) => {
      if (toolActive() || textSelected()) return;
      const box = root.getBoundingClientRect();
      turn(tapZone(e.clientX - box.left, box.width, rtl()));
    },
    { signal },
  );
  const rtlAtStart = rtl();
  const detachSwipe = attachSwipe(
    root,
    (dir) => {
      if (!toolActive() && !textSelected()) turn(dir);
    },
    () => rtlAtStart,
  );
  signal.addEventListener("abort", detachSwipe);
  root.addEventListener("pointerdown", () => pointersDown++, { signal, capture: true });
  window.addEventListener("pointerup", () => (pointersDown = Math.max(0, pointersDown - 1)), { signal, capture: true });
  window.addEventListener("pointercancel", () => (pointersDown = Math.max(0, pointersDown - 1)), { signal, capture: true });
  // pdf.js's undo and redo keys (while a tool is active) replay edits without passing the watched methods.
  window.addEventListener(
    "keydown",
    (e) => {
      if (toolActive() && (e.ctrlKey || e.metaKey) && /^[zy]$/i.test(e.key)) store.noteEdit();
    },
    { signal, capture: true },
  );
  for (const type of ["pointerup", "keyup", "focusout"]) {
    root.addEventListener(type, () => toolActive() && store.scheduleSave(), { signal });
  }
  root.addEventListener(
    "pointerdown",
    (e) => {
      if (toolActive() && !(e.target as Element | null)?.closest?.(".page")) uiManager?.unselectAll();
    },
    { signal },
  );

  const view: PdfView = {
    toc: [],
    hooks: {
      next: () => goto(currentPage + 1),
      prev: () => goto(currentPage - 1),
      goto,
      first: () => goto(1),
      last: () => goto(count),
    },
    search: async () => [],
    cleanup: async () => {
      try {
        await store.flush();
      } finally {
        unguard();
        store.dispose();
        ac.abort();
        resetTools();
        viewer.setDocument(null as never);
        linkService.setDocument(null, null);
        await task.destroy().catch(() => {});
        root.remove();
      }
    },
  };

  let texts: Promise<string[]> | null = null;
  const pageTexts = () =>
    (texts ??= (async () => {
      const out: string[] = [];
      for (let i = 1; i <= count; i++) {
        const page = await doc.getPage(i);
        out.push(pageText((await page.getTextContent()).items));
      }
      return out;
    })());
  view.search = async (query: string) => {
    if (query.trim() === "") return [];
    return searchTexts(await pageTexts(), query);
  };

  void doc
    .getOutline()
    .then((outline) => outlineToToc(outline as never, doc as never))
    .then((toc) => (view.toc = toc))
    .catch((e) => console.warn("pdf outline", e));

  void store.loaded.then(() => store.restorePage(currentPage - 1));
  refresh();
  setTimeout(() => {
    started = true;
    for (const text of early.splice(0)) setStatus(text);
  }, 0);
  return view;
}
