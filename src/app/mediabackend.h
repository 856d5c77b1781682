#pragma once

namespace glimmora {

// Chooses Qt Multimedia's back end before the application object exists:
// GStreamer where this Qt has its back end installed (the editor's
// playback is made for it, and the FFmpeg back end of Qt 6.4 crashes
// without an audio device and seeks differently), Qt's own choice where it
// has not (Debian 13's Qt 6.8 ships the FFmpeg back end only). A back end
// the user chose stays.
void chooseMediaBackend();

} // namespace glimmora
