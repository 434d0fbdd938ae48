// A loopback host for the built-in voice: the stand-in voice of
// tests/tts/make_stand_in_voice.py served on 127.0.0.1, and the
// "voices.json" setting that points the catalogue at it. Any path ending in one of the voice's file names serves that file.
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import http from "node:http";
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makeHome, repoRoot, startSession } from "./driver.mjs";

// Writes the stand-in voice into a new temporary folder; `tts` replaces
// the "tts.json" settings (for a sample rate of the test's choosing);
// `variants` are the script's (such as "realistic").
export function makeStandInVoice({ tts, variants = [] } = {}) {
  const folder = mkdtempSync(join(tmpdir(), "brindalvoke-voice-"));
  const r = spawnSync("/usr/bin/python3", [join(repoRoot, "tests", "tts", "make_stand_in_voice.py"), folder, ...variants], { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`make_stand_in_voice.py failed: ${r.stderr}`);
  if (tts) writeFileSync(join(folder, "tts.json"), JSON.stringify(tts));
  return { folder, remove: () => rmSync(folder, { recursive: true, force: true }) };
}

export async function startVoiceHost(folder) {
  const files = new Map(readdirSync(folder).map((name) => [name, readFileSync(join(folder, name))]));
  const served = [];
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(req.url.split("?")[0].split("/").pop());
    served.push(req.url);
    const body = files.get(name);
    if (!body) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "content-type": "application/octet-stream", "content-length": body.length });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const baseUrl = `http://127.0.0.1:${server.address().port}`;
  const sha256 = Object.fromEntries([...files].map(([n, b]) => [n, createHash("sha256").update(b).digest("hex")]));
  return {
    baseUrl,
    served,
    files,
    // Points the catalogue of the home's program at this host, with the
    // files' digests or (as a user's catalogue has them) without.
    configure(home, { digests = false } = {}) {
      const config = join(home.env.XDG_CONFIG_HOME, "app.brindalvoke");
      mkdirSync(config, { recursive: true });
      const settings = digests ? { base_url: baseUrl, sha256: { supertonic3: sha256 } } : { base_url: baseUrl };
      writeFileSync(join(config, "voices.json"), JSON.stringify(settings));
    },
    close: () => new Promise((r) => server.close(r)),
  };
}

/** Where the program of a test HOME keeps its installed voices. */
export const appVoicesDir = (home) => join(home.env.XDG_DATA_HOME, "app.brindalvoke", "voices");

/** Installs the stand-in voice in a test HOME as the built-in voice, as a finished download leaves it. */
export function installStandInVoice(home, options) {
  const voice = makeStandInVoice(options);
  try {
    cpSync(voice.folder, join(appVoicesDir(home), "supertonic-3"), { recursive: true });
  } finally {
    voice.remove();
  }
}

/** A session in a new HOME with the stand-in voice installed, at `size` ("1024X700"), opening `url`. */
export function startWithStandInVoice(url, size, voiceOptions) {
  const home = makeHome();
  installStandInVoice(home, voiceOptions);
  return startSession({ home, args: [`--size=${size}`, url] });
}
