// The sidebar of the video editor: the properties page with its sections,
// the tools panel below it and the export row, and the commits of the clip
// and overlay time fields and of the clip volume.

#include "app/settingsform.h"
#include "app/slider.h"
#include "video/editor/videoeditor.h"
#include "video/editor/videoeditor_p.h"
#include "video/editor/videofilmstrip.h"
#include "video/editor/videotoolspanel.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace glimmora {

namespace {

// Builds the video editor's sidebar and turns edits in its fields into timeline changes.
// buildSidebar creates the sidebar and the properties page first, because addSection and
// makeTimeField attach their widgets to them, and then docks the result on the right. The commit
// methods return early while fields are being refreshed, a video is loading or an export is open
// or running, and otherwise pass seconds or percent on as milliseconds or a gain factor.
// m_fieldsRefreshing is the shared guard: updateClipFields sets it while it writes values, so that
// its own writes are not taken for user edits.
struct SourceBox {
    const char* text;
    const char* key;
};

// Order sets the place in the two-column grid, and the key names both the checkbox object and its
// entry in m_sourceBoxes. QT_TRANSLATE_NOOP only marks the text for translation. The context must
// stay the class name, because buildSidebar looks the text up with tr().
const SourceBox kSourceBoxes[] = {
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Mauszeiger"), "cursor"},
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Webcam"), "webcam"},
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Systemton"), "systemAudio"},
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Mikrofon"), "microphone"},
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Mausklicks"), "clickHighlight"},
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Tastenkürzel"), "shortcutOverlay"},
};

// Rounds instead of truncating, since a decimal such as 1.005 has no exact binary form: a product
// a hair below 1005 would otherwise become 1004 ms.
qint64 milliseconds(double seconds)
{
    return std::llround(seconds * 1000.0);
}

} // namespace

// Appends an empty section below the ones already on the properties page, so call order is display
// order. The page must already have its layout. The returned layout belongs to the section widget,
// which is how buildSidebar gets the group widget back through parentWidget().
QVBoxLayout* VideoEditor::addSection(const QString& name, const QString& title)
{
    auto* section = new QWidget(m_propertiesPage);
    section->setObjectName(name);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignTop);
    auto* heading = new QLabel(title, section);
    // The heading's object name derives from the section's: "videoClipControls" gives
    // "videoClipControlsHeading".
    heading->setObjectName(name + QStringLiteral("Heading"));
    heading->setProperty("role", QStringLiteral("propertyHeading"));
    layout->addWidget(heading);
    m_propertiesPage->layout()->addWidget(section);
    return layout;
}

// Needs m_sidebar to exist, as it becomes the first parent; adding the field to a form moves it to
// the section's widget. The range is left at Qt's default here, and updateClipFields sets it for
// the two clip fields.
QDoubleSpinBox* VideoEditor::makeTimeField(const QString& name)
{
    auto* field = new QDoubleSpinBox(m_sidebar.data());
    field->setObjectName(name);
    // Three decimals match the millisecond steps in which the timeline stores times.
    field->setDecimals(3);
    field->setSuffix(tr(" s"));
    field->setMaximumWidth(130);
    return field;
}

