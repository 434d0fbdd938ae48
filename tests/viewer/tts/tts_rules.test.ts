import { describe, expect, it } from "vitest";
import { engineFor, nativeCandidate, pickVoice, type VoiceCandidate } from "../../../viewer/src/tts/voice_choice";
import { clampRate, migratedVoiceName, parseStoredRate, rateLabel } from "../../../viewer/src/tts/settings";
import { progressText, sizeText, voiceSubParts } from "../../../viewer/src/tts/voice_rows";
import { laidOut, scrollDistance } from "../../../viewer/src/tts/page_distance";
import { pcmLayout, readPcm } from "../../../viewer/src/tts/wav";
import { utteranceLimitMs } from "../../../viewer/src/tts/utterance_limit";

function parsePcmWav(bytes: ArrayBuffer) {
  const layout = pcmLayout(bytes);
  if (!layout) return null;
  const samples = Array.from({ length: layout.channels }, () => new Float32Array(layout.frames));
  const gain = readPcm(bytes, layout, samples);
  return { ...layout, samples: samples.map((c) => c.map((x) => x * gain)) };
}
import type { VoiceInfo } from "../../../viewer/src/shell/commands";

const voice = (over: Partial<VoiceInfo> = {}): VoiceInfo => ({
  id: "supertonic3",
  name: "Supertonic 3 (F1)",
  langs: ["ko-KR", "en-US"],
  sizeBytes: 398_653_248,
  license: "OpenRAIL-M",
  installed: true,
  diskBytes: 398_700_000,
  ...over,
});
const sys = (name: string, lang: string, isDefault = false): VoiceCandidate => ({ name, langs: [lang], isDefault });

describe("voice choice", () => {
  const native = [nativeCandidate(voice())];
  const system = [sys("en-us", "en-US"), sys("default", "en", true), sys("fr", "fr-FR")];
  const flite = [sys("kal", "en-US"), sys("slt", "en-US", true)];

  it.each([
    ["ko", "", native, flite, { engine: "native", id: "supertonic3" }],
    ["ko-KR", "", native, flite, { engine: "native", id: "supertonic3" }],
    ["ko_kr", "", native, flite, { engine: "native", id: "supertonic3" }],
    ["fr", "", native, flite, { engine: "system" }],
    ["", "", native, flite, { engine: "system" }],
    // A built-in voice the user chose speaks any language.
    ["fr", "native:supertonic3", native, flite, { engine: "native", id: "supertonic3" }],
    ["ko", "slt", native, flite, { engine: "system" }],
    ["ko", "", [], flite, { engine: "system" }],
  ])("a page in %j with the choice %j", (lang, preferred, nat, syst, expected) => {
    expect(engineFor(nat, syst, preferred, lang)).toEqual(expected);
  });

  it("picks the chosen name, else the language, else its family, else the default, else the first", () => {
    expect(pickVoice(system, "fr", "en")?.name).toBe("fr");
    expect(pickVoice(system, "", "en-us")?.name).toBe("en-us");
    expect(pickVoice(system, "", "fr-CA")?.name).toBe("fr");
    expect(pickVoice(system, "gone", "de")?.name).toBe("default");
    expect(pickVoice([sys("a", "de"), sys("b", "it")], "", "ja")?.name).toBe("a");
    expect(pickVoice([], "x", "en")).toBeNull();
  });
});

describe("rate and voice settings", () => {
  it.each([
    [1, "1.0×"],
    [1.25, "1.25×"],
    [0.5, "0.5×"],
    [2, "2.0×"],
    [0.75, "0.75×"],
  ])("rate %d reads %s", (rate, label) => expect(rateLabel(rate)).toBe(label));

  it("clamps, rounds and reads stored rates", () => {
    expect([0.25, 0.5, 1.234, 2.5, NaN, Infinity].map(clampRate)).toEqual([0.5, 0.5, 1.23, 2, 1, 1]);
    expect([null, "", "abc", "1.5", "9"].map(parseStoredRate)).toEqual([1, 1, 1, 1.5, 2]);
  });

  it("renames the old per-language built-in voices", () => {
    expect(migratedVoiceName("native:supertonic3-en")).toBe("native:supertonic3");
    expect(migratedVoiceName("native:supertonic3-ko")).toBe("native:supertonic3");
    expect(migratedVoiceName("kal")).toBe("kal");
  });
});

