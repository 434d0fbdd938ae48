// A loopback publication server for PDF tests: serves manifests and files,
// answers "Range" (a suffix range too) with 206, allows cross-origin reads, and logs the Range
// header of every file request (null for a plain read).
import http from "node:http";
import fs from "node:fs";

/** files: {path: absolute file}; manifests: {path: JSON value}. */
export async function startRangeServer({ files = {}, manifests = {} } = {}) {
  const log = [];
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://127.0.0.1").pathname;
    const cors = {
      "access-control-allow-origin": "*",
      "access-control-allow-headers": "range",
      "access-control-expose-headers": "content-range, content-length, accept-ranges",
    };
    if (req.method === "OPTIONS") {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    if (manifests[path]) {
      res.writeHead(200, { ...cors, "content-type": "application/webpub+json" });
      res.end(JSON.stringify(manifests[path]));
      return;
    }
    const file = files[path];
    if (!file) {
      res.writeHead(404, cors);
      res.end();
      return;
    }
    const size = fs.statSync(file).size;
    const range = req.headers.range ?? null;
    log.push({ path, range });
    const m = range && /^bytes=(\d*)-(\d*)$/.exec(range);
    if (m && (m[1] !== "" || m[2] !== "")) {
      // "bytes=-N" is the file's last N bytes.
      const start = m[1] === "" ? Math.max(0, size - Number(m[2])) : Number(m[1]);
      const end = m[1] === "" || m[2] === "" ? size - 1 : Math.min(Number(m[2]), size - 1);
      res.writeHead(206, { ...cors, "content-type": "application/pdf", "accept-ranges": "bytes",
        "content-range": `bytes ${start}-${end}/${size}`, "content-length": end - start + 1 });
      fs.createReadStream(file, { start, end }).pipe(res);
      return;
    }
    res.writeHead(200, { ...cors, "content-type": "application/pdf", "accept-ranges": "bytes", "content-length": size });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, log, close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(r); }) };
}

/** A manifest whose reading order is one PDF beside it. */
export function pdfManifest(identifier, href = "doc.pdf", title = "PDF") {
  return {
    metadata: { identifier, title },
    links: [{ rel: "self", href: "manifest.json", type: "application/webpub+json" }],
    readingOrder: [{ href, type: "application/pdf" }],
  };
}
