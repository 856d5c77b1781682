#pragma once

#include "app/settings.h"

#include <array>

// Every key of the settings store with its default and the values it may
// hold. Key names are case-sensitive paths; the few without a group are the
// names of the first versions and keep them. A missing key always means its
// default, and the program never removes a key.

namespace glimmora::keys {

using namespace Qt::Literals::StringLiterals;

// --- General and start-up --------------------------------------------------

// A code of availableLanguages(); read once at start, so a change applies at
// the next start.
inline constexpr TextKey language{"preferences/language"_L1, "de"_L1};
inline constexpr std::array themes{"light"_L1, "dark"_L1};
inline constexpr ChoiceKey theme{"preferences/theme"_L1, "light"_L1, themes};
// Read with BoolReading::TrueUnlessFalse by the desktop integration.
inline constexpr BoolKey kdeWindowDecoration{"preferences/kdeWindowDecoration"_L1, true};
inline constexpr BoolKey globalShortcutsEnabled{"globalShortcutsEnabled"_L1, false};
inline constexpr BoolKey blackboxAutostart{"blackbox/autostart"_L1, false};
// Written by the settings dialog with the panel-only login start.
inline constexpr BoolKey autostartPanelRequested{"autostart/panelRequested"_L1, false};
// Never stored: the settings dialog's working copy mirrors the login
// autostart entry under this name.
inline constexpr BoolKey autostartEnabled{"autostart/enabled"_L1, false};

// --- Capture ---------------------------------------------------------------

inline constexpr BoolKey hideDuringCapture{"hideDuringCapture"_L1, true};
// Index into captureDelaySeconds.
inline constexpr std::array captureDelaySeconds{0, 3, 5, 10};
inline constexpr IntKey captureDelayIndex{"captureDelayIndex"_L1, 0, 0,
                                          int(captureDelaySeconds.size()) - 1};
inline constexpr std::array colorFormats{"hex"_L1, "rgb"_L1, "hsl"_L1};
inline constexpr ChoiceKey colorFormat{"capture/colorFormat"_L1, "hex"_L1, colorFormats};
inline constexpr BoolKey detectApplication{"preferences/detectApplication"_L1, true};
inline constexpr BoolKey detectWebsite{"preferences/detectWebsite"_L1, true};

// Read with BoolReading::Exact by the capture panel.
inline constexpr BoolKey capturePanelEnabled{"capturePanel/enabled"_L1, true};
// PanelEdge: 0 top, 1 bottom, 2 left, 3 right.
inline constexpr IntKey capturePanelEdge{"capturePanel/edge"_L1, 0, 0, 3};
// Position along the edge.
inline constexpr RealKey capturePanelOffset{"capturePanel/offset"_L1, 0.5, 0.0, 1.0};
inline constexpr TextKey capturePanelScreen{"capturePanel/screen"_L1, ""_L1, 256};

inline constexpr BoolKey videoCaptureCursor{"videoCapture/cursor"_L1, true};
inline constexpr BoolKey videoCaptureWebcam{"videoCapture/webcam"_L1, false};
inline constexpr BoolKey videoCaptureSystemAudio{"videoCapture/systemAudio"_L1, false};
inline constexpr BoolKey videoCaptureMicrophone{"videoCapture/microphone"_L1, false};
inline constexpr BoolKey videoCaptureClickHighlight{"videoCapture/clickHighlight"_L1, false};
inline constexpr BoolKey videoCaptureShortcutOverlay{"videoCapture/shortcutOverlay"_L1, false};
// Device ids of the recorder's device lists; empty means the recorder's default.
inline constexpr TextKey videoCaptureWebcamDevice{"videoCapture/webcamDevice"_L1, ""_L1};
inline constexpr TextKey videoCaptureSystemAudioDevice{"videoCapture/systemAudioDevice"_L1, ""_L1};
inline constexpr TextKey videoCaptureMicrophoneDevice{"videoCapture/microphoneDevice"_L1, ""_L1};

// --- Editor ----------------------------------------------------------------

inline constexpr BoolKey autoClipboard{"preferences/autoClipboard"_L1, true};
// An EditorView::Tool; other values keep the current tool.
inline constexpr IntKey tool{"preferences/tool"_L1, 0, 0, int(SettingsTool::Dimension)};
inline constexpr std::array zoomModes{"fit"_L1, "actual"_L1, "custom"_L1};
inline constexpr ChoiceKey zoomMode{"preferences/zoomMode"_L1, "fit"_L1, zoomModes};
// Used with the zoom mode "custom".
inline constexpr RealKey zoomFactor{"preferences/zoomFactor"_L1, 1.0, 0.02, 20.0};
// QWidget::saveGeometry() and QMainWindow::saveState() of the editor window.
inline constexpr QLatin1StringView windowGeometry{"windowGeometry"};
inline constexpr QLatin1StringView windowState{"preferences/windowState"};

// --- Archive ---------------------------------------------------------------

inline constexpr BoolKey autoArchiveImages{"preferences/autoArchiveImages"_L1, true};
inline constexpr BoolKey autoArchiveVideos{"preferences/autoArchiveVideos"_L1, true};
inline constexpr BoolKey archiveExpanded{"preferences/archiveExpanded"_L1, false};
// The archive strip clamps; the settings dialog shows the default instead.
inline constexpr IntKey archiveStripLimit{"preferences/archiveStripLimit"_L1, 25, 1, 200};
inline constexpr BoolKey confirmArchiveDelete{"preferences/confirmArchiveDelete"_L1, false};

// --- Export, files and recent files ----------------------------------------

// Export readers take exactly "PNG" as PNG and anything else as JPEG.
inline constexpr std::array exportFormats{"JPEG"_L1, "PNG"_L1};
inline constexpr ChoiceKey exportFormat{"preferences/exportFormat"_L1, "JPEG"_L1, exportFormats};
// An existing directory, or empty: choose at each export.
inline constexpr TextKey exportDirectory{"preferences/exportDirectory"_L1, ""_L1};
inline constexpr TextKey projectDirectory{"preferences/projectDirectory"_L1, ""_L1};
inline constexpr TextKey openDirectory{"preferences/openDirectory"_L1, ""_L1};
inline constexpr TextKey insertImageDirectory{"preferences/insertImageDirectory"_L1, ""_L1};
// A QStringList of paths, newest first.
inline constexpr QLatin1StringView recentFiles{"recentFiles"};
inline constexpr int recentFilesLimit = 10;

// --- Style defaults of the image editor ------------------------------------

// Read through readBaseStrokeWidth(): its default is strokeWidth's value.
inline constexpr RealKey baseStrokeWidth{"preferences/baseStrokeWidth"_L1, 3.0, 0.0, 1024.0};
// The older name of the base width; read, never written.
inline constexpr RealKey strokeWidth{"preferences/strokeWidth"_L1, 3.0, 0.0, 1024.0};
inline constexpr ColorKey stroke{"preferences/stroke"_L1, 0xffdc3545};
inline constexpr ColorKey fill{"preferences/fill"_L1, 0x00000000};
inline constexpr TextKey fontFamily{"preferences/fontFamily"_L1, "Sans Serif"_L1, 200, true};
inline constexpr RealKey fontSize{"preferences/fontSize"_L1, 24.0, 1.0, 2048.0};
// Percent.
inline constexpr RealKey textLineHeight{"preferences/textLineHeight"_L1, 100.0, 25.0, 400.0};
// Qt horizontal alignment: left, right, centre, justified.
inline constexpr std::array textAlignments{1, 2, 4, 8};
inline constexpr IntChoiceKey textAlignment{"preferences/textAlignment"_L1, 1, textAlignments};
inline constexpr BoolKey textBold{"preferences/text/bold"_L1, false};
inline constexpr BoolKey textItalic{"preferences/text/italic"_L1, false};
inline constexpr BoolKey textUnderline{"preferences/text/underline"_L1, false};
inline constexpr BoolKey textStrikeOut{"preferences/text/strikeOut"_L1, false};
// Anything but "fill" means the line.
inline constexpr std::array colorTargets{"stroke"_L1, "fill"_L1};
inline constexpr ChoiceKey colorTarget{"preferences/colorTarget"_L1, "stroke"_L1, colorTargets};

// The groups of the per-tool keys: toolSettingsKey() adds the tool's name and
// the property, imageToolSettingsKey() the property.
inline constexpr QLatin1StringView toolsGroup{"preferences/tools/"};
inline constexpr QLatin1StringView imageToolGroup{"preferences/tools/image/"};

// Properties of the per-tool keys (toolSettingsKey, imageToolSettingsKey).
// Each is read with the matching global key above, or the tool's own
// built-in value, as its default.
namespace toolProperty {
inline constexpr QLatin1StringView strokeWidth{"strokeWidth"};
inline constexpr QLatin1StringView opacity{"opacity"};
inline constexpr QLatin1StringView stroke{"stroke"};
inline constexpr QLatin1StringView fill{"fill"};
inline constexpr QLatin1StringView color{"color"};
inline constexpr QLatin1StringView appearance{"appearance"};
inline constexpr QLatin1StringView diameter{"diameter"};
inline constexpr QLatin1StringView shareStyle{"shareStyle"};
inline constexpr QLatin1StringView blockSize{"blockSize"};
inline constexpr QLatin1StringView fontSize{"fontSize"};
inline constexpr QLatin1StringView lineHeight{"lineHeight"};
inline constexpr QLatin1StringView textAlignment{"textAlignment"};
inline constexpr QLatin1StringView bold{"bold"};
inline constexpr QLatin1StringView italic{"italic"};
inline constexpr QLatin1StringView underline{"underline"};
inline constexpr QLatin1StringView strikeOut{"strikeOut"};
inline constexpr QLatin1StringView fontFamily{"fontFamily"};
inline constexpr QLatin1StringView colorTarget{"colorTarget"};
inline constexpr QLatin1StringView headStyle{"headStyle"};
inline constexpr QLatin1StringView doubleHeaded{"doubleHeaded"};
inline constexpr QLatin1StringView style{"style"};
inline constexpr QLatin1StringView shortWitnessLines{"shortWitnessLines"};
inline constexpr QLatin1StringView dimensionLabelBackgroundEnabled{"dimensionLabelBackgroundEnabled"};
inline constexpr QLatin1StringView dimensionLabelBackgroundColor{"dimensionLabelBackgroundColor"};
} // namespace toolProperty

// --- Video -----------------------------------------------------------------

// A QByteArray: QAudioDevice::id() of the preview's output; empty means the
// system's default output.
inline constexpr QLatin1StringView audioOutputDevice{"preferences/audioOutputDevice"};
// Read with BoolReading::FalseUnlessTrue by the video editor.
inline constexpr BoolKey videoAudioTrackVisible{"preferences/videoAudioTrackVisible"_L1, false};
// Pixels; the default 0 stands for the automatic height.
inline constexpr IntKey videoTimelineHeight{"preferences/videoTimelineHeight"_L1, 0, 160, 5000};
inline constexpr std::array videoExportFormats{"mp4"_L1, "gif"_L1};
inline constexpr ChoiceKey videoExportFormat{"preferences/videoExport/format"_L1, "mp4"_L1,
                                             videoExportFormats};
inline constexpr IntKey gifLongEdge{"preferences/videoExport/gif/longEdge"_L1, 640, 1, 16384};
inline constexpr IntKey gifFps{"preferences/videoExport/gif/fps"_L1, 15, 1, 30};
// Read with BoolReading::TrueUnlessFalseAnyCase by the video export.
inline constexpr BoolKey gifLoop{"preferences/videoExport/gif/loop"_L1, true};

// --- Sharing ---------------------------------------------------------------

// The OAuth clients the sharing connectors sign in with are configuration,
// never part of the source: a product build supplies them in its system
// settings file, a user may override them. Without one the connection
// reports that it is not set up yet. Read as text, never logged.
inline constexpr QLatin1StringView pcloudClientId{"sharing/pcloudClientId"};
inline constexpr QLatin1StringView gmailClientId{"sharing/gmailClientId"};
inline constexpr QLatin1StringView gmailClientSecret{"sharing/gmailClientSecret"};

// --- Replay recorder -------------------------------------------------------

inline constexpr std::array replayFrameRates{15, 20, 24, 30, 60};
// 0 keeps the original size.
inline constexpr std::array replayVideoHeights{0, 1080, 720};

// The blackbox and the gaming session keep the same properties in two groups.
struct ReplayKeys {
    IntKey minutes; // clamped
    TextKey shortcut; // QKeySequence::PortableText of one key combination
    IntChoiceKey fps;
    IntChoiceKey maxVideoHeight;
    BoolKey systemAudio;
    BoolKey microphone;
    BoolKey webcam;
    BoolKey cursor;
    TextKey systemAudioDevice;
    TextKey microphoneDevice;
    TextKey webcamDevice;
    // Sound files played when saving a clip starts or completes; empty means
    // the built-in announcement in the interface language.
    TextKey soundStarted;
    TextKey soundCompleted;
};

inline constexpr ReplayKeys blackbox{
    {"blackbox/minutes"_L1, 5, 1, 30},
    {"blackbox/shortcut"_L1, "Shift+F8"_L1},
    {"blackbox/fps"_L1, 20, replayFrameRates},
    {"blackbox/maxVideoHeight"_L1, 720, replayVideoHeights},
    {"blackbox/systemAudio"_L1, true},
    {"blackbox/microphone"_L1, false},
    {"blackbox/webcam"_L1, false},
    {"blackbox/cursor"_L1, true},
    {"blackbox/systemAudioDevice"_L1, ""_L1},
    {"blackbox/microphoneDevice"_L1, ""_L1},
    {"blackbox/webcamDevice"_L1, ""_L1},
    {"blackbox/soundStarted"_L1, ""_L1},
    {"blackbox/soundCompleted"_L1, ""_L1},
};

inline constexpr ReplayKeys gaming{
    {"gaming/minutes"_L1, 5, 1, 30},
    {"gaming/shortcut"_L1, "F8"_L1},
    {"gaming/fps"_L1, 30, replayFrameRates},
    {"gaming/maxVideoHeight"_L1, 0, replayVideoHeights},
    {"gaming/systemAudio"_L1, true},
    {"gaming/microphone"_L1, false},
    {"gaming/webcam"_L1, false},
    {"gaming/cursor"_L1, true},
    {"gaming/systemAudioDevice"_L1, ""_L1},
    {"gaming/microphoneDevice"_L1, ""_L1},
    {"gaming/webcamDevice"_L1, ""_L1},
    {"gaming/soundStarted"_L1, ""_L1},
    {"gaming/soundCompleted"_L1, ""_L1},
};

} // namespace glimmora::keys
