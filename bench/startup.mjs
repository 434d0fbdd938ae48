// Start-up of the real program: process start to the page's first painted
// frame (median of several runs), the executable's size, and the resident
// memory of the process tree once the page is shown.
//   node bench/startup.mjs [runs]      (re-runs itself under a virtual display)
import { spawn, spawnSync } from "node:child_process";
import { statSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome } from "../tests/app/support/driver.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const bin = process.env.BRINDALVOKE_BIN || join(root, "build", "brindalvoke");
const runs = Number(process.argv[2] || 5);

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(runs)],
    { stdio: ["ignore", "inherit", "ignore"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}

function children(pid) {
  const out = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "latin1");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(name));
    } catch {}
  }
  return out;
}

// Sum of resident (RSS) and proportional (PSS) memory of a process and its descendants, in KiB.
function treeMemory(pid) {
  let rss = 0, pss = 0;
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    try {
      const roll = readFileSync(`/proc/${p}/smaps_rollup`, "latin1");
      rss += Number(/^Rss:\s+(\d+)/m.exec(roll)?.[1] || 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(roll)?.[1] || 0);
    } catch {}
    todo.push(...children(p));
  }
  return { rss, pss };
}

function once() {
  return new Promise((res, rej) => {
    const home = makeHome();
    const t0 = process.hrtime.bigint();
    // --automation keeps each run its own instance, as in the tests.
    const child = spawn(bin, ["--automation"], { env: home.env, stdio: ["ignore", "pipe", "ignore"] });
    let out = "";
    const timer = setTimeout(() => { child.kill("SIGKILL"); rej(new Error("no first frame within 30 s")); }, 30000);
    child.stdout.on("data", async (d) => {
      out += d;
      if (!out.includes("first frame of the page painted")) return;
      child.stdout.removeAllListeners("data");
      clearTimeout(timer);
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      await new Promise((r) => setTimeout(r, 500));  // let the helpers settle
      const mem = treeMemory(child.pid);
      child.kill("SIGTERM");
      await new Promise((r) => child.once("exit", r));
      await home.cleanup();
      res({ ms, ...mem });
    });
  });
}

const results = [];
await once();  // warm the file cache
for (let i = 0; i < runs; i++) results.push(await once());
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`startup to first painted frame: median ${median(results.map((r) => r.ms)).toFixed(0)} ms over ${runs} runs` +
  ` (min ${Math.min(...results.map((r) => r.ms)).toFixed(0)}, max ${Math.max(...results.map((r) => r.ms)).toFixed(0)})`);
let stripped = "";
const tmp = join(tmpdir(), `brindalvoke-stripped-${process.pid}`);
if (spawnSync("strip", ["-o", tmp, bin]).status === 0) {
  stripped = `, ${(statSync(tmp).size / 1048576).toFixed(1)} MiB stripped`;
  rmSync(tmp, { force: true });
}
console.log(`executable size: ${(statSync(bin).size / 1048576).toFixed(1)} MiB${stripped} (${bin})`);
console.log(`process tree after start: RSS ${(median(results.map((r) => r.rss)) / 1024).toFixed(0)} MiB, ` +
  `PSS ${(median(results.map((r) => r.pss)) / 1024).toFixed(0)} MiB`);
