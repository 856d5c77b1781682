#pragma once

// What the document lifecycle tests share: picture files made byte by byte
// (so a header can claim any size), a window with a data directory of its
// own, and helpers that answer the window's file dialogs the way a user
// types into them.

#include "editorfixture.h"

#include "archive/capturearchive.h"
#include "document/document.h"
#include "support/pngfixtures.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFuture>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUndoStack>
#include <QtEndian>

#include <zlib.h>

namespace glimmora::test {

// What a refused open says.
inline const QString tooLarge = QStringLiteral("Bild nicht lesbar oder zu groß. Das bisherige Bild bleibt erhalten.");
inline const QString unreadable = QStringLiteral("Bild nicht lesbar. Das bisherige Bild bleibt erhalten.");

// A grey PNG that announces `width` x `height`. With `pixels` its data is
// there in full (all black, a few kilobytes even when huge); without, the
// file ends inside its first data chunk, so only a reader that decodes
// finds out.
inline QByteArray greyPng(quint32 width, quint32 height, bool pixels)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8; // bit depth; colour type 0 (grey), no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += pngChunk("IHDR", header);
    if (pixels) {
        // Every row: filter byte 0, then black samples, compressed as one
        // zlib stream without ever holding the raw rows.
        z_stream stream{};
        deflateInit(&stream, Z_BEST_SPEED);
        const QByteArray row(qsizetype(width) + 1, '\0');
        QByteArray compressed;
        char out[65536];
        for (quint32 y = 0; y < height; ++y) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
            stream.avail_in = uInt(row.size());
            const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
            do {
                stream.next_out = reinterpret_cast<Bytef*>(out);
                stream.avail_out = sizeof out;
                deflate(&stream, flush);
                compressed.append(out, qsizetype(sizeof out - stream.avail_out));
            } while (stream.avail_out == 0);
        }
        deflateEnd(&stream);
        png += pngChunk("IDAT", compressed);
        png += pngChunk("IEND", {});
    } else {
        png += pngChunk("IDAT", QByteArray::fromHex("789c63"));
    }
    return png;
}

// The smallest GIF there is: one transparent pixel.
inline QByteArray tinyGif()
{
    return QByteArray::fromHex("474946383961010001008000000000000000ff21f90401000000002c00000000010001000002024401003b");
}

// For the tests that follow files, not the archive hand-off: fresh
// settings, and captures filed in the archive only where a test asks for it.
inline void followFilesNotTheArchive()
{
    // A window writes its recent files on the pool, after the test that
    // opened them may have ended: such a write lands before the clear, not
    // in the next test's settings.
    QThreadPool::globalInstance()->waitForDone(60000);
    QSettings().clear();
    QSettings().setValue(QStringLiteral("preferences/autoArchiveImages"), false);
}

// A picture with a transparent band across the middle and distinct
// quadrants, so a shifted, scaled or flattened copy shows.
inline QImage quadrantPicture(QSize size = QSize(320, 200))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    painter.fillRect(0, 0, w, h, QColor(0xd0, 0x20, 0x41));
    painter.fillRect(w, 0, size.width() - w, h, QColor(0x21, 0x86, 0xdf));
    painter.fillRect(0, h, w, size.height() - h, QColor(0x25, 0x93, 0x4a));
    painter.fillRect(w, h, size.width() - w, size.height() - h, QColor(0xea, 0x9f, 0x24));
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(0, size.height() * 2 / 5, size.width(), size.height() / 5, Qt::transparent);
    return image;
}

// Waits for the window's running file job to be handled.
inline bool waitIdle(MainWindow& window, int timeout = 60000)
{
    return QTest::qWaitFor([&window] { return !window.isBusy(); }, timeout);
}

inline bool waitArchiveIdle(CaptureArchive& archive, int timeout = 60000)
{
    return QTest::qWaitFor([&archive] { return !archive.isBusy(); }, timeout);
}

// A document worth keeping: the quadrant picture under an arrow and a
// redaction.
inline DocumentState annotatedState(const QString& id = QStringLiteral("kept-document"))
{
    DocumentState state;
    state.id = id;
    state.baseImage = quadrantPicture();
    Annotation arrow;
    arrow.id = QStringLiteral("arrow");
    arrow.kind = AnnotationKind::Arrow;
    arrow.points = {QPointF(20, 20), QPointF(150, 90)};
    arrow.bounds = QRectF(20, 20, 130, 70);
    Annotation redaction;
    redaction.id = QStringLiteral("redaction");
    redaction.kind = AnnotationKind::Redaction;
    redaction.bounds = QRectF(200, 120, 80, 50);
    redaction.fill = Qt::black;
    state.annotations << arrow << redaction;
    return state;
}

// A window with a data directory of its own and, unless told otherwise, the
// archive in it as the program has it.
struct DocumentWindow {
    explicit DocumentWindow(bool withArchive = true, const QString& dataDirectory = {})
        : data(dataDirectory.isEmpty() ? dir.filePath(QStringLiteral("data")) : dataDirectory)
    {
        QDir().mkpath(data);
        if (withArchive)
            archive = std::make_unique<CaptureArchive>(QDir(data).filePath(QStringLiteral("archive")));
        window = std::make_unique<MainWindow>(service, nullptr, archive.get(), nullptr, nullptr, nullptr, data);
    }
    // The stored recent files, once every change of them asked so far is
    // written: the window writes them on the thread pool, one change after
    // the other.
    QStringList recentFiles()
    {
        if (!QThreadPool::globalInstance()->waitForDone(60000))
            return {QStringLiteral("(still being written)")};
        return QSettings().value(QStringLiteral("recentFiles")).toStringList();
    }
    const DocumentSession& session() { return window->documentSession(); }
    QString path(const QString& name) const { return dir.filePath(name); }

    // A picture file beside the data directory.
    QString picture(const QString& name, const QImage& image = quadrantPicture())
    {
        const QString file = path(name);
        return image.save(file, "PNG") ? file : QString();
    }

    // Opens `file` and waits until it is handled; true when it became the
    // document.
    bool open(const QString& file, bool fromRecovery = false)
    {
        const int revision = session().revision();
        window->loadImage(file, fromRecovery);
        return waitIdle(*window) && session().revision() != revision;
    }

    // Files `state` as a new archive entry and answers its id once written.
    QString archived(const DocumentState& state)
    {
        const QString id = archive->createEntry(state, 0);
        return waitArchiveIdle(*archive) && !archive->projectPath(id).isEmpty() ? id : QString();
    }

    QTemporaryDir dir;
    QString data;
    FakeCaptureService service;
    std::unique_ptr<CaptureArchive> archive;
    std::unique_ptr<MainWindow> window;
};

inline QString statusText(MainWindow& window)
{
    return window.statusBar()->currentMessage();
}

// Types `path` into the next file dialog and confirms it with Enter; an
// empty path cancels the dialog instead. `filter` receives the filter the
// dialog showed first, `chooseFilter` is picked before typing, and `then`
// runs once the dialog is gone.
inline void answerNextFileDialog(const QString& path, QString* filter = nullptr, const QString& chooseFilter = {},
                                 std::function<void()> then = {})
{
    answerNextModal([path, filter, chooseFilter, then](QWidget* modal) {
        const auto finish = qScopeGuard([&then] {
            if (then)
                then();
        });
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            static_cast<QDialog*>(modal)->reject();
            return;
        }
        if (filter)
            *filter = dialog->selectedNameFilter();
        if (!chooseFilter.isEmpty())
            dialog->selectNameFilter(chooseFilter);
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            dialog->reject();
            return;
        }
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
}

} // namespace glimmora::test
