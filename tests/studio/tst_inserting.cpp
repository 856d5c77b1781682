// Images placed into the edit as objects from the real window: a file read
// through Qt's own dialog, fitted and centred in the visible area as one undo
// step; files it cannot take (a FIFO among them) leave the edit as it was.

#include "documentfixture.h"
#include "support/testsession.h"

#include "document/projectwriter.h"

#include <QAction>
#include <QImageReader>
#include <QSettings>
#include <QUuid>

#include <sys/stat.h>

using namespace glimmora;
using namespace glimmora::test;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString refused = u"Bild nicht lesbar oder zu groß. Die aktuelle Bearbeitung bleibt erhalten."_s;
const QString inserted = u"Bild als bearbeitbares Objekt eingefügt."_s;

// Chooses `file` in the insert dialog and waits until it is handled.
bool insertFile(MainWindow& window, const QString& file)
{
    answerNextFileDialog(file);
    window.chooseInsertImage();
    return waitIdle(window);
}

} // namespace

class InsertingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QImageReader::setAllocationLimit(256); }
    void init() { QSettings().clear(); }

    // A file from the dialog becomes one selected, undoable object of the
    // fitted size; the dialog remembers its folder.
    void fromAFile_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<QVariant>("opacity"); // stored "preferences/tools/image/opacity"
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<double>("expectedOpacity");
        QTest::newRow("wide picture shrinks to 80 %")
            << QSize(4000, 1000) << QRect() << QVariant() << QRectF(100, 300, 800, 200) << 1.0;
        QTest::newRow("small picture keeps its size")
            << QSize(100, 100) << QRect() << QVariant(0.5) << QRectF(450, 350, 100, 100) << 0.5;
        QTest::newRow("centred in the crop")
            << QSize(100, 100) << QRect(QPoint(200, 100), QPoint(599, 499)) << QVariant(u"2"_s)
            << QRectF(350, 250, 100, 100) << 1.0;
    }
    void fromAFile()
    {
        QFETCH(QSize, picture);
        QFETCH(QRect, crop);
        QFETCH(QVariant, opacity);
        QFETCH(QRectF, bounds);
        QFETCH(double, expectedOpacity);
        DocumentWindow fixture(false);
        if (opacity.isValid())
            QSettings().setValue(u"preferences/tools/image/opacity"_s, opacity);
        DocumentState state;
        state.id = u"screenshot"_s;
        state.baseImage = quadrantPicture(QSize(1000, 800));
        state.crop = crop;
        const QString project = fixture.path(u"screenshot.glimmora"_s);
        QString error;
        QVERIFY2(saveProject(project, state, &error), qPrintable(error));
        QVERIFY(fixture.open(project));
        const QString file = fixture.picture(u"insert.png"_s, quadrantPicture(picture));

        QVERIFY(insertFile(*fixture.window, file));
        const DocumentState& now = fixture.window->documentState();
        QCOMPARE(now.annotations.size(), 1);
        const Annotation& object = now.annotations.first();
        QCOMPARE(object.kind, AnnotationKind::Image);
        QVERIFY(object.canvasOverlay);
        QCOMPARE(object.bounds, bounds);
        QCOMPARE(object.opacity, expectedOpacity);
        QCOMPARE(object.image.convertToFormat(QImage::Format_ARGB32), quadrantPicture(picture));
        QVERIFY(!QUuid::fromString(object.id).isNull());
        QCOMPARE(imageCanvas(*fixture.window)->selectedId(), object.id);
        QCOMPARE(statusText(*fixture.window), inserted);
        QCOMPARE(QSettings().value(u"preferences/insertImageDirectory"_s).toString(), fixture.dir.path());

        // One undo step takes it out again.
        QVERIFY(fixture.window->document().undoStack()->canUndo());
        fixture.window->document().undoStack()->undo();
        QVERIFY(fixture.window->documentState().annotations.isEmpty());
    }

    // Files the read refuses leave the edit as it was, say so, and never
    // leave the window busy.
    void refusedFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << u"fifo"_s;
        QTest::newRow("GIF") << u"gif"_s;
        QTest::newRow("truncated PNG") << u"truncated"_s;
        QTest::newRow("32769 x 1 header") << u"wide"_s;
    }
    void refusedFiles()
    {
        QFETCH(QString, kind);
        DocumentWindow fixture(false);
        QVERIFY(fixture.open(fixture.picture(u"picture.png"_s)));
        const int revision = fixture.session().revision();
        const QString file = fixture.path(u"insert-%1.png"_s.arg(kind));
        if (kind == u"fifo"_s) {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == u"gif"_s) {
            QVERIFY(writeFile(file, tinyGif()));
        } else if (kind == u"wide"_s) {
            QVERIFY(writeFile(file, greyPng(32769, 1, true)));
        } else {
            QFile whole(fixture.picture(u"whole.png"_s));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            const QByteArray png = whole.readAll();
            QVERIFY(writeFile(file, png.left(png.size() / 2)));
        }

        QVERIFY(insertFile(*fixture.window, file));
        QVERIFY(fixture.window->documentState().annotations.isEmpty());
        QCOMPARE(fixture.session().revision(), revision);
        QCOMPARE(statusText(*fixture.window), refused);
        QVERIFY(!fixture.window->isBusy());
    }

    // A clipboard image skips the file read, so the size limits are checked
    // again; nothing is inserted without a picture to insert into.
    void limitsWithoutAFile()
    {
        DocumentWindow fixture(false);
        fixture.window->insertImage(quadrantPicture(QSize(40, 40)));
        QVERIFY(fixture.window->documentState().annotations.isEmpty());

        QVERIFY(fixture.open(fixture.picture(u"picture.png"_s)));
        QImage tooWide(32769, 1, QImage::Format_ARGB32);
        tooWide.fill(Qt::red);
        fixture.window->insertImage(tooWide);
        QVERIFY(fixture.window->documentState().annotations.isEmpty());
        QCOMPARE(statusText(*fixture.window), refused);

        QImage sharp = quadrantPicture(QSize(40, 40));
        sharp.setDevicePixelRatio(2.0);
        fixture.window->insertImage(sharp);
        QCOMPARE(fixture.window->documentState().annotations.size(), 1);
        const Annotation& object = fixture.window->documentState().annotations.first();
        QCOMPARE(object.bounds.size(), QSizeF(40, 40));
        QCOMPARE(object.image.devicePixelRatio(), 1.0);
    }
};

GLIMMORA_TEST_MAIN(InsertingTest)
#include "tst_inserting.moc"