// Called once the timeline and m_workspace exist, since the tools panel takes the one and the
// window's centre the other. Sections appear in the order in which they are added to the page.
void VideoEditor::buildSidebar()
{
    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("videoSidebar"));
    m_sidebar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(m_sidebar);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(m_sidebar);
    scroll->setObjectName(QStringLiteral("videoSidebarScroll"));
    // Lets the contents follow the width of the scroll area, which is needed because the
    // horizontal bar is switched off below and wider contents could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("videoSidebarContents"));
    auto* contentsLayout = new QVBoxLayout(contents);
    contentsLayout->setContentsMargins(20, 20, 20, 20);
    contentsLayout->setSpacing(20);
    // The contents have no parent until here; the scroll area takes ownership. Their layout has to
    // be set before this call, or the widget would not be sized properly.
    scroll->setWidget(contents);

    m_propertiesPage = new QWidget(contents);
    m_propertiesPage->setObjectName(QStringLiteral("videoPropertiesPage"));
    // Must come before the first addSection, which adds to this page's layout without checking
    // that there is one.
    auto* pageLayout = new QVBoxLayout(m_propertiesPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(20);
    pageLayout->setAlignment(Qt::AlignTop);
    contentsLayout->addWidget(m_propertiesPage);

    QVBoxLayout* info = addSection(QStringLiteral("videoInfoControls"), tr("Video"));
    m_sourceDetailsLabel = new QLabel(tr("Video öffnen oder eine Aufnahme beenden."), m_propertiesPage);
    m_sourceDetailsLabel->setObjectName(QStringLiteral("videoSourceDetails"));
    // Plain text keeps characters such as angle brackets in the details from being read as markup.
    m_sourceDetailsLabel->setTextFormat(Qt::PlainText);
    m_sourceDetailsLabel->setWordWrap(true);
    info->addWidget(m_sourceDetailsLabel);

    QVBoxLayout* sources = addSection(QStringLiteral("videoRecordingSources"), tr("Quellen und Effekte"));
    // The layout's parent widget is the section itself, so this group covers the heading along
    // with the boxes.
    m_sourcesGroup = sources->parentWidget();
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    sources->addLayout(grid);
    for (int index = 0; index < int(std::size(kSourceBoxes)); ++index) {
        const QString key = QLatin1String(kSourceBoxes[index].key);
        auto* box = new QCheckBox(tr(kSourceBoxes[index].text), m_sourcesGroup);
        box->setObjectName(QStringLiteral("videoRecordedSource_") + key);
        // Fills row by row, two per row: index 3 lands in row 1, column 1, and the six entries
        // take three rows.
        grid->addWidget(box, index / 2, index % 2);
        m_sourceBoxes.insert(key, box);
    }

    QVBoxLayout* clip = addSection(QStringLiteral("videoClipControls"), tr("Clip"));
    m_clipGroup = clip->parentWidget();
    auto* clipForm = new QFormLayout;
    clipForm->setContentsMargins(0, 0, 0, 0);
    clipForm->setSpacing(5);
    m_clipInField = makeTimeField(QStringLiteral("videoClipIn"));
    m_clipOutField = makeTimeField(QStringLiteral("videoClipOut"));
    clipForm->addRow(tr("Clip-Anfang"), m_clipInField);
    clipForm->addRow(tr("Clip-Ende"), m_clipOutField);
    alignSettingsForm(clipForm);
    clip->addLayout(clipForm);

    QVBoxLayout* audio = addSection(QStringLiteral("videoAudioClipControls"), tr("Audioabschnitt"));
    m_audioClipGroup = audio->parentWidget();
    auto* audioForm = new QFormLayout;
    m_clipGainBox = new QDoubleSpinBox(m_audioClipGroup);
    m_clipGainBox->setObjectName(QStringLiteral("videoClipGain"));
    m_clipGainBox->setDecimals(0);
    // Percent, where 100 leaves the level unchanged. The upper end matches the largest gain of 4.0
    // that setClipGain accepts, so both limits have to change together.
    m_clipGainBox->setRange(0, 400);
    m_clipGainBox->setSuffix(tr(" %"));
    // Holds back the value change until typing is finished; otherwise entering 150 would also
    // report 1 and 15 on the way.
    m_clipGainBox->setKeyboardTracking(false);
    audioForm->addRow(tr("Lautstärke"), m_clipGainBox);
    alignSettingsForm(audioForm);
    audio->addLayout(audioForm);

    // This section is put together without addSection and keeps its own widget in
    // m_overlayControls. It has to be added to the page layout by hand at the end, which places it
    // between the audio and zoom sections.
    m_overlayControls = new QWidget(m_propertiesPage);
    m_overlayControls->setObjectName(QStringLiteral("videoOverlayControls"));
    auto* overlayLayout = new QVBoxLayout(m_overlayControls);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    overlayLayout->setSpacing(10);
    overlayLayout->setAlignment(Qt::AlignTop);
    auto* overlayHeading = new QLabel(tr("Einblendung auswählen"), m_overlayControls);
    overlayHeading->setObjectName(QStringLiteral("videoOverlayHeading"));
    overlayHeading->setProperty("role", QStringLiteral("propertyHeading"));
    overlayHeading->setWordWrap(true);
    overlayLayout->addWidget(overlayHeading);
    auto* overlayForm = new QFormLayout;
    overlayForm->setContentsMargins(0, 0, 0, 0);
    overlayForm->setSpacing(5);
    m_overlayInField = makeTimeField(QStringLiteral("videoOverlayIn"));
    m_overlayOutField = makeTimeField(QStringLiteral("videoOverlayOut"));
    m_overlayFadeInField = makeTimeField(QStringLiteral("videoOverlayFadeIn"));
    m_overlayFadeOutField = makeTimeField(QStringLiteral("videoOverlayFadeOut"));
    overlayForm->addRow(tr("Beginn"), m_overlayInField);
    overlayForm->addRow(tr("Ende"), m_overlayOutField);
    overlayForm->addRow(tr("Einblenden"), m_overlayFadeInField);
    overlayForm->addRow(tr("Ausblenden"), m_overlayFadeOutField);
    alignSettingsForm(overlayForm);
    overlayLayout->addLayout(overlayForm);
    pageLayout->addWidget(m_overlayControls);

    QVBoxLayout* zoom = addSection(QStringLiteral("videoTrackZoomControls"), tr("Zeitstrahl"));
    m_trackZoomGroup = zoom->parentWidget();
    auto* zoomForm = new QFormLayout;
    zoomForm->setContentsMargins(0, 0, 0, 0);
    m_trackZoomSlider = new WheelSafeSlider(Qt::Horizontal, m_sidebar.data());
    // changeTimelineZoom reads these limits from the slider, so the wheel zoom follows any change
    // made here.
    m_trackZoomSlider->setRange(1, 20);
    m_trackZoomSlider->setValue(1);
    zoomForm->addRow(tr("Spur-Zoom"), m_trackZoomSlider);
    alignSettingsForm(zoomForm);
    zoom->addLayout(zoomForm);

    auto* help = new QLabel(tr("S: teilen · Abschnitt zum Verschieben ziehen\nZum Springen in die Zeitskala klicken"),
                            m_propertiesPage);
    help->setObjectName(QStringLiteral("videoSidebarHelp"));
    help->setWordWrap(true);
    help->setProperty("role", QStringLiteral("muted"));
    pageLayout->addWidget(help);

    m_toolsPanel = new VideoToolsPanel(m_timeline, m_sidebar.data());
    contentsLayout->addWidget(m_toolsPanel);

    auto* exportRow = new QHBoxLayout;
    m_exportProgress = new QProgressBar(contents);
    m_exportProgress->setObjectName(QStringLiteral("videoExportProgress"));
    m_exportProgress->setRange(0, 100);
    // Progress bar and cancel button start hidden and take no room in the row until they are
    // shown.
    m_exportProgress->hide();
    m_cancelExportButton = new QPushButton(tr("Export abbrechen"), contents);
    m_cancelExportButton->setObjectName(QStringLiteral("videoCancelExport"));
    m_cancelExportButton->hide();
    exportRow->addWidget(m_exportProgress);
    exportRow->addWidget(m_cancelExportButton);
    contentsLayout->addLayout(exportRow);
    // Takes up the spare height, so that the sections stay at the top in a tall window.
    contentsLayout->addStretch(1);

    m_dock = new QDockWidget(tr("Videoeigenschaften"), this);
    // Without features the dock cannot be closed, moved or floated, so the sidebar keeps its
    // place.
    m_dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_dock->setWidget(m_sidebar);
    addDockWidget(Qt::RightDockWidgetArea, m_dock);
    setCentralWidget(m_workspace);

    // editingFinished comes on Enter or when the field loses focus, so a half-typed number is not
    // committed. Either clip field commits both ends.
    connect(m_clipInField, &QDoubleSpinBox::editingFinished, this, [this] { commitClipFields(); });
    connect(m_clipOutField, &QDoubleSpinBox::editingFinished, this, [this] { commitClipFields(); });
    for (QDoubleSpinBox* field : {m_overlayInField, m_overlayOutField, m_overlayFadeInField, m_overlayFadeOutField})
        connect(field, &QDoubleSpinBox::editingFinished, this, [this] { commitOverlayFields(); });
}

