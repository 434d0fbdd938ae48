// Opening a manifest address: fetch the manifest, pick the player, tear down
// what was shown and start the new view. A newer opening supersedes an older
// one: the older stops at its next await and leaves state, status line and
// progress bar to the newer one; its promise rejects with OpeningSuperseded,
// which callers drop quietly.
import type { EpubNavigator } from "@readium/navigator";
import { HttpFetcher, Manifest, Publication, type Locator } from "@readium/shared";
import { isShell } from "../shell/bridge";
import { openEpubUrl } from "../shell/commands";
import { hideAbout } from "../about/screen";
import { hideLibrary, showLibrary } from "../library/screen";
import { isRtl, publicationDirection, setDirection } from "../book/direction";
import {
  chapterFailure,
  DAMAGED_TEXT,
  DOWNLOAD_FAILED,
  downloadFailureText,
  failureReason,
  isSuperseded,
  MANIFEST_FETCH_FAILED,
  NO_POSITIONS,
  OpeningSuperseded,
  REDIRECT_REFUSED_TEXT,
} from "../chrome/failure";
import { publicationKind } from "../book/kind";
import { fetchManifest, isRemoteAddress, RedirectRefused, type FetchedManifest } from "./manifest_fetch";
import { publicationFetch } from "./publication_fetch";
import { layoutHooks } from "../book/layout_hooks";
import { mediaViewStarter } from "../book/media_views";
import { createNavigator, loadNavigator } from "./navigator";
import { readingPositions } from "./fixed_layout";
import { setNoBook, setPage } from "../chrome/page_display";
import { firstCount } from "./pages";
import { flushResumeSave } from "../bookmarks/resume_save";
import { offerResume, resetResumePrompt } from "../bookmarks/resume_prompt";
import { repaintFrames } from "../paint/painter";
import { renderHighlightList } from "../highlights/panel";
import { loadHighlights } from "../highlights/store";
import { refreshPageDisplay } from "../pages/display";
import { resetPageModel } from "../pages/model";
import { forgetKeptPlace } from "../book/kept_place";
import { resetSearch } from "../search/run";
import * as progress from "../chrome/progress";
import { readerState, readingOrderOf } from "../book/state";
import { setStatus } from "../chrome/status";
import { recordUsage, setUsageBook } from "../shell/usage";
import { stop as stopReadAloud } from "../tts/player";

export type OpenSource = "library" | "query" | "deeplink" | "file" | "unknown";

export { MANIFEST_FETCH_FAILED, DOWNLOAD_FAILED };

let openGeneration = 0;
/** A navigator still loading its first frame; not yet the reader's. */
let pendingNavigator: EpubNavigator | null = null;

function metadataOf(manifest: unknown): Record<string, unknown> {
  const m = (manifest as { metadata?: unknown } | null)?.metadata;
  return m && typeof m === "object" ? (m as Record<string, unknown>) : {};
}

export function titleOf(manifest: unknown): string {
  const title = metadataOf(manifest).title;
  if (typeof title === "string") return title;
  if (title && typeof title === "object") {
    const first = Object.values(title as Record<string, unknown>)[0];
    if (typeof first === "string") return first;
  }
  return "";
}

/** The manifest names an identifier of the publication's own. */
export function hasOwnIdentifier(manifest: unknown): boolean {
  const id = metadataOf(manifest).identifier;
  return typeof id === "string" && id !== "";
}

export function bookIdOf(manifest: unknown, address: string): string {
  return hasOwnIdentifier(manifest) ? (metadataOf(manifest).identifier as string) : address;
}

export function languageOf(manifest: unknown): string {
  const lang = metadataOf(manifest).language;
  if (typeof lang === "string") return lang;
  if (Array.isArray(lang) && typeof lang[0] === "string") return lang[0];
  return "";
}

function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function finishReport(event: string, fields: Record<string, unknown>): void {
  const report = readerState.openReport;
  if (!report) return;
  readerState.openReport = null;
  recordUsage(event, { ...fields, ms: Math.round(performance.now() - report.startedAt) });
}

/** Highlights are painted again once the first frames have settled. */
const HIGHLIGHT_REPAINT_MS = 600;

/**
 * How long the tear-down waits for a navigator to let go of its frames. It
 * asks each frame to give up its focus and waits for the answer; a frame
 * that no longer holds the chapter it was given never answers, and without
 * a limit every later opening would wait for it too, on "여는 중" for ever.
 * Its frames go with the reader's container all the same.
 */
export const NAVIGATOR_DESTROY_WAIT_MS = 2000;

