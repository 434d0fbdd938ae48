// How far into the visible frame the reader is, from its scrolling element.

export interface ScrollBox {
  scrollTop: number;
  scrollHeight: number;
  scrollLeft: number;
  scrollWidth: number;
  innerWidth: number;
}

const clamp01 = (v: number) => Math.min(Math.max(v, 0), 1);

/** Scroll top / height when scrolling, else |scroll left| / (width − frame width); 0 without a divisor. */
export function locatorProgression(box: ScrollBox, scrolled: boolean): number {
  if (scrolled) return box.scrollHeight > 0 ? clamp01(box.scrollTop / box.scrollHeight) : 0;
  const span = box.scrollWidth - box.innerWidth;
  return span > 0 ? clamp01(Math.abs(box.scrollLeft) / span) : 0;
}
