// WebKitGTK has no ImageDecoder, so pdf.js decodes every JPEG picture in
// script, which for a scanned page's picture is most of the time its first
// page takes to show. The browser's own decoder is reachable in a worker
// through createImageBitmap, several times faster: this stands in for the
// part of ImageDecoder that pdf.js uses, for JPEG only. pdf.js itself keeps
// the pictures it cannot hand to a decoder (CMYK, untransformed colour)
// and falls back to its own decoder when this one fails. Imported in the
// worker before pdf.js, which checks for ImageDecoder as it loads.
//
// A picture cut short is left to pdf.js: the browser draws nothing of it,
// where pdf.js, like other readers, draws the part that is there.

interface DecoderInit {
  data: BufferSource;
  type: string;
  desiredWidth?: number;
  desiredHeight?: number;
}

/** What pdf.js reads of a decoded frame: the picture and, when resized, its size. */
export interface DecodedFrame {
  image: ImageBitmap & { displayWidth?: number; displayHeight?: number };
}

export const DECODED_TYPES = ["image/jpeg"];

/** Whether the JPEG data ends with its end-of-image marker, after any padding. */
export function endsWholeJpeg(data: Uint8Array): boolean {
  let end = data.length;
  while (end > 0 && (data[end - 1] === 0x00 || data[end - 1] === 0x0a || data[end - 1] === 0x0d || data[end - 1] === 0x20)) end--;
  return end >= 2 && data[end - 2] === 0xff && data[end - 1] === 0xd9;
}

function bytesOf(data: BufferSource): Uint8Array {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return new Uint8Array(data);
}

export class JpegImageDecoder {
  static isTypeSupported(type: string): Promise<boolean> {
    return Promise.resolve(DECODED_TYPES.includes(type));
  }

  private readonly init: DecoderInit;
  constructor(init: DecoderInit) {
    if (!DECODED_TYPES.includes(init.type)) throw new TypeError(`unsupported image type ${init.type}`);
    this.init = init;
  }

  async decode(): Promise<DecodedFrame> {
    const { data, type, desiredWidth, desiredHeight } = this.init;
    if (!endsWholeJpeg(bytesOf(data))) throw new TypeError("the JPEG data ends before its picture does");
    const blob = new Blob([data], { type });
    const resized = desiredWidth && desiredHeight;
    const image: DecodedFrame["image"] = resized
      ? await createImageBitmap(blob, { resizeWidth: desiredWidth, resizeHeight: desiredHeight, resizeQuality: "high" })
      : await createImageBitmap(blob);
    if (resized) {
      image.displayWidth = desiredWidth;
      image.displayHeight = desiredHeight;
    }
    return { image };
  }

  close(): void {}
}

/** Installs the stand-in where there is no ImageDecoder but the browser can decode into bitmaps. */
export function installJpegDecoder(scope: Record<string, unknown>): void {
  if (typeof scope.ImageDecoder !== "undefined" || typeof scope.createImageBitmap !== "function") return;
  scope.ImageDecoder = JpegImageDecoder;
}

installJpegDecoder(globalThis as unknown as Record<string, unknown>);
