// Speaking through the platform's speech synthesis. Platforms do not always
// report the end of an utterance, so a watchdog counts the seconds in which
// the synthesis neither speaks nor waits; after two, the sentence is taken as
// spoken and reading goes on. An utterance can also hang while the synthesis
// claims to be speaking, so each one gets a time limit from its length and
// the rate, after which it is cancelled and the next sentence follows.
import { setStatus } from "../chrome/status";
import { speechSynthesisOf, systemVoices } from "./system_voices";
import { utteranceLimitMs } from "./utterance_limit";
import { pickVoice, systemCandidate } from "./voice_choice";

export const WATCHDOG_MS = 1000;
export const SILENT_CHECKS = 2;

let rate = 1;
let paused = false;
/** Held until it ends: some platforms drop an utterance that nothing refers to, events and all. */
let current: { utterance: SpeechSynthesisUtterance; finish: (ok: boolean) => void } | null = null;

export function systemSpeechAvailable(): boolean {
  return speechSynthesisOf() !== null;
}

export function speakWithSystem(text: string, lang: string, preferred: string): Promise<boolean> {
  const synth = speechSynthesisOf();
  if (!synth) return Promise.resolve(false);
  return new Promise<boolean>((resolve) => {
    const voices = systemVoices();
    const picked = pickVoice(voices.map((v) => ({ ...systemCandidate(v), system: v })), preferred, lang);
    const utterance = new SpeechSynthesisUtterance(text);
    if (picked) utterance.voice = picked.system.voice;
    utterance.lang = picked?.system.lang || lang;
    utterance.rate = rate;
    const limit = utteranceLimitMs(text.length, rate);
    let silent = 0;
    // Only time the player is not paused counts towards the limit.
    let elapsed = 0;
    let last = performance.now();
    let done = false;
    const watchdog = setInterval(() => {
      const now = performance.now();
      if (!paused) elapsed += now - last;
      last = now;
      if (elapsed >= limit) {
        finish(true);
        synth.cancel();
        return;
      }
      if (synth.speaking || synth.pending || paused) silent = 0;
      else if (++silent >= SILENT_CHECKS) finish(true);
    }, WATCHDOG_MS);
    const finish = (ok: boolean) => {
      if (done) return;
      done = true;
      clearInterval(watchdog);
      if (current?.utterance === utterance) current = null;
      // Answered in a task of its own: an utterance spoken from within the
      // platform's end (or cancel) handling of the one before is started but
      // never ends.
      setTimeout(() => resolve(ok), 0);
    };
    utterance.onend = () => finish(true);
    utterance.onerror = (e: SpeechSynthesisErrorEvent) => {
      if (e.error !== "interrupted" && e.error !== "canceled") setStatus("읽어주기 오류: " + e.error);
      finish(false);
    };
    current = { utterance, finish };
    synth.speak(utterance);
  });
}

export function stopSystem(): void {
  paused = false;
  const synth = speechSynthesisOf();
  const playing = current;
  current = null;
  playing?.finish(false);
  if (!synth) return;
  synth.cancel();
  if (synth.paused) synth.resume();
}

export function pauseSystem(): void {
  paused = true;
  speechSynthesisOf()?.pause();
}

export function resumeSystem(): void {
  paused = false;
  speechSynthesisOf()?.resume();
}

export function setSystemRate(value: number): void {
  rate = value;
}
