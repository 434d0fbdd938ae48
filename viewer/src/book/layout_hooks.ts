// What the view settings do when the reader creates a navigator and when it
// has shown a book. The settings fill these in when they install; the
// reader's opening calls them.

export const layoutHooks = {
  /** A navigator was constructed (from its construction preferences). */
  navigatorCreated: (): void => {},
  /** Preferences a new navigator starts with beside its own, so that it shows what the controls show. */
  constructionPreferences: (): Record<string, unknown> => ({}),
  /** A book is shown: the width rules apply and the view buttons follow. */
  bookShown: (): void => {},
};
