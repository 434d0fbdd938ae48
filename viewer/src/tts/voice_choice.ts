// Choosing a voice for a sentence's language among the built-in voices and
// the system's voices. Built-in voices come first, but one is used for a
// language it does not speak only when the user chose it.
import type { VoiceInfo } from "../shell/commands";

export interface VoiceCandidate {
  name: string;
  /** Languages the voice speaks; a system voice has one. */
  langs: string[];
  isDefault?: boolean;
  /** Set for a built-in voice: its catalogue id. */
  nativeId?: string;
}

export const NATIVE_PREFIX = "native:";

export const normLang = (lang: string) => lang.toLowerCase().replace(/_/g, "-");
const primary = (lang: string) => normLang(lang).split("-")[0];

export function nativeCandidate(v: VoiceInfo): VoiceCandidate {
  const langs = Array.isArray(v.langs) ? v.langs.filter((l) => typeof l === "string") : [];
  return { name: NATIVE_PREFIX + v.id, langs: langs.length ? langs : [""], nativeId: v.id };
}

export function systemCandidate(v: { name: string; lang: string; default: boolean }): VoiceCandidate {
  return { name: v.name, langs: [v.lang ?? ""], isDefault: !!v.default };
}

function speaks(v: VoiceCandidate, wanted: string, sameFamily: boolean): boolean {
  if (wanted === "") return false;
  return v.langs.some((l) => (sameFamily ? primary(l) === primary(wanted) : normLang(l) === normLang(wanted)));
}

/** The chosen voice, else one of the wanted language, else of its family, else the default, else the first. */
export function pickVoice<T extends VoiceCandidate>(voices: readonly T[], preferred: string, wanted: string): T | null {
  if (voices.length === 0) return null;
  if (preferred) {
    const chosen = voices.find((v) => v.name === preferred);
    if (chosen) return chosen;
  }
  return (
    voices.find((v) => speaks(v, wanted, false)) ??
    voices.find((v) => speaks(v, wanted, true)) ??
    voices.find((v) => v.isDefault) ??
    voices[0]
  );
}

export type EngineChoice = { engine: "native"; id: string } | { engine: "system" };

/** Which engine speaks a sentence in `wanted`; the system engine then picks its own voice. */
export function engineFor(
  native: readonly VoiceCandidate[],
  system: readonly VoiceCandidate[],
  preferred: string,
  wanted: string,
): EngineChoice {
  let voice = pickVoice([...native, ...system], preferred, wanted);
  if (voice?.nativeId && voice.name !== preferred && !speaks(voice, wanted, false) && !speaks(voice, wanted, true)) {
    voice = pickVoice(system, preferred, wanted);
  }
  return voice?.nativeId ? { engine: "native", id: voice.nativeId } : { engine: "system" };
}
