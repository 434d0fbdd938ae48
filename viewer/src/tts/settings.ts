// The reading rate and the chosen voice, kept in local storage for every
// book: "tts-rate" holds the rate as the text of a number, "tts-voice" the
// voice name ("" for the automatic choice, "native:" plus an id for a
// built-in voice).

export const RATE_KEY = "tts-rate";
export const VOICE_KEY = "tts-voice";
export const RATE_MIN = 0.5;
export const RATE_MAX = 2;
export const RATE_STEP = 0.25;

/** Names the built-in voice had before it became one voice for both languages. */
const RENAMED_VOICES: Record<string, string> = {
  "native:supertonic3-ko": "native:supertonic3",
  "native:supertonic3-en": "native:supertonic3",
};

/** Rounded to two decimals and kept within 0.5 … 2; anything that is not a finite number is 1. */
export function clampRate(value: number): number {
  if (!Number.isFinite(value)) return 1;
  const rounded = Math.round(value * 100) / 100;
  return Math.min(RATE_MAX, Math.max(RATE_MIN, rounded));
}

/** The stored text as a rate; missing or not a number reads as 1. */
export function parseStoredRate(text: string | null): number {
  if (text === null || text.trim() === "") return 1;
  return clampRate(Number(text));
}

/** 1.0×, 1.25×, 0.5×, 2.0×: two decimals with a final zero dropped. */
export function rateLabel(rate: number): string {
  const fixed = rate.toFixed(2);
  return (fixed.endsWith("0") ? fixed.slice(0, -1) : fixed) + "×";
}

export function migratedVoiceName(name: string): string {
  return RENAMED_VOICES[name] ?? name;
}

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // A full or refused storage keeps the value for this page only.
  }
}

export const loadRate = () => parseStoredRate(read(RATE_KEY));
export const storeRate = (rate: number) => write(RATE_KEY, String(rate));
export const storeVoice = (name: string) => write(VOICE_KEY, name);

/** The chosen voice name; an old built-in voice name is rewritten in storage as it is read. */
export function loadVoice(): string {
  const stored = read(VOICE_KEY) ?? "";
  const name = migratedVoiceName(stored);
  if (name !== stored) write(VOICE_KEY, name);
  return name;
}
