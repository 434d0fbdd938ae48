// How many screens a sentence lies from the one shown: negative before it, 0
// on it, positive after it. The numbers come from the layout; these rules
// need no window and are tested on their own.

export interface RectLike {
  left: number;
  right: number;
  top: number;
  width: number;
  height: number;
}

/** A rectangle with neither width nor height is not laid out. */
export const laidOut = (r: RectLike | undefined | null): r is RectLike => !!r && (r.width !== 0 || r.height !== 0);

/** Continuous view: the range's top in the scroll container, in container heights. */
export function scrollDistance(frameTop: number, rangeTop: number, containerTop: number, containerHeight: number): number | null {
  if (!(containerHeight > 0)) return null;
  return Math.floor((frameTop + rangeTop - containerTop) / containerHeight);
}

/** Paged navigator: the range's edge in the frame, in frame widths; measured from the right in right-to-left. */
export function pagedDistance(rect: RectLike, frameWidth: number, rtl: boolean): number | null {
  if (!(frameWidth > 0)) return null;
  return Math.floor((rtl ? frameWidth - rect.right : rect.left) / frameWidth);
}
