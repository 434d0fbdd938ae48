// Starters of the views that are not the book navigator (audiobooks, image
// sequences, PDF). Each view module registers itself; the reader looks the
// kind up when it opens such a publication.
import type { MediaView } from "./state";

export interface MediaViewOptions {
  container: HTMLElement;
  baseUrl: string;
  manifest: unknown;
  bookId: string;
  rtl: () => boolean;
  setPage: (n: number | null, total?: number | null) => void;
}

export type MediaViewStarter = (options: MediaViewOptions) => MediaView | Promise<MediaView>;

const starters = new Map<string, MediaViewStarter>();

export function registerMediaView(kind: "audio" | "divina" | "pdf", start: MediaViewStarter): void {
  starters.set(kind, start);
}

export function mediaViewStarter(kind: string): MediaViewStarter | undefined {
  return starters.get(kind);
}
