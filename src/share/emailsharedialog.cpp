/*
 * Drives the dialog that turns a finished capture into a mail attachment. Its three actions share
 * one path: prepare() checks the name and renders the content once, continueWith() then either
 * saves the file to a chosen place or has compose() keep a copy, after which retained() opens a
 * draft, hands over to the composer or leaves the attaching to the user. File work runs on the
 * thread pool and comes back through future watchers to the dialog's thread. m_busy admits one
 * action at a time, and m_generation lets a late result from an abandoned job be told apart and
 * dropped.
 */
#include "share/emailsharedialog.h"

#include "app/filehash.h"
#include "share/emailattachmentstore.h"
#include "share/emailsharedialog_p.h"
#include "share/sharedialogsupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <utility>

namespace glimmora {

namespace {

constexpr qint64 copyChunk = 1048576;
// 20 MiB (20 * 1048576); a file of exactly this size already gets the hint.
constexpr qint64 largeAttachment = 20971520;

std::function<void()>& saveChunkHook()
{
    // Function-local so that the setter and copyToTarget() reach the same object. It has no lock
    // and is read on a worker thread, so set it while no save is running.
    static std::function<void()> hook;
    return hook;
}

using Retained = std::pair<QString, QString>; // path, error

// The stored copy when it still has the requested name and the rendered
// contents, else a new copy in the attachment store.
Retained retainAttachment(const QString& prepared, const QString& name, const QString& previous)
{
    const QFileInfo earlier(previous);
    // Asking again for the same name reuses the copy instead of filling the store. A changed name,
    // a symbolic link or differing contents lead to a new entry.
    if (!previous.isEmpty() && earlier.isFile() && !earlier.isSymLink() && earlier.fileName() == name) {
        const QByteArray stored = fileSha256(previous);
        if (!stored.isEmpty() && stored == fileSha256(prepared))
            return {previous, {}};
    }
    QString error;
    const QString path = retainEmailAttachment(prepared, name, &error, QString(), QDateTime::currentDateTimeUtc());
    return {path, error};
}

// Copies the rendered file to the chosen target through an atomic save, so
// a cancelled or failed copy leaves nothing there.
QString copyToTarget(const QString& source, const QString& target, const std::shared_ptr<std::atomic<bool>>& cancel)
{
    const QString failed = EmailShareDialog::tr("Die Datei konnte nicht gespeichert werden.");
    const QString cancelled = EmailShareDialog::tr("Vorbereitung abgebrochen.");
    QFile input(source);
    QSaveFile output(target);
    if (!input.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly))
        return failed;
    while (!input.atEnd()) {
        // Called before the cancel check, so a hook that triggers a cancel sees it take effect
        // before the next chunk is read.
        if (saveChunkHook())
            saveChunkHook()();
        if (cancel->load()) {
            output.cancelWriting();
            return cancelled;
        }
        const QByteArray chunk = input.read(copyChunk);
        if (chunk.isEmpty() || output.write(chunk) != chunk.size())
            return failed;
    }
    // Catches a cancel during the last chunk, and one for an empty source, where the loop body
    // never runs. After commit() the target is replaced and a cancel comes too late.
    if (cancel->load()) {
        output.cancelWriting();
        return cancelled;
    }
    return output.commit() ? QString() : failed;
}

} // namespace

QString detail::emailAttachmentSizeText(qint64 bytes)
{
    QString text = EmailShareDialog::tr("Dateigröße: %1")
                       .arg(QLocale().formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat));
    if (bytes >= largeAttachment)
        text += EmailShareDialog::tr(" – Für große Dateien empfehlen wir einen Cloud-Link. Das Anhanglimit hängt vom "
                                     "E-Mail-Anbieter ab.");
    return text;
}

void detail::setEmailSaveChunkHookForTesting(std::function<void()> hook)
{
    saveChunkHook() = std::move(hook);
}