describe("utterance limit", () => {
  it.each([
    [0, 1, 3000],
    [160, 2, 14200],
    [25, NaN, 6500],
    [25, 0, 6500],
  ])("%d characters at rate %d: %d ms", (length, rate, ms) => expect(utteranceLimitMs(length, rate)).toBe(ms));

  it("leaves a natural reading of the sentence (about 14 characters a second) at least twice its time", () => {
    for (const rate of [0.5, 1, 2]) {
      for (const length of [1, 40, 160]) expect(utteranceLimitMs(length, rate)).toBeGreaterThan((2 * length * 1000) / 14 / rate);
    }
  });
});

describe("voice rows", () => {
  it("shows the download size, or the folder's size once installed, in whole MB", () => {
    expect(sizeText({ installed: false, sizeBytes: 150_000_000, diskBytes: 0 })).toBe("143 MB");
    expect(sizeText({ installed: true, sizeBytes: 150_000_000, diskBytes: 2_097_152 })).toBe("2 MB");
    expect(sizeText({ installed: false, sizeBytes: 300_000, diskBytes: 0 })).toBe("1 MB");
    expect(voiceSubParts(voice({ installed: false })).join(" · ")).toBe("ko-KR · en-US · 380 MB · OpenRAIL-M");
    expect(voiceSubParts(voice({ installed: false, langs: [] })).join(" · ")).toBe(" · 380 MB · OpenRAIL-M");
  });

  it("shows download progress and clears it for any other phase", () => {
    expect(progressText("download", 52_428_800, 104_857_600)).toBe("내려받는 중 50%");
    expect(progressText("download", 5, 0)).toBe("내려받는 중 0%");
    expect(progressText("done", 0, 0)).toBe("");
  });
});

describe("page distance", () => {
  it("counts container heights in the continuous view", () => {
    expect(scrollDistance(-1200, 50, 40, 600)).toBe(-2);
    expect(scrollDistance(40, 100, 40, 600)).toBe(0);
    expect(scrollDistance(40, 1300, 40, 600)).toBe(2);
    expect(laidOut({ left: 5, right: 5, top: 0, width: 0, height: 0 })).toBe(false);
  });
});

function wav(samples: number[], { rate = 44100, bits = 16, format = 1, channels = 1 } = {}): ArrayBuffer {
  const buf = new ArrayBuffer(44 + samples.length * 2);
  const v = new DataView(buf);
  const put = (at: number, s: string) => [...s].forEach((c, i) => v.setUint8(at + i, c.charCodeAt(0)));
  put(0, "RIFF");
  v.setUint32(4, 36 + samples.length * 2, true);
  put(8, "WAVE");
  put(12, "fmt ");
  v.setUint32(16, 16, true);
  v.setUint16(20, format, true);
  v.setUint16(22, channels, true);
  v.setUint32(24, rate, true);
  v.setUint32(28, rate * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, bits, true);
  put(36, "data");
  v.setUint32(40, samples.length * 2, true);
  samples.forEach((s, i) => v.setInt16(44 + i * 2, s, true));
  return buf;
}

describe("WAV answers", () => {
  it("reads 16-bit PCM into samples of −1 … 1", () => {
    const pcm = parsePcmWav(wav([0, 16384, -32768, 32767], { rate: 1024 }));
    expect(pcm?.sampleRate).toBe(1024);
    expect([...pcm!.samples[0]]).toEqual([0, 0.5, -1, 32767 / 32768]);
    expect(parsePcmWav(wav([]))?.samples[0].length).toBe(0);
    const stereo = parsePcmWav(wav([16384, -16384, 8192, -8192], { channels: 2 }));
    expect(stereo?.samples.map((c) => [...c])).toEqual([[0.5, 0.25], [-0.5, -0.25]]);
  });

  it("leaves other formats and broken files to the platform", () => {
    expect(parsePcmWav(wav([1, 2], { bits: 8 }))).toBeNull();
    expect(parsePcmWav(wav([1, 2], { format: 3 }))).toBeNull();
    expect(parsePcmWav(new TextEncoder().encode("not a wav at all").buffer)).toBeNull();
    // A data size past the end reads what is there.
    const cut = wav([1, 2, 3]).slice(0, 48);
    expect(parsePcmWav(cut)?.samples[0].length).toBe(2);
  });
});
