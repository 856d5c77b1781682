// The sidebar of the video editor: the properties page with its sections,
// the tools panel below it and the export row, and the commits of the clip
// and overlay time fields.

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

struct SourceBox {
    const char* text;
    const char* key;
};

const SourceBox kSourceBoxes[] = {
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Mauszeiger"), "cursor"},
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Webcam"), "webcam"},
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Systemton"), "systemAudio"},
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Mikrofon"), "microphone"},
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Mausklicks"), "clickHighlight"},
    {QT_TRANSLATE_NOOP("glimmora::VideoEditor", "Tastenkürzel"), "shortcutOverlay"},
};

qint64 milliseconds(double seconds)
{
    return std::llround(seconds * 1000.0);
}

} // namespace

QVBoxLayout* VideoEditor::addSection(const QString& name, const QString& title)
{
    auto* section = new QWidget(propertiesPage);
    section->setObjectName(name);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignTop);
    auto* heading = new QLabel(title, section);
    heading->setObjectName(name + QStringLiteral("Heading"));
    heading->setProperty("role", QStringLiteral("propertyHeading"));
    layout->addWidget(heading);
    propertiesPage->layout()->addWidget(section);
    return layout;
}

QDoubleSpinBox* VideoEditor::makeTimeField(const QString& name)
{
    auto* field = new QDoubleSpinBox(sidebar.data());
    field->setObjectName(name);
    field->setDecimals(3);
    field->setSuffix(tr(" s"));
    field->setMaximumWidth(130);
    return field;
}

