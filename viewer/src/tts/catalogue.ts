// The page's copy of the built-in voice catalogue, as `tts_list_voices` last
// answered it. Empty at start and outside the application.
import type { VoiceInfo } from "../shell/commands";

let catalogue: VoiceInfo[] = [];

export function voiceCatalogue(): readonly VoiceInfo[] {
  return catalogue;
}

export function installedVoices(): VoiceInfo[] {
  return catalogue.filter((v) => v.installed === true);
}

export function setVoiceCatalogue(list: VoiceInfo[]): void {
  catalogue = list;
}
