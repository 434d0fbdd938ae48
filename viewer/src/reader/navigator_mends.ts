// A mend for the navigator's frames. When `go` leaves a frame that lies far
// from the target, the navigator's frame pool destroys that frame (which
// hides it) and, without waiting, hides it again as the frame being left.
// Hiding asks the frame to let go of its focus and waits for the answer; the
// first answer closes the frame's message channel, so the second hide waits
// for ever, and with it the pool's update and the `go` answer: the reader is
// left with no frame shown and every later `go` to that chapter hangs too.
// Making a hide that starts while another is under way share that one
// answer keeps `go` answering.

interface HidingFrame {
  hide(): Promise<void>;
  __hiding?: Promise<void> | null;
}

const mended = new WeakSet<object>();

/** Mends the hide of the navigator's frame type, once; `frame` is any of its frames. */
export function mendFrameHide(frame: object | undefined): void {
  if (!frame) return;
  const proto = Object.getPrototypeOf(frame) as HidingFrame | null;
  if (!proto || mended.has(proto) || typeof proto.hide !== "function") return;
  mended.add(proto);
  const hide = proto.hide;
  proto.hide = function (this: HidingFrame): Promise<void> {
    if (this.__hiding) return this.__hiding;
    const hiding = Promise.resolve(hide.call(this)).finally(() => {
      if (this.__hiding === hiding) this.__hiding = null;
    });
    this.__hiding = hiding;
    return hiding;
  };
}