QUrl emailDraftUrl(const QString& subject, const QString& body)
{
    QString line = subject;
    // A subject is a single header line, so each line break character becomes a space: CR LF turns
    // into two.
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Both parts are encoded before joining, so that & or = in a text cannot start a new field: "A
    // & B" becomes A%20%26%20B. fromEncoded() then takes the result as it is, without encoding it
    // twice.
    const QByteArray encoded = "mailto:?subject=" + line.toUtf8().toPercentEncoding() + "&body="
                               + body.toUtf8().toPercentEncoding();
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

EmailShareDialog::EmailShareDialog(ShareContent sharedContent, QWidget* parent, EmailComposer* mailComposer)
    : QDialog(parent)
    , m_content(std::move(sharedContent))
    , m_exportJob(this)
    , m_composer(mailComposer)
{
    setUpShareDialog(this, QStringLiteral("emailShareDialog"), tr("Als E-Mail-Anhang teilen"), QSize(560, 340));
    buildWidgets();

    connect(m_closeButton, &QPushButton::clicked, this, &EmailShareDialog::reject);
    connect(m_composeButton, &QPushButton::clicked, this, [this] { prepare(NextAction::Compose); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { prepare(NextAction::Save); });
    connect(m_draftButton, &QPushButton::clicked, this, [this] { prepare(NextAction::Draft); });
    connect(m_folderButton, &QPushButton::clicked, this, [this] {
        if (!m_attachmentPath.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_attachmentPath).absolutePath()));
    });

    connect(&m_exportJob, &ShareExportJob::completed, this, &EmailShareDialog::prepared);
    // m_preparedPath stays empty after a failure, so the next click renders again.
    connect(&m_exportJob, &ShareExportJob::failed, this, [this](const QString& message) {
        setBusy(false);
        m_status->setText(message);
    });
    connect(&m_exportJob, &ShareExportJob::cancelled, this, [this] {
        setBusy(false);
        m_status->setText(tr("Vorbereitung abgebrochen."));
    });
    showExportProgress(m_exportJob, m_progressBar, this);
    if (m_composer) {
        connect(m_composer, &EmailComposer::completed, this, &EmailShareDialog::finish);
        connect(m_composer, &EmailComposer::capabilitiesChanged, this, &EmailShareDialog::updateDeliveryMode);
    }
    // Picks up a mode that was already set before the signal was connected.
    updateDeliveryMode();
}

EmailShareDialog::~EmailShareDialog()
{
    // The worker shares ownership of the flag, so it can read it after the dialog is gone and stop
    // at its next chunk.
    if (m_cancelFlag)
        m_cancelFlag->store(true);
    // Disconnected before cancelling, so that a cancelled signal cannot run a handler that touches
    // widgets of a dialog being destroyed.
    disconnect(&m_exportJob, nullptr, this, nullptr);
    m_exportJob.cancel();
    // Cancels only this dialog's own hand-off; the composer may be serving another one.
    if (m_composing && m_composer) {
        disconnect(m_composer, nullptr, this, nullptr);
        m_composer->cancel();
    }
}

