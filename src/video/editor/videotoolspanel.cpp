#include "video/editor/videotoolspanel.h"

#include "video/videotimeline.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace glimmora {

VideoToolsPanel::VideoToolsPanel(VideoTimeline* timeline, QWidget* parent)
    : QWidget(parent)
    , m_timeline(timeline)
{
    setObjectName(QStringLiteral("videoToolsPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("videoToolPages"));
    const QStringList titles{tr("Mauszeiger"), tr("Hintergrund"), tr("Zoom"), tr("Webcam")};
    static const char* const names[] = {"videoCursorPage", "videoBackgroundPage", "videoZoomPage",
                                        "videoWebcamPage"};
    for (int page = 0; page < titles.size(); ++page) {
        auto* widget = new QWidget(m_pages);
        widget->setObjectName(QLatin1String(names[page]));
        auto* pageLayout = new QVBoxLayout(widget);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        auto* heading = new QLabel(titles.at(page), widget);
        heading->setProperty("role", QStringLiteral("propertyHeading"));
        pageLayout->addWidget(heading);
        pageLayout->addStretch(1);
        m_pages->addWidget(widget);
    }
    layout->addWidget(m_pages);
}

void VideoToolsPanel::showPage(int page)
{
    if (page < 0 || page >= m_pages->count() || m_pages->currentIndex() == page)
        return;
    m_pages->setCurrentIndex(page);
    emit sectionChanged(Section(page));
}

void VideoToolsPanel::finishGesture()
{
    if (!m_pending)
        return;
    VideoPresentation pending = *std::exchange(m_pending, std::nullopt);
    m_timeline->setPresentation(std::move(pending), QString());
}

void VideoToolsPanel::setMedia(QSize displaySize)
{
    m_mediaSize = displaySize;
}

void VideoToolsPanel::setWebcamSize(QSize size)
{
    const bool changed = size != m_webcamSize;
    m_webcamSize = size;
    if (changed)
        emit webcamSelectionChanged();
}

void VideoToolsPanel::setPosition(qint64 timelineMs)
{
    m_position = timelineMs;
}

void VideoToolsPanel::setInputLocked(bool locked)
{
    if (locked)
        finishGesture();
    m_locked = locked;
    m_pages->setEnabled(!locked);
}

void VideoToolsPanel::selectZoom(const QString& id)
{
    if (m_selectedZoom == id)
        return;
    m_selectedZoom = id;
    emit zoomSelectionChanged(id);
}

BackgroundStyle VideoToolsPanel::beginBackgroundMovement()
{
    return m_pending ? m_pending->background : m_timeline->presentation.background;
}

void VideoToolsPanel::previewBackgroundMovement(const BackgroundStyle& style, bool finished)
{
    VideoPresentation next = m_pending.value_or(m_timeline->presentation);
    next.background = style;
    m_pending = std::move(next);
    emit previewChanged();
    if (finished)
        finishGesture();
}

void VideoToolsPanel::cancelBackgroundMovement()
{
    if (m_pending) {
        m_pending.reset();
        emit previewChanged();
    }
}

void VideoToolsPanel::previewWebcamRect(const QRectF& rectangle, bool finished)
{
    Q_UNUSED(rectangle)
    if (finished)
        finishGesture();
}

void VideoToolsPanel::cancelWebcamPreview()
{
    cancelBackgroundMovement();
}

} // namespace glimmora
