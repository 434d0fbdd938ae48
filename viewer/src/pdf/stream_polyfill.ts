// WebKitGTK's ReadableStream cannot be iterated with `for await`; pdf.js
// iterates streams that way for page text and for inflating data, so without
// this text, search and highlighting fail there while passing in Chromium.
// Imported before pdf.js, on the page and in the worker.

interface IterableStream<T> {
  getReader(): ReadableStreamDefaultReader<T>;
  [Symbol.asyncIterator]?: unknown;
  values?: unknown;
}

export function installStreamIterator(proto: IterableStream<unknown> | undefined): void {
  if (!proto || typeof proto[Symbol.asyncIterator] === "function") return;
  async function* values(this: IterableStream<unknown>, options?: { preventCancel?: boolean }) {
    const reader = this.getReader();
    let finished = false;
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) {
          finished = true;
          return;
        }
        yield value;
      }
    } finally {
      // Leaving the loop early cancels the stream, as the standard iterator does.
      if (!finished && !options?.preventCancel) await reader.cancel().catch(() => {});
      reader.releaseLock();
    }
  }
  Object.defineProperty(proto, Symbol.asyncIterator, { value: values, writable: true, configurable: true });
  if (typeof proto.values !== "function") {
    Object.defineProperty(proto, "values", { value: values, writable: true, configurable: true });
  }
}

if (typeof ReadableStream !== "undefined") {
  installStreamIterator(ReadableStream.prototype as unknown as IterableStream<unknown>);
}
