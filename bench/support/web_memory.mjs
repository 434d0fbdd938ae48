// Resident memory of the program's processes, found by the HOME they run with.
import { readFileSync } from "node:fs";
import { processesOfHome } from "../../tests/app/support/driver.mjs";

// MiB of resident memory of the processes of `home` whose name begins with `name`.
export function residentMiB(home, name) {
  let kib = 0;
  for (const pid of processesOfHome(home)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith(name)) continue;
      const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (m) kib += Number(m[1]);
    } catch {}
  }
  return kib / 1024;
}

// The web processes (the kernel cuts their name to 15 characters).
export const webProcessMiB = (home) => residentMiB(home, "WebKitWebProces");
