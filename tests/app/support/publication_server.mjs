// A publication server on 127.0.0.1 as the program meets one: "/pub/manifest.json"
// asks for the book to be read locally ("x-local-openable", "x-content-sha256",
// with the headers a page on another origin needs to read them) and
// "/pub/file" serves the publication itself.
import { createHash } from "node:crypto";
import http from "node:http";
import { readFileSync } from "node:fs";

export async function startPublicationServer(filePath, title = "Moby-Dick") {
  const bytes = readFileSync(filePath);
  const digest = createHash("sha256").update(bytes).digest("hex");
  const served = [];
  const server = http.createServer((req, res) => {
    served.push(req.url);
    const cors = {
      "access-control-allow-origin": "*",
      "access-control-expose-headers": "x-local-openable, x-content-sha256",
    };
    if (req.url === "/pub/manifest.json") {
      res.writeHead(200, {
        ...cors,
        "content-type": "application/webpub+json",
        "x-local-openable": "1",
        "x-content-sha256": digest,
      });
      res.end(JSON.stringify({ metadata: { title }, readingOrder: [] }));
    } else if (req.url === "/pub/file") {
      res.writeHead(200, { ...cors, "content-type": "application/epub+zip", "content-length": bytes.length });
      res.end(bytes);
    } else {
      res.writeHead(404, cors);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const port = server.address().port;
  return {
    port,
    served,
    manifestUrl: `http://127.0.0.1:${port}/pub/manifest.json`,
    close: () => new Promise((r) => server.close(r)),
  };
}
