// A publication server that answers nothing (404) and records every path
// asked for: enough to see that a link reached the page, which fetches the
// link's manifest.
import { createServer } from "node:http";

export async function manifestServer() {
  const seen = [];
  const server = createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(404, { "access-control-allow-origin": "*" });
    res.end();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const port = server.address().port;
  return { seen, port, close: () => new Promise((r) => server.close(r)) };
}
