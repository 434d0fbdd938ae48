// Configuring the project without ONNX Runtime where ORT_ROOT points (a fresh
// clone before ./scripts/setup, or a wrong folder given) stops at once, before
// any build file is written, and says how to get it: the build would
// otherwise stop a third of the way in on a missing header.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

const CASES = [
  { name: "an empty folder", files: [] },
  { name: "a folder with the headers but no library", files: ["include/onnxruntime_c_api.h"] },
  { name: "a folder with the library but no headers", files: ["lib/libonnxruntime.so"] },
];

for (const { name, files } of CASES) {
  test(`configuring with ORT_ROOT at ${name} stops before writing a build and names ./scripts/setup and ORT_ROOT`, () => {
    const scratch = mkdtempSync(join(tmpdir(), "brindalvoke-configure-"));
    try {
      const ort = join(scratch, "onnxruntime"), build = join(scratch, "build");
      for (const f of files) {
        mkdirSync(dirname(join(ort, f)), { recursive: true });
        writeFileSync(join(ort, f), "");
      }
      mkdirSync(ort, { recursive: true });
      const r = spawnSync("cmake", ["-S", repoRoot, "-B", build, `-DORT_ROOT=${ort}`], { encoding: "utf8", timeout: 120000 });
      assert.notEqual(r.status, 0, r.stdout + r.stderr);
      assert.match(r.stderr, /ONNX Runtime/);
      assert.match(r.stderr, /\.\/scripts\/setup/);
      assert.match(r.stderr, /ORT_ROOT/);
      assert.ok(!existsSync(join(build, "Makefile")) && !existsSync(join(build, "build.ninja")), "a build was written");
      // At once: before the project's other dependencies are looked for.
      assert.doesNotMatch(r.stdout, /Checking for module/);
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });
}
