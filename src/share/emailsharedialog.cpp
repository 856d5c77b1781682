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
constexpr qint64 largeAttachment = 20971520;

std::function<void()>& saveChunkHook()
{
    static std::function<void()> hook;
    return hook;
}

using Retained = std::pair<QString, QString>; // path, error

// The stored copy when it still has the requested name and the rendered
// contents, else a new copy in the attachment store.
Retained retainAttachment(const QString& prepared, const QString& name, const QString& previous)
{
    const QFileInfo earlier(previous);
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
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray encoded = "mailto:?subject=" + line.toUtf8().toPercentEncoding() + "&body="
                               + body.toUtf8().toPercentEncoding();
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

EmailShareDialog::EmailShareDialog(ShareContent sharedContent, QWidget* parent, EmailComposer* mailComposer)
    : QDialog(parent)
    , content(std::move(sharedContent))
    , exportJob(this)
    , composer(mailComposer)
{
    setUpShareDialog(this, QStringLiteral("emailShareDialog"), tr("Als E-Mail-Anhang teilen"), QSize(560, 340));
    buildWidgets();

    connect(closeButton, &QPushButton::clicked, this, &EmailShareDialog::reject);
    connect(composeButton, &QPushButton::clicked, this, [this] { prepare(NextAction::Compose); });
    connect(saveButton, &QPushButton::clicked, this, [this] { prepare(NextAction::Save); });
    connect(draftButton, &QPushButton::clicked, this, [this] { prepare(NextAction::Draft); });
    connect(folderButton, &QPushButton::clicked, this, [this] {
        if (!attachmentPath.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(attachmentPath).absolutePath()));
    });

    connect(&exportJob, &ShareExportJob::completed, this, &EmailShareDialog::prepared);
    connect(&exportJob, &ShareExportJob::failed, this, [this](const QString& message) {
        setBusy(false);
        status->setText(message);
    });
    connect(&exportJob, &ShareExportJob::cancelled, this, [this] {
        setBusy(false);
        status->setText(tr("Vorbereitung abgebrochen."));
    });
    showExportProgress(exportJob, progressBar, this);
    if (composer) {
        connect(composer, &EmailComposer::completed, this, &EmailShareDialog::finish);
        connect(composer, &EmailComposer::capabilitiesChanged, this, &EmailShareDialog::updateDeliveryMode);
    }
    updateDeliveryMode();
}

EmailShareDialog::~EmailShareDialog()
{
    if (cancelFlag)
        cancelFlag->store(true);
    disconnect(&exportJob, nullptr, this, nullptr);
    exportJob.cancel();
    if (composing && composer) {
        disconnect(composer, nullptr, this, nullptr);
        composer->cancel();
    }
}

void EmailShareDialog::buildWidgets()
{
    QVBoxLayout* layout = addShareColumn(this);

    addWrappedLabel(layout, this,
                    content.isVideo() ? tr("Dein fertiges Video wird mit allen Bearbeitungen als MP4 vorbereitet.")
                                      : tr("Dein fertiges Bild wird mit allen sichtbaren Bearbeitungen als PNG "
                                           "vorbereitet."));
    auto* form = new QFormLayout;
    fileName = makeShareFileNameEdit(this, content.isVideo(), QStringLiteral("emailFileName"));
    form->addRow(tr("Dateiname"), fileName);
    layout->addLayout(form);
    fileSize = addWrappedLabel(layout, this, QString(), QStringLiteral("emailFileSize"));
    addWrappedLabel(layout, this,
                    tr("Empfänger und Nachricht ergänzt du im E-Mail-Programm. Gesendet wird erst dort. Prüfe vor "
                       "dem Senden, ob der Anhang übernommen wurde."));
    progressBar = addHiddenProgressBar(layout, this);
    status = addStatusLabel(layout, this, QStringLiteral("emailStatus"));
    status->setText(tr("Für Webmail kannst du die Datei speichern und anschließend selbst anhängen."));

    attachmentField = new QLineEdit(this);
    attachmentField->setObjectName(QStringLiteral("emailAttachmentPath"));
    attachmentField->setReadOnly(true);
    attachmentField->hide();
    layout->addWidget(attachmentField);

    dragButton = makeButton(this, tr("Datei in die E-Mail ziehen"), QStringLiteral("emailDragAttachment"));
    dragButton->setToolTip(tr("Gedrückt halten und in den geöffneten Gmail- oder Webmail-Entwurf ziehen."));
    dragButton->hide();
    dragButton->installEventFilter(this);
    folderButton = makeButton(this, tr("Ordner öffnen"), QStringLiteral("emailOpenFolder"));
    folderButton->hide();
    addButtonRow(layout, {dragButton, folderButton}, true);

    saveButton = makeButton(this, tr("Datei speichern …"), QStringLiteral("emailSaveFile"));
    draftButton = makeButton(this, tr("E-Mail ohne Anhang öffnen"), QStringLiteral("emailOpenDraft"));
    addButtonRow(layout, {saveButton, draftButton}, true);

    closeButton = makeButton(this, tr("Schließen"), QStringLiteral("emailClose"));
    composeButton = makeButton(this, tr("E-Mail mit Anhang öffnen"), QStringLiteral("emailCompose"));
    composeButton->setDefault(true);
    addButtonRow(layout, {closeButton, composeButton}, false);
}

