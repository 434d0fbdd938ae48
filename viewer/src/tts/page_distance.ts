// How many screens a sentence lies from the one shown in the continuous
// view: negative before it, 0 on it, positive after it. The numbers come
// from the layout; these rules need no window and are tested on their own.
// The paged navigator's screens are paging's own (../book/frame_screens).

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