void EmailShareDialog::buildWidgets()
{
    QVBoxLayout* layout = addShareColumn(this);

    addWrappedLabel(layout, this,
                    m_content.isVideo() ? tr("Dein fertiges Video wird mit allen Bearbeitungen als MP4 vorbereitet.")
                                        : tr("Dein fertiges Bild wird mit allen sichtbaren Bearbeitungen als PNG "
                                             "vorbereitet."));
    auto* form = new QFormLayout;
    m_fileName = makeShareFileNameEdit(this, m_content.isVideo(), QStringLiteral("emailFileName"));
    form->addRow(tr("Dateiname"), m_fileName);
    layout->addLayout(form);
    m_fileSize = addWrappedLabel(layout, this, QString(), QStringLiteral("emailFileSize"));
    addWrappedLabel(layout, this,
                    tr("Empfänger und Nachricht ergänzt du im E-Mail-Programm. Gesendet wird erst dort. Prüfe vor "
                       "dem Senden, ob der Anhang übernommen wurde."));
    m_progressBar = addHiddenProgressBar(layout, this);
    m_status = addStatusLabel(layout, this, QStringLiteral("emailStatus"));
    m_status->setText(tr("Für Webmail kannst du die Datei speichern und anschließend selbst anhängen."));

    m_attachmentField = new QLineEdit(this);
    m_attachmentField->setObjectName(QStringLiteral("emailAttachmentPath"));
    m_attachmentField->setReadOnly(true);
    m_attachmentField->hide();
    layout->addWidget(m_attachmentField);

    m_dragButton = makeButton(this, tr("Datei in die E-Mail ziehen"), QStringLiteral("emailDragAttachment"));
    m_dragButton->setToolTip(tr("Gedrückt halten und in den geöffneten Gmail- oder Webmail-Entwurf ziehen."));
    m_dragButton->hide();
    // QPushButton starts no drag of its own; eventFilter() turns press and move events into one.
    m_dragButton->installEventFilter(this);
    m_folderButton = makeButton(this, tr("Ordner öffnen"), QStringLiteral("emailOpenFolder"));
    m_folderButton->hide();
    addButtonRow(layout, {m_dragButton, m_folderButton}, true);

    m_saveButton = makeButton(this, tr("Datei speichern …"), QStringLiteral("emailSaveFile"));
    m_draftButton = makeButton(this, tr("E-Mail ohne Anhang öffnen"), QStringLiteral("emailOpenDraft"));
    addButtonRow(layout, {m_saveButton, m_draftButton}, true);

    m_closeButton = makeButton(this, tr("Schließen"), QStringLiteral("emailClose"));
    m_composeButton = makeButton(this, tr("E-Mail mit Anhang öffnen"), QStringLiteral("emailCompose"));
    m_composeButton->setDefault(true);
    addButtonRow(layout, {m_closeButton, m_composeButton}, false);
}

// The close button is left enabled because it serves as the cancel button while busy; reject()
// decides between the two by m_busy.
void EmailShareDialog::setBusy(bool value)
{
    m_busy = value;
    for (QWidget* widget : std::initializer_list<QWidget*>{m_fileName, m_composeButton, m_saveButton, m_draftButton,
                                                           m_dragButton, m_folderButton})
        widget->setEnabled(!m_busy);
    m_progressBar->setVisible(m_busy);
    m_closeButton->setText(m_busy ? tr("Abbrechen") : tr("Schließen"));
}

void EmailShareDialog::updateDeliveryMode()
{
    if (!m_composer || !m_composer->manualAttachmentRequired())
        return;
    m_composeButton->setText(tr("Datei für Webmail vorbereiten"));
    m_draftButton->setText(tr("Webmail-Entwurf öffnen"));
    // Leaves the progress text of a running action in place.
    if (!m_busy)
        m_status->setText(tr("Gmail und anderes Webmail übernehmen Anhänge nicht automatisch. Bereite die Datei vor "
                             "und ziehe sie anschließend in den Entwurf oder wähle sie über die Büroklammer aus."));
}

void EmailShareDialog::prepare(NextAction action)
{
    if (m_busy)
        return;
    const QString extension = shareFileExtension(m_content.isVideo());
    // Checked on each click, also when the file is already rendered, because the name may have
    // been edited since.
    if (!takeShareFileName(m_fileName, m_content.isVideo())) {
        m_status->setText(tr("Bitte einen Dateinamen ohne Pfad mit der Endung %1 eingeben.").arg(extension));
        return;
    }
    m_nextAction = action;
    // The rendered file has a fixed name of its own, so a new name or another action needs no
    // second render.
    if (!m_preparedPath.isEmpty()) {
        continueWith();
        return;
    }
    // Shared ownership lets the worker in compose() keep the directory, and the rendered file in
    // it, until it has finished.
    m_temporaryDirectory = std::make_shared<QTemporaryDir>();
    if (!m_temporaryDirectory->isValid()) {
        m_status->setText(tr("Die Datei zum Teilen konnte nicht vorbereitet werden."));
        return;
    }
    setBusy(true);
    showIndeterminate(m_progressBar);
    m_status->setText(tr("Die fertige Aufnahme wird vorbereitet …"));
    // A video refused for its inputs has already shown its own reason.
    if (!m_exportJob.start(m_content, m_temporaryDirectory->filePath(QStringLiteral("attachment") + extension),
                           m_temporaryDirectory)
        && !m_exportJob.refusalReported()) {
        setBusy(false);
        m_status->setText(tr("Die Datei zum Teilen konnte nicht vorbereitet werden."));
    }
}

