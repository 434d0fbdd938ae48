// The page's start-up, run after every screen has attached its listeners:
// decides whether to open a deep-linked publication, go to a web page or
// show the library. Outside the shell every shell-only step is skipped.
import { isShell } from "../shell/bridge";
import { initAbout, showAbout } from "../about/screen";
import { openEpub, openEpubUrl, initialDeepLink, initialPage } from "../shell/commands";
import { startConsoleForwarding } from "../shell/console_forward";
import { applyAnchor, openDeepLink } from "./deep_link";
import { installGlobalErrorHooks } from "../shell/error_hooks";
import { rawErrorText } from "../chrome/error_text";
import { isSuperseded } from "../chrome/failure";
import { subscribeStartupEvents } from "./events";
import { initLibrary, showLibrary } from "../library/screen";
import { navigatePage } from "./page_nav";
import { isHttpAddress, pageQuery, publicationQueryValue, queryAssignsKey } from "./query";
import { openManifest, preloadOpener } from "../reader/opener";
import { closeFloatingPanels } from "../chrome/panels";
import * as progress from "../chrome/progress";
import { setStatus } from "../chrome/status";
import { setNoBook } from "../chrome/page_display";
import * as usageEvents from "../track/usage_events";
import { splitAddress } from "./anchors";

const OPENING_KEYS = ["manifest", "epub", "autoload"] as const;

function showQueryError(e: unknown): void {
  if (isSuperseded(e)) return;
  setStatus("error: " + rawErrorText(e));
  console.error(e);
}

function openFromManifestQuery(value: string): void {
  const { url, anchor } = splitAddress(value);
  let absolute: string;
  try {
    absolute = new URL(url, window.location.href).href;
  } catch (e) {
    showQueryError(e);
    return;
  }
  openManifest(absolute, "query").then(
    () => {
      if (anchor) applyAnchor(anchor);
    },
    showQueryError,
  );
}

async function shellDeepLinks(): Promise<void> {
  await subscribeStartupEvents();
  const page = await initialPage();
  if (typeof page === "string" && page !== "") {
    navigatePage(page);
    return;
  }
  const link = await initialDeepLink();
  if (typeof link === "string" && link !== "") {
    await openDeepLink(link);
  } else if (!queryAssignsKey(window.location.search, OPENING_KEYS)) {
    showLibrary();
  }
}

async function openFromPublicationQuery(value: string): Promise<void> {
  progress.step(0);
  let base: string;
  try {
    base = isHttpAddress(value) ? await progress.awaitingDownload(() => openEpubUrl(value)) : await openEpub(value);
  } catch (e) {
    progress.end(false);
    throw e;
  }
  await openManifest(new URL("manifest.json", base).href, "deeplink");
}

export function startUp(): void {
  const shell = isShell();
  const params = pageQuery();

  // Until a publication opens there is no page to number.
  setNoBook();
  initLibrary((url) => openManifest(url, "library"));

  const libraryBtn = document.getElementById("library-btn");
  if (libraryBtn) {
    libraryBtn.hidden = !shell;
    libraryBtn.addEventListener("click", () => {
      closeFloatingPanels();
      showLibrary();
    });
  }
  if (!shell) {
    const wipe = document.getElementById("wipe-data-btn");
    if (wipe) wipe.hidden = true;
  }

  initAbout();
  document.getElementById("about-btn")?.addEventListener("click", () => {
    closeFloatingPanels();
    showAbout();
  });
  document.getElementById("lib-logo-btn")?.addEventListener("click", () => showAbout());

  const manifest = params.get("manifest");
  if (manifest) openFromManifestQuery(manifest);

  installGlobalErrorHooks(window);
  usageEvents.init();

  if (shell) {
    try {
      startConsoleForwarding();
    } catch (e) {
      console.error("log forward", e);
    }
    shellDeepLinks().catch((e) => console.error("deep-link init", e));
  }

  if (!params.has("debug")) {
    const openBtn = document.getElementById("open-btn");
    if (openBtn) openBtn.hidden = true;
  }

  const value = publicationQueryValue(params);
  if (value && shell) openFromPublicationQuery(value).catch(showQueryError);
  preloadOpener();
}
