// What one feature asks of another, without importing it: the features stand
// side by side on one floor, so each fills in its part here when it installs
// and the others call through these. Until then they do nothing, which is
// also what a page without that feature (a test page, say) should see.

export const resumeHooks = {
  /** True while the resume prompt still waits for the reader's answer. */
  pending: (): boolean => false,
  /** Goes to the saved resume point (the prompt's "yes"). */
  returnToResumePoint: async (): Promise<void> => {},
  /** A new place is on screen: the resume point is saved soon and the bookmark button follows. */
  placeShown: (): void => {},
};

export const readAloudHooks = {
  /** True while read-aloud speaks or holds a paused sentence. */
  active: (): boolean => false,
  /** Stops read-aloud and drops what it prepared; a message tells the reader why. */
  stop: (_message?: string): void => {},
};

export const continuousViewHooks = {
  /** `resume`: start at the resume point while its prompt still waits (a book just opened). */
  enter: async (_options: { resume?: boolean } = {}): Promise<void> => {},
  leave: async (): Promise<void> => {},
};