// Trims the selected segment to the two clip fields and then reads the stored segment back, so the
// fields show what the timeline holds even if it did not take the typed values as they were.
void VideoEditor::commitClipFields()
{
    if (m_fieldsRefreshing || m_loading || m_exportDialogOpen || exportRunning())
        return;
    // The earlier value is kept and put back at the end instead of plain false, so a nested commit
    // cannot clear the flag of the outer one.
    const bool running = std::exchange(m_clipCommitRunning, true);
    pause();
    const qint64 outMs = milliseconds(m_clipOutField->value());
    const qint64 inMs = milliseconds(m_clipInField->value());
    m_timeline.trim(m_mainFilmstrip->selectedSegment(), inMs, outMs);
    updateClipFields();
    m_clipCommitRunning = running;
}

// Applies all four time fields to the selected overlay in one update. If the overlay is no longer
// in the timeline, nothing happens.
void VideoEditor::commitOverlayFields()
{
    if (m_fieldsRefreshing || m_selectedOverlayId.isEmpty() || m_loading || m_exportDialogOpen || exportRunning())
        return;
    for (const VideoOverlay& overlay : m_timeline.overlays) {
        if (overlay.annotation.id != m_selectedOverlayId)
            continue;
        // The fields are written to a copy, so the timeline's own overlay changes only through
        // updateOverlay. When that refuses the values, the fields go back to the stored ones.
        VideoOverlay copy = overlay;
        copy.inMs = milliseconds(m_overlayInField->value());
        copy.outMs = milliseconds(m_overlayOutField->value());
        copy.fadeInMs = milliseconds(m_overlayFadeInField->value());
        copy.fadeOutMs = milliseconds(m_overlayFadeOutField->value());
        if (!m_timeline.updateOverlay(m_selectedOverlayId, copy))
            refreshOverlayFields();
        // Leaves at once, because updateOverlay may have changed the list this loop runs over.
        return;
    }
}