void VideoEditor::buildSidebar()
{
    sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("videoSidebar"));
    sidebar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(sidebar);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(sidebar);
    scroll->setObjectName(QStringLiteral("videoSidebarScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("videoSidebarContents"));
    auto* contentsLayout = new QVBoxLayout(contents);
    contentsLayout->setContentsMargins(20, 20, 20, 20);
    contentsLayout->setSpacing(20);
    scroll->setWidget(contents);

    propertiesPage = new QWidget(contents);
    propertiesPage->setObjectName(QStringLiteral("videoPropertiesPage"));
    auto* pageLayout = new QVBoxLayout(propertiesPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(20);
    pageLayout->setAlignment(Qt::AlignTop);
    contentsLayout->addWidget(propertiesPage);

    QVBoxLayout* info = addSection(QStringLiteral("videoInfoControls"), tr("Video"));
    sourceDetailsLabel = new QLabel(tr("Video öffnen oder eine Aufnahme beenden."), propertiesPage);
    sourceDetailsLabel->setObjectName(QStringLiteral("videoSourceDetails"));
    sourceDetailsLabel->setTextFormat(Qt::PlainText);
    sourceDetailsLabel->setWordWrap(true);
    info->addWidget(sourceDetailsLabel);

    QVBoxLayout* sources = addSection(QStringLiteral("videoRecordingSources"), tr("Quellen und Effekte"));
    sourcesGroup = sources->parentWidget();
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    sources->addLayout(grid);
    for (int index = 0; index < int(std::size(kSourceBoxes)); ++index) {
        const QString key = QLatin1String(kSourceBoxes[index].key);
        auto* box = new QCheckBox(tr(kSourceBoxes[index].text), sourcesGroup);
        box->setObjectName(QStringLiteral("videoRecordedSource_") + key);
        grid->addWidget(box, index / 2, index % 2);
        sourceBoxes.insert(key, box);
    }

    QVBoxLayout* clip = addSection(QStringLiteral("videoClipControls"), tr("Clip"));
    clipGroup = clip->parentWidget();
    auto* clipForm = new QFormLayout;
    clipForm->setContentsMargins(0, 0, 0, 0);
    clipForm->setSpacing(5);
    clipInField = makeTimeField(QStringLiteral("videoClipIn"));
    clipOutField = makeTimeField(QStringLiteral("videoClipOut"));
    clipForm->addRow(tr("Clip-Anfang"), clipInField);
    clipForm->addRow(tr("Clip-Ende"), clipOutField);
    alignSettingsForm(clipForm);
    clip->addLayout(clipForm);

    QVBoxLayout* audio = addSection(QStringLiteral("videoAudioClipControls"), tr("Audioabschnitt"));
    audioClipGroup = audio->parentWidget();
    auto* audioForm = new QFormLayout;
    clipGainBox = new QDoubleSpinBox(audioClipGroup);
    clipGainBox->setObjectName(QStringLiteral("videoClipGain"));
    clipGainBox->setDecimals(0);
    clipGainBox->setRange(0, 400);
    clipGainBox->setSuffix(tr(" %"));
    clipGainBox->setKeyboardTracking(false);
    audioForm->addRow(tr("Lautstärke"), clipGainBox);
    alignSettingsForm(audioForm);
    audio->addLayout(audioForm);

    overlayControls = new QWidget(propertiesPage);
    overlayControls->setObjectName(QStringLiteral("videoOverlayControls"));
    auto* overlayLayout = new QVBoxLayout(overlayControls);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    overlayLayout->setSpacing(10);
    overlayLayout->setAlignment(Qt::AlignTop);
    auto* overlayHeading = new QLabel(tr("Einblendung auswählen"), overlayControls);
    overlayHeading->setObjectName(QStringLiteral("videoOverlayHeading"));
    overlayHeading->setProperty("role", QStringLiteral("propertyHeading"));
    overlayHeading->setWordWrap(true);
    overlayLayout->addWidget(overlayHeading);
    auto* overlayForm = new QFormLayout;
    overlayForm->setContentsMargins(0, 0, 0, 0);
    overlayForm->setSpacing(5);
    overlayInField = makeTimeField(QStringLiteral("videoOverlayIn"));
    overlayOutField = makeTimeField(QStringLiteral("videoOverlayOut"));
    overlayFadeInField = makeTimeField(QStringLiteral("videoOverlayFadeIn"));
    overlayFadeOutField = makeTimeField(QStringLiteral("videoOverlayFadeOut"));
    overlayForm->addRow(tr("Beginn"), overlayInField);
    overlayForm->addRow(tr("Ende"), overlayOutField);
    overlayForm->addRow(tr("Einblenden"), overlayFadeInField);
    overlayForm->addRow(tr("Ausblenden"), overlayFadeOutField);
    alignSettingsForm(overlayForm);
    overlayLayout->addLayout(overlayForm);
    pageLayout->addWidget(overlayControls);

    QVBoxLayout* zoom = addSection(QStringLiteral("videoTrackZoomControls"), tr("Zeitstrahl"));
    trackZoomGroup = zoom->parentWidget();
    auto* zoomForm = new QFormLayout;
    zoomForm->setContentsMargins(0, 0, 0, 0);
    trackZoomSlider = new WheelSafeSlider(Qt::Horizontal, sidebar.data());
    trackZoomSlider->setRange(1, 20);
    trackZoomSlider->setValue(1);
    zoomForm->addRow(tr("Spur-Zoom"), trackZoomSlider);
    alignSettingsForm(zoomForm);
    zoom->addLayout(zoomForm);

    auto* help = new QLabel(tr("S: teilen · Abschnitt zum Verschieben ziehen\nZum Springen in die Zeitskala klicken"),
                            propertiesPage);
    help->setObjectName(QStringLiteral("videoSidebarHelp"));
    help->setWordWrap(true);
    help->setProperty("role", QStringLiteral("muted"));
    pageLayout->addWidget(help);

    toolsPanel = new VideoToolsPanel(timeline, sidebar.data());
    contentsLayout->addWidget(toolsPanel);

    auto* exportRow = new QHBoxLayout;
    exportProgress = new QProgressBar(contents);
    exportProgress->setObjectName(QStringLiteral("videoExportProgress"));
    exportProgress->setRange(0, 100);
    exportProgress->hide();
    cancelExportButton = new QPushButton(tr("Export abbrechen"), contents);
    cancelExportButton->setObjectName(QStringLiteral("videoCancelExport"));
    cancelExportButton->hide();
    exportRow->addWidget(exportProgress);
    exportRow->addWidget(cancelExportButton);
    contentsLayout->addLayout(exportRow);
    contentsLayout->addStretch(1);

    dock = new QDockWidget(tr("Videoeigenschaften"), this);
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dock->setWidget(sidebar);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    setCentralWidget(workspace);

    connect(clipInField, &QDoubleSpinBox::editingFinished, this, [this] { commitClipFields(); });
    connect(clipOutField, &QDoubleSpinBox::editingFinished, this, [this] { commitClipFields(); });
    for (QDoubleSpinBox* field : {overlayInField, overlayOutField, overlayFadeInField, overlayFadeOutField})
        connect(field, &QDoubleSpinBox::editingFinished, this, [this] { commitOverlayFields(); });
}

void VideoEditor::commitClipFields()
{
    if (fieldsRefreshing || loading || exportDialogOpen || exportRunning())
        return;
    const bool running = std::exchange(clipCommitRunning, true);
    pause();
    const qint64 outMs = milliseconds(clipOutField->value());
    const qint64 inMs = milliseconds(clipInField->value());
    timeline.trim(mainFilmstrip->selectedSegment(), inMs, outMs);
    updateClipFields();
    clipCommitRunning = running;
}

void VideoEditor::commitOverlayFields()
{
    if (fieldsRefreshing || selectedOverlayId.isEmpty() || loading || exportDialogOpen || exportRunning())
        return;
    for (const VideoOverlay& overlay : timeline.overlays) {
        if (overlay.annotation.id != selectedOverlayId)
            continue;
        VideoOverlay copy = overlay;
        copy.inMs = milliseconds(overlayInField->value());
        copy.outMs = milliseconds(overlayOutField->value());
        copy.fadeInMs = milliseconds(overlayFadeInField->value());
        copy.fadeOutMs = milliseconds(overlayFadeOutField->value());
        if (!timeline.updateOverlay(selectedOverlayId, copy))
            refreshOverlayFields();
        return;
    }
}

void VideoEditor::updateClipFields()
{
    const int i = mainFilmstrip->selectedSegment();
    if (i < 0 || i >= timeline.segments.size())
        return;
    const bool refreshing = std::exchange(fieldsRefreshing, true);
    const double step = 1.0 / mediaInfo.fps;
    const VideoSegment& segment = timeline.segments.at(i);
    const double lower = i > 0 ? timeline.segments.at(i - 1).endMs / 1000.0 : 0.0;
    const double upper = i + 1 < timeline.segments.size() ? timeline.segments.at(i + 1).startMs / 1000.0
                                                          : playbackInfo.durationMs / 1000.0;
    clipInField->setRange(lower, std::max(segment.endMs / 1000.0 - step, lower));
    clipOutField->setRange(std::min(segment.startMs / 1000.0 + step, upper), upper);
    clipInField->setSingleStep(step);
    clipOutField->setSingleStep(step);
    clipInField->setValue(segment.startMs / 1000.0);
    clipOutField->setValue(segment.endMs / 1000.0);
    fieldsRefreshing = refreshing;
}

} // namespace glimmora
