// Pure rules of the library screen: search, sort, size texts and which
// local-storage keys belong to a deleted publication.
import type { LibraryEntry } from "../shell/commands";

export type SortOrder = "recent" | "title";

export const SORT_KEY = "library:sort";

export function sortOrderFromStored(stored: string | null): SortOrder {
  return stored === "title" ? "title" : "recent";
}

const fold = (text: string) => text.trim().normalize("NFC").toLocaleLowerCase("ko");

export function matchesQuery(entry: Pick<LibraryEntry, "title" | "author">, query: string): boolean {
  const q = fold(query);
  if (q === "") return true;
  if (fold(entry.title ?? "").includes(q)) return true;
  return typeof entry.author === "string" && fold(entry.author).includes(q);
}

const koCompare = (a: string, b: string) => a.localeCompare(b, "ko");

export function sortEntries<T extends Pick<LibraryEntry, "title" | "file" | "openedAt">>(entries: readonly T[], order: SortOrder): T[] {
  const copy = [...entries];
  if (order === "title") {
    copy.sort((a, b) => koCompare(a.title ?? "", b.title ?? "") || (a.file ?? "").localeCompare(b.file ?? ""));
  } else {
    copy.sort((a, b) => (b.openedAt ?? 0) - (a.openedAt ?? 0) || koCompare(a.title ?? "", b.title ?? ""));
  }
  return copy;
}

export function visibleEntries<T extends LibraryEntry>(entries: readonly T[], query: string, order: SortOrder): T[] {
  return sortEntries(entries.filter((e) => matchesQuery(e, query)), order);
}

export function sizeText(bytes: number): string {
  const size = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (size < 1_048_576) return `${Math.max(1, Math.round(size / 1024))} KB`;
  const mb = size / 1_048_576;
  return mb < 100 ? `${mb.toFixed(1)} MB` : `${Math.round(mb)} MB`;
}

/** The keys removed with a publication: its resume point, scraps, highlights and page counts. */
export function bookStorageKeys(keys: readonly string[], identifier: string): string[] {
  if (identifier === "") return [];
  const exact = new Set(["resume:", "scraps:", "highlights:"].map((p) => p + identifier));
  const screens = `screens:${identifier}:`;
  return keys.filter((k) => exact.has(k) || k.startsWith(screens));
}

/** Where a newcomer puts a book: the library folder by the XDG rule the back end follows (app/app_dirs.cpp). */
export const EMPTY_LIBRARY_TEXT =
  "받아 둔 책이 없습니다. 서재 폴더 ~/.local/share/app.brindalvoke/books/ (XDG_DATA_HOME을 정했다면 $XDG_DATA_HOME/app.brindalvoke/books/)에 " +
  "책 파일을 넣고 서재를 다시 열면 여기에 보입니다. 서재 페이지나 포털에서 책 제목을 누르면 그 책도 여기에 쌓입니다.";
export const NO_MATCH_TEXT = "검색 결과가 없습니다.";
export const UNREADABLE_TEXT = "이 책 파일을 읽을 수 없습니다. 지우고 다시 받아 주세요.";

export function deleteQuestion(title: string): string {
  return `'${title}'을(를) 이 기기에서 지울까요? 읽던 위치, 스크랩, 하이라이트도 함께 지워집니다.`;
}