async function destroyNavigator(nav: EpubNavigator): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const gaveUp = new Promise<"late">((r) => (timer = setTimeout(() => r("late"), NAVIGATOR_DESTROY_WAIT_MS)));
  try {
    if ((await Promise.race([nav.destroy(), gaveUp])) === "late") console.warn("navigator destroy: no answer, went on");
  } finally {
    clearTimeout(timer);
  }
}

async function tearDown(alive: () => void): Promise<void> {
  hideLibrary();
  hideAbout();
  // A place not yet saved belongs to the book still shown: write it now.
  flushResumeSave();
  stopReadAloud();
  const cont = readerState.continuous;
  readerState.continuous = null;
  readerState.continuousPending = false;
  readerState.continuousGo = null;
  if (cont) await cont.destroy();
  alive();
  for (const nav of [readerState.navigator, pendingNavigator]) {
    if (nav === readerState.navigator) readerState.navigator = null;
    if (nav === pendingNavigator) pendingNavigator = null;
    if (!nav) continue;
    try {
      await destroyNavigator(nav);
    } catch (e) {
      console.warn("navigator destroy", e);
    }
  }
  alive();
  const media = readerState.mediaView;
  readerState.mediaView = null;
  if (media) {
    try {
      await media.cleanup();
    } catch (e) {
      console.warn("media view cleanup", e);
    }
  }
  alive();
  document.getElementById("reader-container")?.replaceChildren();
  readerState.navHost = null;
  document.body.classList.remove("mode-audio", "mode-divina", "mode-pdf");
  resetSearch();
  resetResumePrompt();
  // Until the next book has its own, no page numbers or title of the old one show.
  readerState.readingOrder = [];
  readerState.positionCounts = [];
  resetPageModel(0);
  setPage(null);
  const title = document.getElementById("book-title");
  if (title) title.textContent = "";
}

/** The opening whose tear-down emptied the reader last. */
let emptiedBy = 0;
/** The opening whose book the reader shows, once it is shown. */
let shownBy = 0;

/**
 * An opening that failed after the old view was torn down leaves nothing to
 * read: no title, no page numbers, and in the shell the library again, where
 * the reader picks another book (the status line keeps the reason).
 */
function leaveEmptyReader(): void {
  const title = document.getElementById("book-title");
  if (title) title.textContent = "";
  setNoBook();
  if (isShell()) void showLibrary().catch((e) => console.warn("library after a failed opening", e));
}

/**
 * The shown book's file went away or was replaced: nothing more of it can be
 * read, so rather than blank pages under "완료" the reader is emptied, says
 * why, and the library comes back. A failure while the book still opens is
 * that opening's own, and ends it by its road.
 */
function bookGone(generation: number, sentence: string): void {
  if (generation !== openGeneration || shownBy !== generation) return;
  const closing = ++openGeneration;
  console.warn("book file gone:", sentence);
  void tearDown(() => {
    if (closing !== openGeneration) throw new OpeningSuperseded();
  }).then(
    () => {
      emptiedBy = closing;
      setStatus(sentence);
      leaveEmptyReader();
    },
    (e) => {
      if (!isSuperseded(e)) console.warn("closing a book whose file went away", e);
    },
  );
}

