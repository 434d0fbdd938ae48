// The platform's speech voices, kept current as the platform reports changes.

export interface SystemVoice {
  name: string;
  lang: string;
  default: boolean;
  voice: SpeechSynthesisVoice;
}

let voices: SystemVoice[] = [];
const changeListeners = new Set<() => void>();

export function speechSynthesisOf(): SpeechSynthesis | null {
  return typeof window !== "undefined" && "speechSynthesis" in window ? window.speechSynthesis : null;
}

export function systemVoices(): readonly SystemVoice[] {
  return voices;
}

function refresh(): void {
  const synth = speechSynthesisOf();
  let list: SpeechSynthesisVoice[] = [];
  try {
    list = synth ? synth.getVoices() : [];
  } catch {
    list = [];
  }
  voices = list.map((v) => ({ name: v.name, lang: v.lang ?? "", default: !!v.default, voice: v }));
  for (const fn of changeListeners) fn();
}

export function onSystemVoicesChanged(fn: () => void): void {
  changeListeners.add(fn);
}

let watching = false;

/** Reads the list now and again whenever the platform says it changed. */
export function watchSystemVoices(): void {
  if (watching) return;
  watching = true;
  refresh();
  speechSynthesisOf()?.addEventListener?.("voiceschanged", refresh);
}