void EmailShareDialog::setBusy(bool value)
{
    busy = value;
    for (QWidget* widget : std::initializer_list<QWidget*>{fileName, composeButton, saveButton, draftButton,
                                                           dragButton, folderButton})
        widget->setEnabled(!busy);
    progressBar->setVisible(busy);
    closeButton->setText(busy ? tr("Abbrechen") : tr("Schließen"));
}

void EmailShareDialog::updateDeliveryMode()
{
    if (!composer || !composer->manualAttachmentRequired())
        return;
    composeButton->setText(tr("Datei für Webmail vorbereiten"));
    draftButton->setText(tr("Webmail-Entwurf öffnen"));
    if (!busy)
        status->setText(tr("Gmail und anderes Webmail übernehmen Anhänge nicht automatisch. Bereite die Datei vor "
                           "und ziehe sie anschließend in den Entwurf oder wähle sie über die Büroklammer aus."));
}

void EmailShareDialog::prepare(NextAction action)
{
    if (busy)
        return;
    const QString extension = shareFileExtension(content.isVideo());
    if (!takeShareFileName(fileName, content.isVideo())) {
        status->setText(tr("Bitte einen Dateinamen ohne Pfad mit der Endung %1 eingeben.").arg(extension));
        return;
    }
    nextAction = action;
    if (!preparedPath.isEmpty()) {
        continueWith();
        return;
    }
    temporaryDirectory = std::make_shared<QTemporaryDir>();
    if (!temporaryDirectory->isValid()) {
        status->setText(tr("Die Datei zum Teilen konnte nicht vorbereitet werden."));
        return;
    }
    setBusy(true);
    showIndeterminate(progressBar);
    status->setText(tr("Die fertige Aufnahme wird vorbereitet …"));
    // A video refused for its inputs has already shown its own reason.
    if (!exportJob.start(content, temporaryDirectory->filePath(QStringLiteral("attachment") + extension),
                         temporaryDirectory)
        && !exportJob.refusalReported()) {
        setBusy(false);
        status->setText(tr("Die Datei zum Teilen konnte nicht vorbereitet werden."));
    }
}

void EmailShareDialog::prepared(const QString& path)
{
    preparedPath = path;
    fileSize->setText(detail::emailAttachmentSizeText(QFileInfo(path).size()));
    setBusy(false);
    continueWith();
}

void EmailShareDialog::continueWith()
{
    if (nextAction == NextAction::Save)
        save();
    else
        compose();
}

void EmailShareDialog::compose()
{
    setBusy(true);
    showIndeterminate(progressBar);
    status->setText(tr("Datei zum Anhängen wird vorbereitet …"));
    const quint64 job = ++generation;
    auto* watcher = new QFutureWatcher<Retained>(this);
    connect(watcher, &QFutureWatcher<Retained>::finished, this, [this, watcher, job] {
        const Retained result = watcher->result();
        watcher->deleteLater();
        if (generation == job)
            retained(result.first, result.second);
    });
    watcher->setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(),
        [prepared = preparedPath, name = fileName->text(), previous = attachmentPath,
         directory = temporaryDirectory] { return retainAttachment(prepared, name, previous); }));
}

