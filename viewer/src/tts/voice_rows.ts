// The texts of a built-in voice's row: languages, size and licence, and the
// download progress.
import type { VoiceInfo } from "../shell/commands";

const MIB = 1_048_576;

/** The folder's size for an installed voice, else the download size; whole MB, at least 1. */
export function sizeText(v: Pick<VoiceInfo, "installed" | "diskBytes" | "sizeBytes">): string {
  const bytes = Number(v.installed ? v.diskBytes : v.sizeBytes) || 0;
  return `${Math.max(1, Math.round(bytes / MIB))} MB`;
}

/**
 * The row's details, one name each: every language, the size, the licence;
 * joined with " · " they are its text. Without languages the text still
 * begins with its separator.
 */
export function voiceSubParts(v: VoiceInfo): string[] {
  const langs = Array.isArray(v.langs) ? v.langs.map(String) : [];
  return [...(langs.length > 0 ? langs : [""]), sizeText(v), String(v.license ?? "")];
}

/** "내려받는 중 50%" while downloading; empty for any other phase. */
export function progressText(phase: unknown, received: unknown, total: unknown): string {
  if (phase !== "download") return "";
  const r = Number(received) || 0;
  const t = Number(total) || 0;
  const percent = t === 0 ? 0 : Math.floor((r / t) * 100);
  return `내려받는 중 ${percent}%`;
}