void EmailShareDialog::prepared(const QString& path)
{
    m_preparedPath = path;
    m_fileSize->setText(detail::emailAttachmentSizeText(QFileInfo(path).size()));
    // Cleared before going on: save() first opens a file dialog, and cancelling that must leave
    // the buttons usable. compose() sets it again itself.
    setBusy(false);
    continueWith();
}

void EmailShareDialog::continueWith()
{
    // Compose and Draft both need the stored copy first; retained() separates them.
    if (m_nextAction == NextAction::Save)
        save();
    else
        compose();
}

void EmailShareDialog::compose()
{
    setBusy(true);
    showIndeterminate(m_progressBar);
    m_status->setText(tr("Datei zum Anhängen wird vorbereitet …"));
    // Each job takes a new number. If reject() has counted on in the meantime, say from 3 to 4,
    // the result of job 3 no longer matches and is dropped.
    const quint64 job = ++m_generation;
    auto* watcher = new QFutureWatcher<Retained>(this);
    connect(watcher, &QFutureWatcher<Retained>::finished, this, [this, watcher, job] {
        const Retained result = watcher->result();
        watcher->deleteLater();
        if (m_generation == job)
            retained(result.first, result.second);
    });
    // Everything is captured by value because the worker must not touch the dialog's members. The
    // otherwise unused directory capture keeps the rendered file from being deleted while it is
    // read.
    watcher->setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [prepared = m_preparedPath, name = m_fileName->text(), previous = m_attachmentPath,
         directory = m_temporaryDirectory] { return retainAttachment(prepared, name, previous); }));
}

void EmailShareDialog::retained(const QString& path, const QString& error)
{
    // Remembered also when empty: a failed attempt must not leave an earlier path for drag or
    // folder to use.
    m_attachmentPath = path;
    if (path.isEmpty()) {
        setBusy(false);
        m_status->setText(error);
        return;
    }
    m_attachmentField->setText(QDir::toNativeSeparators(path));
    m_attachmentField->show();
    m_dragButton->setProperty("attachmentUrl", QUrl::fromLocalFile(path));
    m_dragButton->show();
    m_folderButton->show();

    // A draft goes through the system's mailto handler and carries no file, so it needs no
    // composer. The text depends on whether the request was accepted.
    if (m_nextAction == NextAction::Draft) {
        setBusy(false);
        m_status->setText(QDesktopServices::openUrl(emailDraftUrl(tr("Aufnahme aus Glimmora"), QString()))
                              ? tr("E-Mail-Entwurf angefordert. Ziehe die vorbereitete Datei in die Nachricht oder "
                                   "füge sie über die Büroklammer hinzu. Der Anhang wird nicht automatisch übernommen.")
                              : tr("Öffne dein Webmail und ziehe die vorbereitete Datei in den Entwurf oder füge sie "
                                   "über die Büroklammer hinzu."));
        return;
    }
    if (m_composer && m_composer->manualAttachmentRequired()) {
        setBusy(false);
        m_status->setText(tr("Datei vorbereitet. Öffne den Webmail-Entwurf und ziehe die Datei hinein oder füge sie "
                             "über die Büroklammer hinzu. Der Anhang wird nicht automatisch übernommen."));
        return;
    }
    if (!m_composer) {
        setBusy(false);
        m_status->setText(tr("Anhänge können hier nicht direkt übergeben werden. Ziehe die vorbereitete Datei in den "
                             "Entwurf oder speichere sie zum manuellen Anhängen."));
        return;
    }
    // Set before the call, so that an answer arriving during compose() is accepted by finish(). If
    // the composer declines, the flag is taken back; otherwise the dialog stays busy until the
    // answer comes.
    m_composing = true;
    if (!m_composer->compose(m_attachmentPath, tr("Aufnahme aus Glimmora"), QString())) {
        m_composing = false;
        setBusy(false);
        m_status->setText(tr("Es läuft bereits eine E-Mail-Übergabe. Bitte später erneut versuchen."));
    }
}

