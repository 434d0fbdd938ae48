// Attaches the read-aloud panel when the page loads; in the application it
// also starts listening for voice downloads and reads the voice catalogue.
import { readAloudHooks } from "../book/feature_hooks";
import { isShell } from "../shell/bridge";
import { installTtsPanel, rebuildVoiceChoice } from "./panel";
import { loadPlayerSettings, playerState, stop } from "./player";
import { onSystemVoicesChanged, watchSystemVoices } from "./system_voices";
import { initVoiceList } from "./voice_list";

if (typeof document !== "undefined") {
  readAloudHooks.active = () => playerState() !== "idle";
  readAloudHooks.stop = stop;
  loadPlayerSettings();
  onSystemVoicesChanged(rebuildVoiceChoice);
  watchSystemVoices();
  installTtsPanel();
  window.addEventListener("pagehide", () => stop());
  if (isShell()) void initVoiceList();
}
