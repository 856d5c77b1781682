#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QAction;
class QWidget;

namespace glimmora {

// Who may still write the clipboard, for the editor window's quick tools
// (measuring, picking a colour, a capture to the clipboard, reading text)
// and the automatic copy that follows the document. They compete for one
// clipboard: every write of the window's own and every change of the
// document advances a generation, and a result that took a while (a
// selection on screen, a recognition, a render) goes to the clipboard only
// when the generation it started under is still the current one. The
// window does each step's work (copying, asking the recognition service,
// rendering); this keeps the state between the steps and decides whether a
// late result still counts. It keeps the command "Text erkennen (OCR)",
// which follows the recognition; the window places it and connects it to
// its own recognition.
class QuickTools
{
public:
    // The command is a child of `window`, as the window's other commands
    // are: it lives as long as its menus and counts as part of it. Without
    // a window it is the quick tools' own.
    explicit QuickTools(QWidget* window = nullptr);
    ~QuickTools();
    QuickTools(const QuickTools&) = delete;
    QuickTools& operator=(const QuickTools&) = delete;

    // "Text erkennen (OCR)", see updateRecognizeText.
    QAction* recognizeTextAction() const { return m_recognizeTextAction; }
    // With `readable` the document can be read now (there is an image and
    // the window takes input): the command is enabled unless a recognition
    // runs, and while one runs it says so.
    void updateRecognizeText(bool readable);

    // What becomes of a recognition's answer.
    enum class Recognition {
        Ignored,  // not the running recognition's: an older or a cancelled request
        Dropped,  // the running one's, but the document, or for a region read
                  // straight from the screen the clipboard, moved on meanwhile
        Document, // the document's own: its text goes to the clipboard
        Region,   // a region read straight from the screen: its text goes to
                  // the clipboard the way of the quick tools
    };

    // What becomes of the automatic copy's finished render.
    enum class AutomaticCopy {
        Dropped, // the current revision is on the clipboard already
        Write,   // nothing moved on while it rendered: it goes to the clipboard
        Again,   // the document or the clipboard moved on: render once more
    };

    // Advances with every write of the clipboard the window makes or learns
    // of while a quick tool waits, and with every change of the document.
    quint64 generation() const { return m_generation; }
    // The generation the last quick-tool capture started under.
    quint64 quickCaptureGeneration() const { return m_quickCaptureGeneration; }
    // The document revision the window last put on the clipboard itself;
    // -1 when no revision counts as copied.
    int copiedRevision() const { return m_copiedRevision; }
    // Whether the clipboard holds document revision `revision` already, so
    // the automatic copy has nothing to add.
    bool isCopied(int revision) const { return m_copiedRevision == revision; }
    // Nobody wrote the clipboard since the last quick-tool capture started:
    // its result may go there without overwriting someone else's.
    bool quickCaptureCurrent() const { return m_generation == m_quickCaptureGeneration; }

    // A recognition runs.
    bool recognising() const { return !m_recognitionId.isEmpty(); }
    // The running recognition's request; empty when none runs.
    QString recognitionId() const { return m_recognitionId; }
    // The running recognition reads a region straight from the screen,
    // rather than the document.
    bool readingRegion() const { return m_readingRegion; }

    // The automatic copy renders.
    bool automaticCopyRendering() const { return m_automaticCopyRendering; }
    // Whether the automatic copy has something to do for `revision`: none
    // renders yet, and that revision is not on the clipboard.
    bool automaticCopyDue(int revision) const { return !m_automaticCopyRendering && !isCopied(revision); }

    // --- Transitions -------------------------------------------------------------

    // The window put a result of its own for document revision `revision`
    // on the clipboard, or claims it for one on its way: whatever was on
    // its way to the clipboard before is stale.
    void clipboardWritten(int revision);
    // The finished image was copied. Whatever was on its way to the
    // clipboard is stale; the copy counts for no revision, so the automatic
    // copy may still write the same picture.
    void imageCopied();
    // The document changed: whatever the clipboard was given for the
    // previous state is outdated, and nothing on its way still counts.
    void documentChanged();
    // A quick-tool capture starts, finding `clipboard` (a fingerprint of
    // what the clipboard holds) there, with document revision `revision`
    // open: its result may go to the clipboard until someone else writes it.
    void quickCaptureStarted(const QString& clipboard, int revision);
    // The clipboard was seen holding `clipboard` (a fingerprint). False when
    // that is what it was last seen holding: a compositor announces the
    // selection again whenever the keyboard focus moves, which is no write.
    bool clipboardSeen(const QString& clipboard);
    // The clipboard changed; `quickCaptureOut` says a quick-tool capture's
    // request is out at the capture service. The result of that capture, or
    // of a region recognition that runs, would overwrite the change: it is
    // stale now.
    void clipboardChanged(bool quickCaptureOut);

    // The document's recognition starts on revision `revision`; it claims
    // the clipboard for its text. Answers the request's id.
    QString recognitionStarted(int revision);
    // A recognition of a region the last quick-tool capture took starts,
    // with document revision `revision` open. Answers the request's id.
    QString regionRecognitionStarted(int revision);
    // The recognition service answered `id`, with document revision
    // `revision` open: the running recognition ends when that is its answer.
    Recognition recognitionFinished(const QString& id, int revision);
    // The running recognition is given up. Answers its request for the
    // service to cancel; empty when none ran.
    QString recognitionCancelled();

    // The automatic copy starts rendering document revision `revision`.
    void automaticCopyStarted(int revision);
    // The automatic copy's render is done, with document revision
    // `revision` open.
    AutomaticCopy automaticCopyFinished(int revision);

private:
    QString newRecognition(int revision);

    std::unique_ptr<QAction> m_ownRecognizeTextAction; // only without a window
    QAction* m_recognizeTextAction = nullptr;
    quint64 m_generation = 0;
    quint64 m_quickCaptureGeneration = 0;
    int m_copiedRevision = -1;
    QString m_clipboardSeen;
    QString m_recognitionId;
    int m_recognitionRevision = -1;
    quint64 m_recognitionGeneration = 0;
    bool m_readingRegion = false;
    bool m_automaticCopyRendering = false;
    int m_automaticCopyRevision = -1;
    quint64 m_automaticCopyGeneration = 0;
};

} // namespace glimmora
