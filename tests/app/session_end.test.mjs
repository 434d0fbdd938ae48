// A test file of the real window never outlives its tests: a test that fails
// with its session still open, and a session whose program cannot start,
// leave neither WebKitWebDriver nor the program running, and the file ends
// at once with its failure instead of waiting for them.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { binaryPath, processesOfHome, waitForHomeProcesses } from "./support/driver.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const dir = mkdtempSync(join(tmpdir(), "brindalvoke-session-end-"));
after(() => rmSync(dir, { recursive: true, force: true }));

const driverUrl = pathToFileURL(join(import.meta.dirname, "support", "driver.mjs")).href;
// Long enough for a session to start and end on a busy machine; a file that
// waits for its processes never gets there.
const FILE_LIMIT_MS = 180000;

// Runs one test file of `body` under the test runner; resolves to its exit
// code (null when it had to be ended), its output and the HOME it used.
async function runFile(name, body) {
  const file = join(dir, `${name}.test.mjs`);
  writeFileSync(file, `import { test } from "node:test";
import { startSession, makeHome } from ${JSON.stringify(driverUrl)};
test(${JSON.stringify(name)}, async () => {
  const home = makeHome();
  console.log("HOME=" + home.home);
  ${body}
});
`);
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  const child = spawn(process.execPath, ["--test", file], { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const code = await new Promise((resolve) => {
    const timer = setTimeout(() => {
      try { process.kill(-child.pid, "SIGKILL"); } catch {}
      resolve(null);
    }, FILE_LIMIT_MS);
    child.once("exit", (c) => { clearTimeout(timer); resolve(c); });
  });
  const home = /HOME=(\S+)/.exec(output)?.[1] ?? null;
  return { code, output, home };
}

const cases = [
  ["a test that fails with its session open", `await startSession({ home }); throw new Error("the test failed");`],
  ["a session whose program cannot start", `await startSession({ home, binary: "/bin/false" });`],
];

for (const [name, body] of cases) {
  test(`${name} ends the file with its failure and leaves nothing running`, { skip }, async () => {
    const run = await runFile(name.replace(/\W+/g, "-"), body);
    try {
      assert.ok(run.home, `the file never started its test:\n${run.output}`);
      assert.notEqual(run.code, null, `the file was still running after ${FILE_LIMIT_MS} ms:\n${run.output}`);
      assert.equal(run.code, 1, run.output);
      assert.deepEqual(processesOfHome(run.home), [], "processes of the session are left running");
    } finally {
      if (run.home) {
        await waitForHomeProcesses(run.home);
        rmSync(run.home, { recursive: true, force: true });
      }
    }
  });
}