// Sets the gain of the clip selected last, and only if it lies on an audio track. The percent
// value becomes a factor: 150 gives 1.5.
void VideoEditor::setClipGain(double percent)
{
    if (m_fieldsRefreshing || m_hostBusy || m_loading || m_exportDialogOpen || exportRunning())
        return;
    const double gain = percent / 100.0;
    // The box already limits its input; this also turns away NaN, infinity and out-of-range values
    // from other callers.
    if (!std::isfinite(gain) || gain < 0.0 || gain > 4.0)
        return;
    const QString current = m_selectedClipIds.isEmpty() ? QString() : m_selectedClipIds.last();
    if (current.isEmpty())
        return;
    // The clip is changed in this local list, and commitMedia then gets the whole list as one
    // named change.
    QList<MediaTrack> tracks = m_timeline.mediaTracks();
    for (MediaTrack& track : tracks) {
        if (track.kind != MediaTrackKind::Audio)
            continue;
        for (MediaClip& clip : track.clips) {
            if (clip.id != current)
                continue;
            // An unchanged gain ends here, so it adds no entry through commitMedia. Exact
            // comparison works because the same percent gives the same quotient each time.
            if (clip.gain == gain)
                return;
            clip.gain = gain;
            m_timeline.commitMedia(tracks, tr("Clip-Lautstärke ändern"));
            return;
        }
    }
}

// Loads the selected segment into the clip fields and limits them to the free space between its
// neighbours. Without a valid selection the fields stay as they are.
void VideoEditor::updateClipFields()
{
    const int i = m_mainFilmstrip->selectedSegment();
    if (i < 0 || i >= m_timeline.segments.size())
        return;
    const bool refreshing = std::exchange(m_fieldsRefreshing, true);
    // One frame in seconds, used as the arrow step and as the shortest length the ranges leave:
    // 0.04 at 25 fps.
    const double step = 1.0 / m_mediaInfo.fps;
    const VideoSegment& segment = m_timeline.segments.at(i);
    // The first segment may start at 0 and the last may run to the end of the recording; the
    // others stop at their neighbours.
    const double lower = i > 0 ? m_timeline.segments.at(i - 1).endMs / 1000.0 : 0.0;
    const double upper = i + 1 < m_timeline.segments.size() ? m_timeline.segments.at(i + 1).startMs / 1000.0
                                                          : m_playback->playbackInfo().durationMs / 1000.0;
    // Example at 25 fps: a segment from 2 to 5 s, with neighbours ending at 1.5 s and starting at
    // 6 s, lets the start run from 1.5 to 4.96 and the end from 2.04 to 6. The max and min keep a
    // range from turning inside out when the segment is shorter than a frame.
    m_clipInField->setRange(lower, std::max(segment.endMs / 1000.0 - step, lower));
    m_clipOutField->setRange(std::min(segment.startMs / 1000.0 + step, upper), upper);
    m_clipInField->setSingleStep(step);
    m_clipOutField->setSingleStep(step);
    // Values follow the ranges, because a spin box clamps setValue to the range in force, which
    // may still be that of another segment.
    m_clipInField->setValue(segment.startMs / 1000.0);
    m_clipOutField->setValue(segment.endMs / 1000.0);
    m_fieldsRefreshing = refreshing;
}

} // namespace glimmora
