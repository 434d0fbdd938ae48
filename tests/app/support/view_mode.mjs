// The toolbar as a reader reaches it at any window size: a narrow window
// puts some buttons into the overflow menu (더보기), whose menu then also
// holds the view settings themselves.

/** Clicks a toolbar button, through the overflow menu when the window has put it there. */
export async function clickTool(s, css) {
  if (await s.execute(`return document.querySelector(${JSON.stringify(css)}).getBoundingClientRect().width === 0`)) await s.clickElement("#more-btn");
  await s.clickElement(css);
}

/** Opens or closes the view settings, wherever the window has put them. */
export async function toggleViewSettings(s) {
  const narrow = await s.execute("return document.getElementById('view-btn').getBoundingClientRect().width === 0");
  await s.clickElement(narrow ? "#more-btn" : "#view-btn");
}

/** Picks the continuous view (스크롤), closes the settings and waits until the view shows its pages. */
export async function enterContinuous(s) {
  await toggleViewSettings(s);
  await s.clickElement('.vs-opt[data-view="scroll"]');
  await s.waitFor("return !!document.querySelector('.cont-scroll') && document.getElementById('status').textContent === '완료' && /\\d/.test(document.getElementById('page-total').textContent)", 30000);
  await toggleViewSettings(s);
  await s.waitFor("return document.getElementById('view-panel').hidden", 5000);
}
