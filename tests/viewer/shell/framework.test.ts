import { afterEach, describe, expect, it } from "vitest";

const sent: { cmd: string; args: Record<string, unknown> }[] = [];

function shellWindow(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  (globalThis as { window?: unknown }).window = {
    webkit: {
      messageHandlers: {
        brindalvoke: {
          postMessage: async (m: string) => {
            const req = JSON.parse(m);
            sent.push(req);
            return JSON.stringify({ ok: true, value: answer(req.cmd, req.args) });
          },
        },
      },
    },
  };
}

afterEach(() => {
  sent.length = 0;
  delete (globalThis as { window?: unknown }).window;
});

describe("framework facilities in the shell", () => {
  it.each([
    ["삭제", true],
    ["Ok", true],
    [true, true],
    ["취소", false],
    ["Cancel", false],
    [false, false],
    [null, false],
  ])("confirmation answered %j gives %s", async (answer, expected) => {
    shellWindow(() => answer);
    const { confirmDialog } = await import("../../../viewer/src/shell/framework");
    await expect(confirmDialog("'책'을(를) 지울까요?", "책 삭제")).resolves.toBe(expected);
    expect(sent[0]).toEqual({
      cmd: "plugin:dialog|message",
      args: {
        message: "'책'을(를) 지울까요?",
        title: "책 삭제",
        kind: "warning",
        buttons: "OkCancel",
        okButtonLabel: "삭제",
        cancelButtonLabel: "취소",
      },
    });
  });

  it("log entries carry the numeric level and no location (target webview)", async () => {
    shellWindow(() => null);
    const { logEntry } = await import("../../../viewer/src/shell/framework");
    await logEntry("error", "e");
    await logEntry("warning", "w");
    await logEntry("information", "i");
    expect(sent).toEqual([
      { cmd: "plugin:log|log", args: { level: 5, message: "e" } },
      { cmd: "plugin:log|log", args: { level: 4, message: "w" } },
      { cmd: "plugin:log|log", args: { level: 3, message: "i" } },
    ]);
  });

  it("command wrappers send exactly their argument objects", async () => {
    shellWindow(() => "epub://localhost/0123/");
    const c = await import("../../../viewer/src/shell/commands");
    await c.openEpub("/a.epub");
    await c.openEpubUrl("https://h/f", "abc");
    await c.openEpubUrl("https://h/f", null);
    await c.openEpubUrl("https://h/f");
    await c.pickPublication(["epub", "pdf"]);
    await c.libraryList();
    await c.libraryOpen("x.epub");
    await c.libraryRemove("x.epub");
    await c.annotsLoad();
    await c.annotsSave("[]");
    await c.annotsSetAside();
    await c.storageRoom(65536);
    await c.audioBase();
    await c.pickImage();
    await c.wipeAppData();
    await c.uploadEvents('{"sid":"s"}');
    await c.initialPage();
    await c.initialDeepLink();
    await c.ttsListVoices();
    await c.ttsInstallVoice("v1");
    await c.ttsRemoveVoice("v1");
    expect(sent).toEqual([
      { cmd: "open_epub", args: { path: "/a.epub" } },
      { cmd: "open_epub_url", args: { url: "https://h/f", sha: "abc" } },
      { cmd: "open_epub_url", args: { url: "https://h/f", sha: null } },
      { cmd: "open_epub_url", args: { url: "https://h/f" } },
      { cmd: "pick_publication", args: { extensions: ["epub", "pdf"] } },
      { cmd: "library_list", args: {} },
      { cmd: "library_open", args: { file: "x.epub" } },
      { cmd: "library_remove", args: { file: "x.epub" } },
      { cmd: "annots_load", args: {} },
      { cmd: "annots_save", args: { json: "[]" } },
      { cmd: "annots_set_aside", args: {} },
      { cmd: "storage_room", args: { bytes: 65536 } },
      { cmd: "audio_base", args: {} },
      { cmd: "pick_image", args: {} },
      { cmd: "wipe_app_data", args: {} },
      { cmd: "upload_events", args: { batch: '{"sid":"s"}' } },
      { cmd: "initial_page", args: {} },
      { cmd: "initial_deep_link", args: {} },
      { cmd: "tts_list_voices", args: {} },
      { cmd: "tts_install_voice", args: { id: "v1" } },
      { cmd: "tts_remove_voice", args: { id: "v1" } },
    ]);
  });
});
