// Page entry. The animation-frame shim comes first so that everything after
// it already sees it; the start-up sequence runs last.
import "./startup/rafshim_boot";
import "../styles/main.css";
import "./reader/wire";
import "./settings/wire";
import "./pdf/register";
import "./tts/wire";
import { offerBridgeToAutomation } from "./shell/automation";
import { keepCombinedSignalsAlive } from "./shell/combined_signals";
import "./media/register";
import { startUp } from "./startup/startup";

keepCombinedSignalsAlive();
offerBridgeToAutomation();
startUp();
