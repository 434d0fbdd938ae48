// Makes the audiobook player and the image-sequence viewer known to the reader.
import { registerMediaView } from "../book/media_views";
import { startAudioView } from "./audio_view";
import { startDivinaView } from "./divina_view";

registerMediaView("audio", startAudioView);
registerMediaView("divina", startDivinaView);
