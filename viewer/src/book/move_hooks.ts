// What moving the reader asks of the floors above, without importing them:
// read-aloud turns the page when it reaches the end of the one shown, and a
// deliberate move answers a waiting resume prompt. The reader's page turns
// and the resume prompt fill these in when they install.

export const moveHooks = {
  /** Turns one page forward in the reading order, as the next button does (no usage event). */
  nextPage: (): void => {},
  /** A deliberate move answers the resume prompt: it goes away and the place is saved again. */
  dismissResumePrompt: (): void => {},
};
