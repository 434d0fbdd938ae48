// Generated Readium web publications for the browser tests: a manifest, its
// positions list and XHTML chapters, as routes for the harness's server.
// Each chapter is {href, title, body, positions?, raw?}: `body` is the markup
// inside <body>, `raw` (when given) the whole document as served, for
// chapters that must not parse.

function chapterDocument({ title, body }) {
  return `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" lang="en">
<head><title>${title}</title>
<style>body { margin: 0; } .box { height: 100px; break-after: column; }</style>
</head>
<body>${body}</body>
</html>`;
}

/** Routes under `/${dir}/`: manifest.json, positions.json and the chapters. */
export function webpubRoutes(dir, { id, title = "Fixture", chapters, toc }) {
  const routes = {};
  const positions = [];
  for (const ch of chapters) {
    const n = ch.positions ?? 1;
    for (let i = 0; i < n; i++) {
      positions.push({
        href: ch.href,
        type: "application/xhtml+xml",
        locations: { position: positions.length + 1, progression: i / n },
      });
    }
    routes[`/${dir}/${ch.href}`] = { type: "application/xhtml+xml", body: ch.raw ?? chapterDocument(ch) };
  }
  positions.forEach((p, i) => (p.locations.totalProgression = i / positions.length));
  routes[`/${dir}/positions.json`] = { body: { total: positions.length, positions } };
  routes[`/${dir}/manifest.json`] = {
    type: "application/webpub+json",
    body: {
      "@context": "https://readium.org/webpub-manifest/context.jsonld",
      metadata: { "@type": "http://schema.org/Book", title, identifier: id, language: "en" },
      links: [
        { rel: "self", href: "manifest.json", type: "application/webpub+json" },
        { rel: "http://readium.org/position-list", href: "positions.json", type: "application/vnd.readium.position-list+json" },
      ],
      readingOrder: chapters.map((ch) => ({ href: ch.href, type: "application/xhtml+xml", title: ch.title })),
      toc: toc ?? chapters.map((ch) => ({ href: ch.href, title: ch.title })),
    },
  };
  return routes;
}

/** A chapter body of `columns` fixed-height boxes, each ending its column. */
export const columnsBody = (columns, label = "") =>
  Array.from({ length: columns }, (_, i) => `<div class="box"><p>${label} column ${i + 1}</p></div>`).join("");
