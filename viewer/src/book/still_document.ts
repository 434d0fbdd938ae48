// A publication document about to be shown in one of the page's frames keeps
// to the chapter it was given: a refresh (a `meta` with http-equiv
// "refresh") would send the frame to another address on its own, and a
// frame that leaves its document no longer answers the page that drives it.
// Links are the page's to follow (it catches their clicks) and forms cannot
// be sent (the page's security policy allows no form action), so the
// refresh is all that has to be taken out.

const isRefresh = (el: Element) => (el.getAttribute("http-equiv") ?? "").trim().toLowerCase() === "refresh";

/** Takes every refresh out of the parsed document, wherever it stands. */
export function stillDocument(doc: Document): void {
  for (const meta of [...doc.getElementsByTagName("meta")]) if (isRefresh(meta)) meta.remove();
}
