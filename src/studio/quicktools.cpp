/*
 * Decides whether a slow result may still reach the clipboard by comparing counters, not by
 * stopping the work. Each start stores the generation or document revision it began under, and the
 * matching finish, or quickCaptureCurrent(), compares that with the present one. The transitions
 * do not refresh the command, so updateRecognizeText() has to be called after a recognition starts
 * or ends.
 */
#include "studio/quicktools.h"

#include "studio/mainwindow.h"

#include <QAction>
#include <QUuid>

#include <utility>

namespace glimmora {

QuickTools::QuickTools(QWidget* window)
{
    m_recognizeTextAction = new QAction(MainWindow::tr("Text erkennen (OCR)"), window);
    m_recognizeTextAction->setObjectName(QStringLiteral("recognizeTextAction"));
    // A parent window deletes the action itself; owning it here as well could delete it twice.
    if (!window)
        m_ownRecognizeTextAction.reset(m_recognizeTextAction);
}

QuickTools::~QuickTools() = default;

void QuickTools::updateRecognizeText(bool readable)
{
    const bool running = recognising();
    m_recognizeTextAction->setEnabled(readable && !running);
    m_recognizeTextAction->setText(running ? MainWindow::tr("Texterkennung läuft …")
                                           : MainWindow::tr("Text erkennen (OCR)"));
    m_recognizeTextAction->setProperty(
        "toolHelp",
        MainWindow::tr("Text oder QR-Codes im aktuellen Bild erkennen und in die Zwischenablage kopieren."));
}

void QuickTools::clipboardWritten(int revision)
{
    ++m_generation;
    m_copiedRevision = revision;
}

void QuickTools::imageCopied()
{
    ++m_generation;
    m_copiedRevision = -1;
}

void QuickTools::documentChanged()
{
    ++m_generation;
    m_copiedRevision = -1;
}

void QuickTools::quickCaptureStarted(const QString& clipboard, int revision)
{
    m_clipboardSeen = clipboard;
    // Advancing comes before the snapshot: from generation 4 the capture is stored under 5, so
    // earlier work is stale. The other order would make the capture itself stale at once.
    clipboardWritten(revision);
    m_quickCaptureGeneration = m_generation;
}

bool QuickTools::clipboardSeen(const QString& clipboard)
{
    if (clipboard == m_clipboardSeen)
        return false;
    m_clipboardSeen = clipboard;
    return true;
}

void QuickTools::clipboardChanged(bool quickCaptureOut)
{
    // m_copiedRevision stays, so a foreign copy does not make the automatic copy due again for the
    // same revision.
    if (m_readingRegion || quickCaptureOut)
        ++m_generation;
}

QString QuickTools::newRecognition(int revision)
{
    m_recognitionRevision = revision;
    m_recognitionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return m_recognitionId;
}

QString QuickTools::recognitionStarted(int revision)
{
    clipboardWritten(revision);
    m_readingRegion = false;
    return newRecognition(revision);
}

QString QuickTools::regionRecognitionStarted(int revision)
{
    m_readingRegion = true;
    // Claims nothing, unlike a document recognition; clipboardChanged() can outdate this snapshot
    // while m_readingRegion is set.
    m_recognitionGeneration = m_generation;
    return newRecognition(revision);
}

QuickTools::Recognition QuickTools::recognitionFinished(const QString& id, int revision)
{
    // The first test keeps an empty id from matching when no recognition runs.
    if (m_recognitionId.isEmpty() || m_recognitionId != id)
        return Recognition::Ignored;
    m_recognitionId.clear();
    const bool region = std::exchange(m_readingRegion, false);
    // A region read straight from the screen is the quick tool's own: once
    // the clipboard changed after it was taken, its text would overwrite
    // someone else's.
    const bool overtaken = region && m_recognitionGeneration != m_generation;
    if (revision != m_recognitionRevision || overtaken)
        return Recognition::Dropped;
    return region ? Recognition::Region : Recognition::Document;
}

QString QuickTools::recognitionCancelled()
{
    m_readingRegion = false;
    return std::exchange(m_recognitionId, QString());
}

void QuickTools::automaticCopyStarted(int revision)
{
    m_automaticCopyRendering = true;
    m_automaticCopyRevision = revision;
    m_automaticCopyGeneration = m_generation;
}

QuickTools::AutomaticCopy QuickTools::automaticCopyFinished(int revision)
{
    m_automaticCopyRendering = false;
    // If revision 7 started under generation 12, a document change makes it 13 and finishing at
    // revision 8 gives Again; had clipboardWritten(8) followed, it would be Dropped.
    if (isCopied(revision))
        return AutomaticCopy::Dropped;
    if (revision == m_automaticCopyRevision && m_automaticCopyGeneration == m_generation)
        return AutomaticCopy::Write;
    return AutomaticCopy::Again;
}

} // namespace glimmora
