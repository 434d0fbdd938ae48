/** pdf.js asks its localisation for every text; the view answers with the fallbacks. */
export const FIXED_L10N = {
  getLanguage: () => "ko",
  getDirection: () => "ltr",
  get: async (_ids: unknown, _args?: unknown, fallback?: string) => fallback ?? "",
  translate: async () => {},
  translateOnce: async () => {},
  pause: () => {},
  resume: () => {},
  destroy: async () => {},
};