void EmailShareDialog::retained(const QString& path, const QString& error)
{
    attachmentPath = path;
    if (path.isEmpty()) {
        setBusy(false);
        status->setText(error);
        return;
    }
    attachmentField->setText(QDir::toNativeSeparators(path));
    attachmentField->show();
    dragButton->setProperty("attachmentUrl", QUrl::fromLocalFile(path));
    dragButton->show();
    folderButton->show();

    if (nextAction == NextAction::Draft) {
        setBusy(false);
        status->setText(QDesktopServices::openUrl(emailDraftUrl(tr("Aufnahme aus Glimmora"), QString()))
                            ? tr("E-Mail-Entwurf angefordert. Ziehe die vorbereitete Datei in die Nachricht oder "
                                 "füge sie über die Büroklammer hinzu. Der Anhang wird nicht automatisch übernommen.")
                            : tr("Öffne dein Webmail und ziehe die vorbereitete Datei in den Entwurf oder füge sie "
                                 "über die Büroklammer hinzu."));
        return;
    }
    if (composer && composer->manualAttachmentRequired()) {
        setBusy(false);
        status->setText(tr("Datei vorbereitet. Öffne den Webmail-Entwurf und ziehe die Datei hinein oder füge sie "
                           "über die Büroklammer hinzu. Der Anhang wird nicht automatisch übernommen."));
        return;
    }
    if (!composer) {
        setBusy(false);
        status->setText(tr("Anhänge können hier nicht direkt übergeben werden. Ziehe die vorbereitete Datei in den "
                           "Entwurf oder speichere sie zum manuellen Anhängen."));
        return;
    }
    composing = true;
    if (!composer->compose(attachmentPath, tr("Aufnahme aus Glimmora"), QString())) {
        composing = false;
        setBusy(false);
        status->setText(tr("Es läuft bereits eine E-Mail-Übergabe. Bitte später erneut versuchen."));
    }
}

void EmailShareDialog::finish(const EmailComposeResult& result)
{
    // The composer serves the whole program: only the answer to this
    // dialog's own hand-off counts.
    if (!composing)
        return;
    composing = false;
    setBusy(false);
    switch (result.status) {
    case EmailComposeStatus::HandedOver:
        status->setText(tr("E-Mail-Entwurf angefordert. Bitte den Anhang im E-Mail-Programm prüfen. Die lokale "
                           "Anhangkopie bleibt nach dem Schließen erhalten und wird frühestens nach sieben Tagen "
                           "bei weiterer Nutzung bereinigt."));
        break;
    case EmailComposeStatus::Cancelled:
        status->setText(tr("E-Mail-Übergabe abgebrochen."));
        break;
    default:
        status->setText(result.message.isEmpty()
                            ? tr("Bitte die Datei speichern und im E-Mail-Programm oder Webmail selbst anhängen.")
                            : result.message);
        break;
    }
}

void EmailShareDialog::save()
{
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                              .filePath(fileName->text());
    const QString target = QFileDialog::getSaveFileName(
        this, tr("Anhang speichern"), start, content.isVideo() ? tr("MP4-Video (*.mp4)") : tr("PNG-Bild (*.png)"));
    if (target.isEmpty())
        return;
    setBusy(true);
    showIndeterminate(progressBar);
    status->setText(tr("Die fertige Aufnahme wird vorbereitet …"));
    cancelFlag = std::make_shared<std::atomic<bool>>(false);
    const quint64 job = ++generation;
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, job, target] {
        const QString error = watcher->result();
        watcher->deleteLater();
        if (generation != job)
            return;
        cancelFlag.reset();
        setBusy(false);
        status->setText(error.isEmpty() ? tr("Datei gespeichert: %1\nBitte im E-Mail-Programm oder Webmail als "
                                             "Anhang hinzufügen.")
                                              .arg(QDir::toNativeSeparators(target))
                                        : error);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), copyToTarget, preparedPath, target,
                                         cancelFlag));
}

void EmailShareDialog::reject()
{
    if (!busy) {
        QDialog::reject();
        return;
    }
    if (exportJob.busy()) {
        exportJob.cancel();
        return;
    }
    if (composing && composer) {
        composer->cancel();
        return;
    }
    composing = false;
    if (cancelFlag)
        cancelFlag->store(true);
    ++generation;
    setBusy(false);
    status->setText(tr("E-Mail-Übergabe abgebrochen."));
}

bool EmailShareDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != dragButton || busy || attachmentPath.isEmpty())
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            dragStart = mouse->position().toPoint();
    } else if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if ((mouse->buttons() & Qt::LeftButton)
            && (mouse->position().toPoint() - dragStart).manhattanLength() >= QApplication::startDragDistance()) {
            auto* drag = new QDrag(this);
            auto* data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile(attachmentPath)});
            drag->setMimeData(data);
            dragButton->setDown(false);
            drag->exec(Qt::CopyAction);
            drag->deleteLater();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace glimmora
