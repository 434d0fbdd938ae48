// The built-in voices in the read-aloud panel: each with its languages, size
// and licence and a button that installs or removes it, and the download
// progress the back end reports while a voice is being installed.
import { listen } from "../shell/bridge";
import { ttsInstallVoice, ttsListVoices, ttsRemoveVoice, type VoiceInfo } from "../shell/commands";
import { errorMessage } from "../chrome/error_text";
import { setStatus } from "../chrome/status";
import { setVoiceCatalogue, voiceCatalogue } from "./catalogue";
import { catalogueChanged } from "./panel";
import { playerState, stop } from "./player";
import { fillJoinedNames } from "../chrome/joined_names";
import { progressText, voiceSubParts } from "./voice_rows";

export const INSTALL_FAILED = "음성 설치 실패: ";
export const REMOVE_FAILED = "음성 삭제 실패: ";

interface Progress {
  id?: unknown;
  phase?: unknown;
  received?: unknown;
  total?: unknown;
}

const installing = new Set<string>();

function row(v: VoiceInfo): HTMLLIElement {
  const li = document.createElement("li");
  li.dataset.id = v.id;
  const meta = document.createElement("div");
  meta.className = "voice-meta";
  const name = document.createElement("span");
  name.className = "voice-name";
  name.textContent = v.name;
  const sub = document.createElement("span");
  sub.className = "voice-sub";
  fillJoinedNames(sub, voiceSubParts(v).map((text) => ({ text })));
  sub.title = v.license;
  meta.append(name, sub);
  const progress = document.createElement("span");
  progress.className = "voice-progress";
  const button = document.createElement("button");
  button.type = "button";
  button.className = "tool-button tool-button--text";
  button.textContent = v.installed ? "삭제" : "설치";
  button.disabled = installing.has(v.id);
  button.addEventListener("click", () => void (v.installed ? removeVoice(v.id) : installVoice(v.id)));
  li.append(meta, progress, button);
  return li;
}

/** Shows the catalogue's rows; an empty catalogue leaves the list as it was. */
export function renderVoiceList(): void {
  const list = voiceCatalogue();
  if (list.length === 0) return;
  const section = document.getElementById("tts-voices");
  if (section) section.hidden = false;
  document.getElementById("tts-voice-list")?.replaceChildren(...list.map(row));
}

/** Reads the catalogue again; on failure the previous one stays and the error is thrown. */
export async function refreshCatalogue(): Promise<void> {
  const list = await ttsListVoices();
  setVoiceCatalogue(Array.isArray(list) ? list : []);
  renderVoiceList();
  catalogueChanged();
}

async function refreshShowingErrors(): Promise<void> {
  try {
    await refreshCatalogue();
  } catch (e) {
    setStatus("error: " + errorMessage(e));
  }
}

export async function installVoice(id: string): Promise<void> {
  installing.add(id);
  renderVoiceList();
  try {
    await ttsInstallVoice(id);
    setStatus("완료");
  } catch (e) {
    setStatus(INSTALL_FAILED + errorMessage(e));
  }
  installing.delete(id);
  await refreshShowingErrors();
}

export async function removeVoice(id: string): Promise<void> {
  if (playerState() !== "idle") stop();
  try {
    await ttsRemoveVoice(id);
  } catch (e) {
    setStatus(REMOVE_FAILED + errorMessage(e));
  }
  await refreshShowingErrors();
}

export function onVoiceProgress(p: Progress | null): void {
  if (!p || typeof p !== "object") return;
  const li = [...document.querySelectorAll<HTMLLIElement>("#tts-voice-list li")].find((r) => r.dataset.id === p.id);
  const span = li?.querySelector(".voice-progress");
  if (span) span.textContent = progressText(p.phase, p.received, p.total);
}

/** Shell only: listens for progress, then reads the catalogue. */
export async function initVoiceList(): Promise<void> {
  try {
    await listen<Progress | null>("tts-voice-progress", onVoiceProgress);
    await refreshCatalogue();
  } catch (e) {
    console.error("tts voices init:", e);
  }
}
