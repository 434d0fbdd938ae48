// Typed wrappers of the back end's commands. Each sends exactly the argument
// object the command reads and answers what the command answers; a failure
// rejects with the back end's error text.
import { invoke } from "./bridge";
import { switchingBook } from "./book_switch";

export interface LibraryEntry {
  file: string;
  kind: string;
  title: string;
  author: string | null;
  identifier: string;
  cover: string | null;
  size: number;
  openedAt: number;
  readable: boolean;
  current: boolean;
}

export interface VoiceInfo {
  id: string;
  name: string;
  langs: string[];
  sizeBytes: number;
  license: string;
  installed: boolean;
  diskBytes: number;
}

// The three commands that make another publication current run inside the
// book-switch guards.
export const openEpub = (path: string) => switchingBook(() => invoke<string>("open_epub", { path }));

/**
 * With a digest argument (a text, or null when the server sent none) the call
 * carries {url, sha}; without one, as from the page query, {url} alone.
 */
export function openEpubUrl(url: string, sha?: string | null): Promise<string> {
  return switchingBook(() =>
    sha === undefined ? invoke<string>("open_epub_url", { url }) : invoke<string>("open_epub_url", { url, sha }),
  );
}

export const pickPublication = (extensions: string[]) =>
  invoke<string | null>("pick_publication", { extensions });
export const libraryList = () => invoke<LibraryEntry[]>("library_list");
export const libraryOpen = (file: string) => switchingBook(() => invoke<string>("library_open", { file }));
export const libraryRemove = (file: string) => invoke<null>("library_remove", { file });
export const annotsLoad = () => invoke<string | null>("annots_load");
export const annotsSave = (json: string) => invoke<null>("annots_save", { json });
/** Moves an unreadable annotation sidecar aside; answers its new file name, or null when there was none. */
export const annotsSetAside = () => invoke<string | null>("annots_set_aside");
/** The loopback address the open publication's audio items play from. */
export const audioBase = () => invoke<string>("audio_base");
export const pickImage = () => invoke<string | null>("pick_image");
export const wipeAppData = () => invoke<string[]>("wipe_app_data");
export const uploadEvents = (batch: string) => invoke<null>("upload_events", { batch });
export const initialPage = () => invoke<string | null>("initial_page");
export const initialDeepLink = () => invoke<string | null>("initial_deep_link");
export const ttsListVoices = () => invoke<VoiceInfo[]>("tts_list_voices");
export const ttsInstallVoice = (id: string) => invoke<null>("tts_install_voice", { id });
export const ttsRemoveVoice = (id: string) => invoke<null>("tts_remove_voice", { id });
export const ttsSynthesize = (id: string, text: string, speed: number, lang: string) =>
  invoke<ArrayBuffer>("tts_synthesize", { id, text, speed, lang });
/** Whether the folder of the web view's storage can take a write of `bytes`; rejects with the reason when not. */
export const storageRoom = (bytes: number) => invoke<null>("storage_room", { bytes });