void EmailShareDialog::finish(const EmailComposeResult& result)
{
    // The composer serves the whole program: only the answer to this
    // dialog's own hand-off counts.
    if (!m_composing)
        return;
    m_composing = false;
    setBusy(false);
    switch (result.status) {
    case EmailComposeStatus::HandedOver:
        m_status->setText(tr("E-Mail-Entwurf angefordert. Bitte den Anhang im E-Mail-Programm prüfen. Die lokale "
                             "Anhangkopie bleibt nach dem Schließen erhalten und wird frühestens nach sieben Tagen "
                             "bei weiterer Nutzung bereinigt."));
        break;
    case EmailComposeStatus::Cancelled:
        m_status->setText(tr("E-Mail-Übergabe abgebrochen."));
        break;
    default:
        m_status->setText(result.message.isEmpty()
                              ? tr("Bitte die Datei speichern und im E-Mail-Programm oder Webmail selbst anhängen.")
                              : result.message);
        break;
    }
}

void EmailShareDialog::save()
{
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                              .filePath(m_fileName->text());
    const QString target = QFileDialog::getSaveFileName(
        this, tr("Anhang speichern"), start, m_content.isVideo() ? tr("MP4-Video (*.mp4)") : tr("PNG-Bild (*.png)"));
    if (target.isEmpty())
        return;
    setBusy(true);
    showIndeterminate(m_progressBar);
    m_status->setText(tr("Die fertige Aufnahme wird vorbereitet …"));
    // A fresh flag for each save: setting an earlier one to cancel its worker cannot stop this
    // one.
    m_cancelFlag = std::make_shared<std::atomic<bool>>(false);
    const quint64 job = ++m_generation;
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, job, target] {
        const QString error = watcher->result();
        watcher->deleteLater();
        // After a cancel, reject() has already reset the dialog and a newer job may own the flag,
        // so nothing is touched here.
        if (m_generation != job)
            return;
        m_cancelFlag.reset();
        setBusy(false);
        m_status->setText(error.isEmpty() ? tr("Datei gespeichert: %1\nBitte im E-Mail-Programm oder Webmail als "
                                               "Anhang hinzufügen.")
                                                .arg(QDir::toNativeSeparators(target))
                                          : error);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), copyToTarget, m_preparedPath, target,
                                         m_cancelFlag));
}

void EmailShareDialog::reject()
{
    if (!m_busy) {
        QDialog::reject();
        return;
    }
    // With an export or a composer hand-off running, the dialog stays busy until their signal
    // arrives, whose handler clears the state.
    if (m_exportJob.busy()) {
        m_exportJob.cancel();
        return;
    }
    if (m_composing && m_composer) {
        m_composer->cancel();
        return;
    }
    // What remains is normally a running copy. A save stops at its next chunk through the flag; a
    // copy into the store runs to its end unseen. Either way the dialog is usable at once, because
    // counting m_generation on makes the late result stale.
    m_composing = false;
    if (m_cancelFlag)
        m_cancelFlag->store(true);
    ++m_generation;
    setBusy(false);
    m_status->setText(tr("E-Mail-Übergabe abgebrochen."));
}

bool EmailShareDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_dragButton || m_busy || m_attachmentPath.isEmpty())
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            m_dragStart = mouse->position().toPoint();
    } else if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Small jitter stays a click: with a start distance of 10, a move of 6 right and 3 down
        // gives 9 and starts nothing, while 6 and 4 give 10 and start the drag.
        if ((mouse->buttons() & Qt::LeftButton)
            && (mouse->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
            auto* drag = new QDrag(this);
            auto* data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(m_attachmentPath)});
            drag->setMimeData(data);
            // The drag takes the mouse release, so the button would otherwise stay pressed.
            m_dragButton->setDown(false);
            // Blocks until the drop or its cancellation. Offering a copy leaves the stored file
            // where it is.
            drag->exec(Qt::CopyAction);
            drag->deleteLater();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace glimmora

#include "moc_emailsharedialog.cpp"
