// The read-aloud panel: the toolbar button, the transport buttons, the rate
// and the voice choice. The list of built-in voices below them is
// voice_list.ts.
import { toggleFloatingPanel } from "../chrome/panels";
import { resumeHooks } from "../book/feature_hooks";
import { readerState } from "../book/state";
import { setStatus } from "../chrome/status";
import { recordUsage } from "../shell/usage";
import { installedVoices, voiceCatalogue } from "./catalogue";
import { nativeAudioContext, openNativeOutput } from "./native_engine";
import {
  chosenVoiceName,
  engineForLanguage,
  onPlayerStateChange,
  pause,
  play,
  playerRate,
  playerState,
  playerSupported,
  setRate,
  setVoice,
  stop,
} from "./player";
import { RATE_MAX, RATE_MIN, RATE_STEP, rateLabel } from "./settings";
import { systemVoices } from "./system_voices";
import { NATIVE_PREFIX } from "./voice_choice";

export const CHOOSE_RESUME_FIRST = "이어볼지 먼저 선택해 주세요";
export const AUTOMATIC_VOICE_LABEL = "자동 (본문 언어)";

const el = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T | null;

function setDisabled(id: string, disabled: boolean): void {
  const b = el<HTMLButtonElement>(id);
  if (b) b.disabled = disabled;
}

/** Button states follow the player: play while not speaking, pause while speaking, stop unless idle. */
export function refreshTransport(): void {
  const s = playerState();
  setDisabled("tts-play", s === "speaking");
  setDisabled("tts-pause", s !== "speaking");
  setDisabled("tts-stop", s === "idle");
  el("tts-btn")?.classList.toggle("active", s !== "idle");
}

export function refreshRate(): void {
  const rate = playerRate();
  const label = el("tts-rate-label");
  if (label) label.textContent = rateLabel(rate);
  setDisabled("tts-rate-dec", rate <= RATE_MIN);
  setDisabled("tts-rate-inc", rate >= RATE_MAX);
}

/** The read-aloud button is hidden only when nothing can speak and no built-in voice can be installed. */
export function refreshTtsButton(): void {
  const btn = el("tts-btn");
  if (btn) btn.hidden = !playerSupported() && voiceCatalogue().length === 0;
}

export function rebuildVoiceChoice(): void {
  const select = el<HTMLSelectElement>("tts-voice-sel");
  if (!select) return;
  const options: HTMLOptionElement[] = [new Option(AUTOMATIC_VOICE_LABEL, "")];
  for (const v of installedVoices()) {
    const langs = Array.isArray(v.langs) ? v.langs.join("/") : "";
    options.push(new Option(`${v.name} (${langs}) (내장 엔진)`, NATIVE_PREFIX + v.id));
  }
  for (const v of systemVoices()) options.push(new Option(`${v.name} (${v.lang})`, v.name));
  select.replaceChildren(...options);
  const chosen = chosenVoiceName();
  select.value = options.some((o) => o.value === chosen) ? chosen : "";
}

/** The book would be read with a built-in voice, as the voice is chosen now. */
const builtInVoiceReads = () => engineForLanguage(readerState.bookLanguage).engine === "native";

/** When a built-in voice would read, the audio output opens once the panel has been painted. */
function openOutputSoon(): void {
  const panel = el("tts-panel");
  if (!panel || panel.hidden || nativeAudioContext() || !builtInVoiceReads()) return;
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (!panel.hidden && builtInVoiceReads()) openNativeOutput();
    }, 0),
  );
}

/** After a catalogue refresh: the installed voices may have changed. */
export function catalogueChanged(): void {
  rebuildVoiceChoice();
  refreshTtsButton();
  openOutputSoon();
}

let installed = false;

export function installTtsPanel(): void {
  if (installed) return;
  installed = true;
  const on = (id: string, fn: () => void) => el(id)?.addEventListener("click", fn);
  on("tts-btn", () => toggleFloatingPanel("tts-panel", openOutputSoon));
  on("tts-close", () => {
    const panel = el("tts-panel");
    if (panel) panel.hidden = true;
  });
  on("tts-play", () => {
    if (resumeHooks.pending()) {
      setStatus(CHOOSE_RESUME_FIRST);
      return;
    }
    recordUsage("tts_start");
    play();
  });
  on("tts-pause", () => {
    recordUsage("tts_pause");
    pause();
  });
  on("tts-stop", () => {
    recordUsage("tts_stop");
    stop();
  });
  on("tts-rate-dec", () => {
    setRate(playerRate() - RATE_STEP);
    refreshRate();
  });
  on("tts-rate-inc", () => {
    setRate(playerRate() + RATE_STEP);
    refreshRate();
  });
  el<HTMLSelectElement>("tts-voice-sel")?.addEventListener("change", (e) => {
    setVoice((e.currentTarget as HTMLSelectElement).value);
  });
  onPlayerStateChange(refreshTransport);
  refreshTransport();
  refreshRate();
  rebuildVoiceChoice();
  refreshTtsButton();
}
