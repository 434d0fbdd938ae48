// Whether a publication asks to be read scrolled rather than in pages: its
// manifest's presentation says its overflow is "scrolled", as for an EPUB
// whose flow is scrolled (a comic drawn as one long strip, say).

export function asksToScroll(otherMetadata: unknown): boolean {
  const presentation = (otherMetadata as { presentation?: unknown } | null | undefined)?.presentation;
  return (presentation as { overflow?: unknown } | null | undefined)?.overflow === "scrolled";
}
