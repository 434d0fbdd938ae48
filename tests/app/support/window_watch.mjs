// Watches the window from now on: the longest gap between the page's own
// timer ticks, and the longest script round trip through the window. A
// round trip that takes 5 s is taken as a window that stopped answering.
// Answers a function that stops watching, prints both figures and fails
// when either reached a second (its `stop` stops without a word).
import assert from "node:assert/strict";

export async function watchWindow(s) {
  await s.execute(`const w = window.__watch = { last: performance.now(), longest: 0 };
    w.timer = setInterval(() => { const now = performance.now(); w.longest = Math.max(w.longest, now - w.last); w.last = now; }, 50);`);
  let longestTrip = 0;
  let stopped = false;
  const trips = (async () => {
    while (!stopped) {
      const t0 = Date.now();
      const trip = await Promise.race([s.execute("return 1").then(() => Date.now() - t0), new Promise((r) => setTimeout(() => r(5000), 5000))]);
      longestTrip = Math.max(longestTrip, trip);
      if (trip >= 5000) return;
      await new Promise((r) => setTimeout(r, 150));
    }
  })();
  const finish = async (where) => {
    stopped = true;
    await trips;
    const page = await s.execute("const w = window.__watch; clearInterval(w.timer); return w.longest;");
    console.log(`# ${where}: longest round trip ${longestTrip} ms, longest page stall ${Math.round(page)} ms`);
    assert.ok(longestTrip < 1000, `${where}: a script round trip through the window took ${longestTrip} ms`);
    assert.ok(page < 1000, `${where}: the page stalled for ${Math.round(page)} ms`);
  };
  // Stops watching without a word, for a test that failed on its way: its
  // own failure is the one to tell.
  finish.stop = async () => {
    stopped = true;
    await trips.catch(() => {});
  };
  return finish;
}