async function openSteps(address: string, source: OpenSource, nested: boolean, generation: number): Promise<void> {
  const alive = () => {
    if (generation !== openGeneration) throw new OpeningSuperseded();
  };
  if (!nested) {
    readerState.openReport = { startedAt: performance.now() };
    recordUsage("book_open", { source });
  }
  setStatus("여는 중");
  console.info("book load:", address);
  const remote = isRemoteAddress(address, window.location.href);
  const shell = isShell();
  if (!(remote && shell)) progress.step(1);

  let fetched: FetchedManifest;
  try {
    fetched = await fetchManifest(address);
  } catch (e) {
    alive();
    console.error("manifest fetch", address, e);
    finishReport("book_open_fail", { reason: failureReason(e instanceof Error ? e.message : String(e)) });
    throw new Error(e instanceof RedirectRefused ? REDIRECT_REFUSED_TEXT : MANIFEST_FETCH_FAILED);
  }
  alive();

  if (remote && shell && fetched.localOpenable) {
    progress.step(0);
    let base: string;
    try {
      base = await progress.awaitingDownload(() => openEpubUrl(new URL("file", address).href, fetched.digest));
    } catch (e) {
      alive();
      const text = typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
      console.error("download", address, text);
      finishReport("book_open_fail", { reason: "download" });
      throw new Error(downloadFailureText(text));
    }
    alive();
    return openSteps(new URL("manifest.json", base).href, source, true, generation);
  }

  progress.step(2);
  await tearDown(alive);
  emptiedBy = generation;
  const manifest = fetched.json;
  readerState.bookLanguage = languageOf(manifest);
  readerState.bookKey = fetched.bookKey;
  const kind = publicationKind(manifest);
  const metadata = metadataOf(manifest);
  const titleEl = document.getElementById("book-title");

  if (kind !== "book") {
    readerState.bookId = bookIdOf(manifest, address);
    setDirection(kind === "audio" ? "ltr" : (publicationDirection(metadata) ?? "ltr"));
    readerState.readingOrder = [];
    readerState.positionCounts = [];
    resetPageModel(0);
    document.body.classList.add(`mode-${kind}`);
    if (titleEl) titleEl.textContent = titleOf(manifest);
    const start = mediaViewStarter(kind);
    const container = document.getElementById("reader-container") as HTMLElement;
    let view;
    try {
      if (!start) throw new Error(`no view for ${kind} publications`);
      view = await start({
        container,
        baseUrl: address,
        manifest,
        bookId: readerState.bookId,
        rtl: isRtl,
        setPage,
      });
    } catch (e) {
      // A view that failed to start leaves no tools of its kind on screen.
      if (generation === openGeneration) {
        document.body.classList.remove(`mode-${kind}`);
        container.replaceChildren();
      }
      throw e;
    }
    if (generation !== openGeneration) {
      void Promise.resolve(view.cleanup()).catch(() => {});
      throw new OpeningSuperseded();
    }
    readerState.mediaView = view;
    setUsageBook(readerState.bookId, hasOwnIdentifier(manifest));
    finishReport("book_open_ok", { kind });
    setStatus("완료");
    progress.end();
    return;
  }

  const model = Manifest.deserialize(manifest);
  if (!model) throw new Error(MANIFEST_FETCH_FAILED);
  model.setSelfLink(address);
  readerState.bookId = bookIdOf(manifest, address);
  setDirection(publicationDirection(metadata) ?? "ltr");
  readerState.savedResume = readStored("resume:" + readerState.bookId);
  // Read before the navigator loads, so that its first frames paint them.
  loadHighlights(readerState.bookId);
  const reads = publicationFetch((sentence) => bookGone(generation, sentence));
  const publication = new Publication({ manifest: model, fetcher: new HttpFetcher(reads.fetch, address) });
  const positions: Locator[] = await readingPositions(publication);
  alive();
  progress.step(3);
  console.info("positions:", positions.length);
  if (positions.length === 0) {
    // Nothing the navigator can show: trying again will not change that.
    console.error(NO_POSITIONS);
    throw new Error(DAMAGED_TEXT);
  }

  const host = document.createElement("div");
  host.id = "nav-host";
  document.getElementById("reader-container")?.appendChild(host);
  readerState.navHost = host;
  forgetKeptPlace();
  const nav = createNavigator(host, publication, positions);
  layoutHooks.navigatorCreated();
  pendingNavigator = nav;
  try {
    await loadNavigator(nav);
  } catch (e) {
    alive();
    console.error("navigator load", e);
    throw chapterFailure(e, reads.faultOf);
  }
  if (pendingNavigator !== nav) throw new OpeningSuperseded();
  pendingNavigator = null;
  if (generation !== openGeneration) {
    void nav.destroy().catch(() => {});
    throw new OpeningSuperseded();
  }
  readerState.navigator = nav;
  progress.step(4);

  readerState.positions = positions as never;
  readerState.toc = Array.isArray((manifest as { toc?: unknown }).toc) ? ((manifest as { toc: unknown[] }).toc) : [];
  readerState.publication = publication;
  const order = readingOrderOf(readerState.positions);
  readerState.readingOrder = order.hrefs;
  readerState.positionCounts = order.counts;
  resetPageModel(order.hrefs.length);
  refreshPageDisplay();
  renderHighlightList();
  setTimeout(() => {
    if (readerState.navigator === nav) repaintFrames();
  }, HIGHLIGHT_REPAINT_MS);
  firstCount();

  if (titleEl) titleEl.textContent = model.metadata.title.getTranslation();
  const fontLabel = document.getElementById("font-size-label");
  if (fontLabel) fontLabel.textContent = `${Math.round((nav.settings.fontSize || 1) * 100)}%`;
  setUsageBook(readerState.bookId, hasOwnIdentifier(manifest));
  finishReport("book_open_ok", { kind: "book", pages: positions.length });
  shownBy = generation;
  setStatus("완료");
  progress.end();
  layoutHooks.bookShown();
  offerResume();
}

/** Completes when the publication is shown; fails with a status-line sentence. */
export function openManifest(address: string, source: OpenSource = "unknown"): Promise<void> {
  const generation = ++openGeneration;
  return openSteps(address, source, false, generation).catch((e: unknown) => {
    if (isSuperseded(e) || generation !== openGeneration) throw new OpeningSuperseded();
    progress.end(false);
    if (emptiedBy === generation) leaveEmptyReader();
    throw e;
  });
}
