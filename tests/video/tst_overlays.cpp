/*
 * Checks video overlays on their way between memory and JSON: the reader, the writer, the
 * validator, the picture budget, the frame size rule and a shortcut comparison. The reader applies
 * its own structural checks element by element and then the validator's rules, so a case can fail
 * at either stage, and the expected message tells which one refused it. Messages are compared word
 * for word, which means a change of wording breaks these tests. The cases build valid overlays
 * with the fixtures, turn them into JSON through the real writer where needed, and then alter a
 * detail.
 */
#include "support/testsession.h"
#include "support/pngfixtures.h"
#include "video/videojsonsupport.h"
#include "video/videooverlays.h"
#include "videofixtures.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <functional>

using namespace glimmora;
using namespace glimmora::test;

// Needed for the Annotation column of equalityMatchesJson_data(), whose cells pass through Qt's
// meta-type system.
Q_DECLARE_METATYPE(glimmora::Annotation)

namespace {

// These three texts are shared by several tests. One message can stand for several rules: kTimes
// covers bad times and repeated ids alike, and kBudget covers both the total of the image data and
// the PNG size of one picture, so a case has to keep the other rule satisfied to prove anything.
const QString kBudget = QStringLiteral(
    "Eingefügte Videobilder überschreiten das Speicherbudget (256 MiB Bilddaten, 2 MiB PNG je Bild).");
const QString kTimes = QStringLiteral("Ungültige Zeiten oder doppelte Videoobjekt-Kennungen.");
const QString kLength = QStringLiteral("Ungültige Videodauer oder mehr als 128 Videoobjekte.");

// Goes through the writer with a list of one, so the starting point of the reader cases has
// exactly the shape the writer produces.
QJsonObject element(const VideoOverlay& overlay)
{
    return videoOverlaysToJson({overlay}).at(0).toObject();
}

// value() and toObject() hand out a copy of the nested object, so the edited annotation has to be
// inserted again; without that the edit would be lost. The element comes in by value, which leaves
// the caller's object as it was.
QJsonObject withAnnotation(QJsonObject element, const std::function<void(QJsonObject&)>& edit)
{
    QJsonObject annotation = element.value("annotation").toObject();
    edit(annotation);
    element.insert("annotation", annotation);
    return element;
}

// Edits the outer object, with the times and the annotation as a whole; withAnnotation() is the
// counterpart for keys inside the annotation.
QJsonObject withElement(QJsonObject element, const std::function<void(QJsonObject&)>& edit)
{
    edit(element);
    return element;
}

// Random pixels hardly compress, so the PNG stays about as large as the raw data: 800 x 800 x 4 =
// 2,560,000 bytes, above the 2 MiB (2,097,152) allowed per picture. The fixed seed gives the same
// pixels on every run.
QImage noiseImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate();
    }
    return image;
}

} // namespace

class TestOverlays : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows hold the JSON array, the timeline length and the expected message. Since an error is
    // reported by one message, the rows also pin the order of the checks: where an input breaks
    // two rules, the message shows which check comes first.
    void reader_data()
    {
        QTest::addColumn<QJsonArray>("array");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("message"); // empty: accepted

        // Both elements run from 0 to 1000 ms, so a timeline of 1000 is the shortest that holds
        // them, and an altered copy is refused for the alteration alone.
        const QJsonObject rect = element(rectangleOverlay("r", 0, 1000));
        const QJsonObject picture = element(imageOverlay("p", 0, 1000, solidImage(8, 8)));
        auto one = [](const QJsonObject& e) { return QJsonArray{e}; };
        auto annotation = [&](const std::function<void(QJsonObject&)>& edit) {
            return QJsonArray{withAnnotation(rect, edit)};
        };

        QTest::newRow("empty, 1 ms") << QJsonArray() << qint64(1) << QString();
        QTest::newRow("empty, 24 h") << QJsonArray() << qint64(86'400'000) << QString();
        QTest::newRow("empty, length 0") << QJsonArray() << qint64(0) << kLength;
        QTest::newRow("rectangle") << one(rect) << qint64(1000) << QString();
        QTest::newRow("picture") << one(picture) << qint64(1000) << QString();
        {
            // The elements are strings on purpose. The message is the one for the list and not the
            // one for a bad element, so the count must be checked before the elements are looked
            // at.
            QJsonArray many;
            for (int i = 0; i < 129; ++i)
                many.append(QStringLiteral("not even an object"));
            QTest::newRow("129 elements") << many << qint64(1000)
                                          << QStringLiteral("Ungültige Videoobjektliste.");
        }
        QTest::newRow("element not an object") << QJsonArray{7} << qint64(1000)
                                               << QStringLiteral("Ungültiges Videoobjekt.");
        // An element has exactly five keys: the annotation, inMs, outMs and the two fade times.
        // One more is refused even if the five are fine.
        QTest::newRow("sixth key")
            << one(withElement(rect, [](QJsonObject& e) { e.insert("lane", 0); })) << qint64(1000)
            << QStringLiteral("Ungültige Videoobjektstruktur.");
        QTest::newRow("annotation not an object")
            << one(withElement(rect, [](QJsonObject& e) { e.insert("annotation", 1); }))
            << qint64(1000) << QStringLiteral("Ungültige Videoobjektstruktur.");
        // Swapping one key for another keeps the count at five, so the structure check passes and
        // the missing fadeOutMs is caught only when the times are read.
        QTest::newRow("a time key replaced") << one(withElement(rect, [](QJsonObject& e) {
            e.remove("fadeOutMs");
            e.insert("lane", 0);
        })) << qint64(1000) << QStringLiteral("Ungültige Videoobjektzeit.");
        // A time must be a whole number from 0 to 86,400,000; the three values break the fraction,
        // lower and upper rule in turn.
        for (const QJsonValue& time : {QJsonValue(1000.5), QJsonValue(-1), QJsonValue(86'400'001)})
            QTest::addRow("inMs %s", qPrintable(time.toVariant().toString()))
                << one(withElement(rect, [&](QJsonObject& e) { e.insert("inMs", time); }))
                << qint64(1000) << QStringLiteral("Ungültige Videoobjektzeit.");
        // The value is at the top of the reader's range, so it is read. The overlay would then
        // start at 86,400,000 and end at 1000, which the validator refuses with its own message.
        QTest::newRow("inMs 24 h passes the reader, not the rules")
            << one(withElement(rect, [](QJsonObject& e) { e.insert("inMs", 86'400'000); }))
            << qint64(1000) << kTimes;

        // The writer gives a rectangle 22 annotation keys, and removing these nine leaves 13,
        // which is too few although the remaining ones are valid.
        QTest::newRow("13 annotation keys")
            << annotation([](QJsonObject& a) {
                   for (const char* key : {"canvasOverlay", "curvedArrow", "rotationDegrees",
                                           "lineHeight", "bold", "italic", "underline", "strikeOut",
                                           "sequenceValue"})
                       a.remove(QLatin1StringView(key));
               })
            << qint64(1000) << QStringLiteral("Ungültige Videoobjekt-Annotation.");
        // With two keys the object is also far too small, yet the message names the unknown key,
        // so unknown keys are looked for before the number of keys is judged.
        QTest::newRow("unknown key among few")
            << QJsonArray{withAnnotation(rect, [](QJsonObject& a) {
                   a = QJsonObject{{"id", "x"}, {"colour", "red"}};
               })}
            << qint64(1000) << QStringLiteral("Unbekannte Videoobjekt-Eigenschaft.");
        // Kind names are case-sensitive; the accepted names used in this table are lower case.
        QTest::newRow("kind unknown")
            << annotation([](QJsonObject& a) { a.insert("kind", "Rectangle"); }) << qint64(1000)
            << QStringLiteral("Ungültige Videoobjekt-Annotation.");
        QTest::newRow("bounds of three")
            << annotation([](QJsonObject& a) { a.insert("bounds", QJsonArray{1, 2, 3}); })
            << qint64(1000) << QStringLiteral("Ungültige Videoobjekt-Annotation.");
        QTest::newRow("bounds too far")
            << annotation([](QJsonObject& a) { a.insert("bounds", QJsonArray{1, 2, 3, 1e8}); })
            << qint64(1000) << QStringLiteral("Ungültige Objektposition.");
        QTest::newRow("stroke width negative")
            << annotation([](QJsonObject& a) { a.insert("strokeWidth", -1); }) << qint64(1000)
            << QStringLiteral("Ungültiger Videoobjektstil.");
        QTest::newRow("block size fraction")
            << annotation([](QJsonObject& a) { a.insert("blockSize", 12.5); }) << qint64(1000)
            << QStringLiteral("Ungültiger ganzzahliger Objektstil.");
        QTest::newRow("step appearance on a rectangle")
            << annotation([](QJsonObject& a) { a.insert("stepAppearance", "flat"); }) << qint64(1000)
            << QStringLiteral("Ungültiger Nummernstil.");
        // The shape appearance is tied to the kind: an ellipse may carry it, an arrow may not. The
        // arrow head style in the row for text is not tied in this way and is accepted there.
        QTest::newRow("shape appearance on an ellipse") << annotation([](QJsonObject& a) {
            a.insert("kind", "ellipse");
            a.insert("shapeAppearance", "fill");
        }) << qint64(1000) << QString();
        QTest::newRow("shape appearance on an arrow") << annotation([](QJsonObject& a) {
            a.insert("kind", "arrow");
            a.insert("points", QJsonArray{QJsonArray{0, 0}, QJsonArray{5, 5}});
            a.insert("shapeAppearance", "fill");
        }) << qint64(1000) << QStringLiteral("Ungültiger Formstil.");
        QTest::newRow("arrow head on text") << annotation([](QJsonObject& a) {
            a.insert("kind", "text");
            a.insert("text", "Hallo");
            a.insert("arrowHeadStyle", "open");
        }) << qint64(1000) << QString();
        QTest::newRow("arrow head unknown")
            << annotation([](QJsonObject& a) { a.insert("arrowHeadStyle", "round"); })
            << qint64(1000) << QStringLiteral("Ungültige Video-Pfeilart.");
        QTest::newRow("double-headed as number")
            << annotation([](QJsonObject& a) { a.insert("doubleHeaded", 1); }) << qint64(1000)
            << QStringLiteral("Ungültiger Video-Doppelpfeilmodus.");
        QTest::newRow("curved as string")
            << annotation([](QJsonObject& a) { a.insert("curvedArrow", "yes"); }) << qint64(1000)
            << QStringLiteral("Ungültiger Kurvenmodus des Pfeils.");
        // The angle has an open upper end: 359.99 is accepted and 360 is not. The line height
        // below includes both ends, 25 and 400.
        QTest::newRow("rotation 359.99")
            << annotation([](QJsonObject& a) { a.insert("rotationDegrees", 359.99); })
            << qint64(1000) << QString();
        QTest::newRow("rotation 360")
            << annotation([](QJsonObject& a) { a.insert("rotationDegrees", 360); }) << qint64(1000)
            << QStringLiteral("Ungültiger Drehwinkel des Videoobjekts.");
        QTest::newRow("line height 25")
            << annotation([](QJsonObject& a) { a.insert("lineHeight", 25); }) << qint64(1000) << QString();
        QTest::newRow("line height 400")
            << annotation([](QJsonObject& a) { a.insert("lineHeight", 400); }) << qint64(1000) << QString();
        QTest::newRow("line height 24.9")
            << annotation([](QJsonObject& a) { a.insert("lineHeight", 24.9); }) << qint64(1000)
            << QStringLiteral("Ungültiger Video-Zeilenabstand.");
        QTest::newRow("bold as number")
            << annotation([](QJsonObject& a) { a.insert("bold", 0); }) << qint64(1000)
            << QStringLiteral("Ungültige Video-Schriftformatierung.");
        // Image data belongs to the picture kind only. The rows after this one cover the reverse:
        // a picture must have image data, and an empty text counts the same as a missing key.
        QTest::newRow("image bytes on a rectangle")
            << annotation([](QJsonObject& a) { a.insert("imagePng", "iVBORw0KGgo="); })
            << qint64(1000) << QStringLiteral("Ein gewöhnliches Videoobjekt enthält unzulässige Bilddaten.");
        QTest::newRow("picture with empty image text")
            << QJsonArray{withAnnotation(picture, [](QJsonObject& a) { a.insert("imagePng", ""); })}
            << qint64(1000) << QStringLiteral("Das eingebettete Video-Bildobjekt ist ungültig oder zu groß.");
        QTest::newRow("picture without image text")
            << QJsonArray{withAnnotation(picture, [](QJsonObject& a) { a.remove("imagePng"); })}
            << qint64(1000) << QStringLiteral("Das eingebettete Video-Bildobjekt ist ungültig oder zu groß.");
        // Base64 turns 3 bytes into 4 characters, so 2 MiB need 699,051 groups or 2,796,204
        // characters. This text is one character longer and is refused for its length, before its
        // content matters.
        QTest::newRow("picture text too long")
            << QJsonArray{withAnnotation(picture, [](QJsonObject& a) {
                   a.insert("imagePng", QString(2'796'205, u'A'));
               })}
            << qint64(1000) << QStringLiteral("Das eingebettete Video-Bildobjekt ist ungültig oder zu groß.");
        QTest::newRow("picture text outside Base64")
            << QJsonArray{withAnnotation(picture, [](QJsonObject& a) { a.insert("imagePng", "iVBOR$w0KGgo="); })}
            << qint64(1000) << QStringLiteral("Das eingebettete Video-Bildobjekt enthält ungültige PNG-Daten.");
        QTest::newRow("picture bytes that are no PNG")
            << QJsonArray{withAnnotation(picture, [](QJsonObject& a) {
                   a.insert("imagePng", QString::fromLatin1(QByteArray("no picture").toBase64()));
               })}
            << qint64(1000)
            << QStringLiteral("Das eingebettete Bild ist beschädigt oder überschreitet das Speicherbudget.");
        // Takes the valid PNG out of the element, adds a text chunk and encodes it again. The
        // picture is intact, yet it is refused with the same message as damaged data. The explicit
        // length of 7 is needed because the chunk data contains a NUL, where the constructor would
        // otherwise stop.
        QTest::newRow("picture with a text chunk")
            << QJsonArray{withAnnotation(picture, [](QJsonObject& a) {
                   const QByteArray png = QByteArray::fromBase64(a.value("imagePng").toString().toLatin1());
                   a.insert("imagePng", QString::fromLatin1(
                                            withChunk(png, pngChunk("tEXt", QByteArray("Title\0x", 7))).toBase64()));
               })}
            << qint64(1000)
            << QStringLiteral("Das eingebettete Bild ist beschädigt oder überschreitet das Speicherbudget.");
        QTest::newRow("point of three")
            << annotation([](QJsonObject& a) { a.insert("points", QJsonArray{QJsonArray{1, 2, 3}}); })
            << qint64(1000) << QStringLiteral("Ungültiger Linienpunkt.");
        QTest::newRow("point too far") << annotation([](QJsonObject& a) {
            a.insert("points", QJsonArray{QJsonArray{1, 2}, QJsonArray{1, -1e8}});
        }) << qint64(1000) << QStringLiteral("Ungültiger Linienpunkt.");
        // The reader accepts 2 as a number; the range of the opacity is a validator rule, as the
        // message shows.
        QTest::newRow("opacity 2 passes the reader, not the rules")
            << annotation([](QJsonObject& a) { a.insert("opacity", 2); }) << qint64(1000)
            << QStringLiteral("Ungültige Videoobjekt-Deckkraft.");
        // Dimension is a known kind for annotations but is not allowed as a video overlay, even
        // with a full set of three points. validator() checks the same rule without JSON.
        QTest::newRow("dimension object") << annotation([](QJsonObject& a) {
            a.insert("kind", "dimension");
            a.insert("points", QJsonArray{QJsonArray{0, 0}, QJsonArray{50, 0}, QJsonArray{25, 10}});
        }) << qint64(1000) << QStringLiteral("Ungültige Videoobjekt-Annotation.");
        // The element ends at 1000 and the timeline at 999, so it sticks out by a single
        // millisecond.
        QTest::newRow("overlay longer than the timeline") << one(rect) << qint64(999) << kTimes;
        // The second copy is moved to 2000 to 3000 within a timeline of 5000, so its times are
        // valid and the repeated id is the only reason left.
        QTest::newRow("same id twice")
            << QJsonArray{rect, withElement(rect, [](QJsonObject& e) {
                   e.insert("inMs", 2000);
                   e.insert("outMs", 3000);
               })}
            << qint64(5000) << kTimes;
        {
            // The compact text of the array counts, once every element was read.
            QJsonArray big;
            // 50 texts of 90,000 characters make 4,500,000 bytes, above the 4,194,304 allowed,
            // while the number of elements stays well under 128. The ids differ so that repetition
            // is not what gets refused.
            for (int i = 0; i < 50; ++i) {
                big.append(withAnnotation(rect, [i](QJsonObject& a) {
                    a.insert("id", QStringLiteral("t%1").arg(i));
                    a.insert("text", QString(90'000, u'x'));
                }));
            }
            QTest::newRow("over 4 MiB of JSON")
                << big << qint64(1000)
                << QStringLiteral("Die Videoobjekte überschreiten das Speicherbudget (4 MiB).");
        }
    }

    // Starts with a filled output list to prove that the reader replaces it only on success: a
    // refused array must leave the old content alone. The error text is compared before the
    // result, since a wrong message says more in a failure report. On success only the number of
    // overlays is checked here; roundTrip() compares the content.
    void reader()
    {
        QFETCH(QJsonArray, array);
        QFETCH(qint64, duration);
        QFETCH(QString, message);
        QList<VideoOverlay> overlays{rectangleOverlay("kept", 0, 10)};
        const QList<VideoOverlay> before = overlays;
        QString error;
        const bool ok = videoOverlaysFromJson(array, duration, &overlays, &error);
        QCOMPARE(error, message);
        QCOMPARE(ok, message.isEmpty());
        if (ok)
            QCOMPARE(overlays.size(), array.size());
        else
            QVERIFY(overlays == before);
    }

    void fourMebibyteEdge()
    {
        // One element's text grows the compact array by one byte per
        // character: find the text length that lands exactly on 4 MiB.
        QJsonArray array;
        // 42 x 99,000 = 4,158,000 characters of text bring the array close to the limit, and the
        // keys and values around them add the rest. The last element starts with an empty text,
        // whose length is then the fine adjustment.
        for (int i = 0; i < 42; ++i) {
            VideoOverlay o = rectangleOverlay(QStringLiteral("t%1").arg(i), 0, 1000);
            o.annotation.text = QString(99'000, u'x');
            array.append(element(o));
        }
        VideoOverlay last = rectangleOverlay(QStringLiteral("last"), 0, 1000);
        array.append(element(last));
        const qsizetype withoutText = QJsonDocument(array).toJson(QJsonDocument::Compact).size();
        // Makes sure that the missing amount is positive and smaller than the texts used above. If
        // the writer gains or loses keys, this line fails first and the 42 or the 99,000 has to be
        // adjusted.
        QVERIFY(withoutText < 4'194'304 && withoutText > 4'194'304 - 99'000);
        last.annotation.text = QString(4'194'304 - withoutText, u'y');
        array.removeLast();
        array.append(element(last));
        const qsizetype total = QJsonDocument(array).toJson(QJsonDocument::Compact).size();
        // Confirms the premise before the reader is called, so a failure below is about the
        // reader's limit and not about the construction of the array.
        QCOMPARE(total, qsizetype(4'194'304));

        QList<VideoOverlay> read;
        QString error;
        QVERIFY2(videoOverlaysFromJson(array, 1000, &read, &error), qPrintable(error));
        QCOMPARE(read.size(), 43);

        // One more character gives 4,194,305 bytes. The 43 overlays checked at the end come from
        // the earlier successful call, since a refusal leaves the list untouched.
        last.annotation.text.append(u'y');
        array.removeLast();
        array.append(element(last));
        QVERIFY(!videoOverlaysFromJson(array, 1000, &read, &error));
        QCOMPARE(error, QStringLiteral("Die Videoobjekte überschreiten das Speicherbudget (4 MiB)."));
        QCOMPARE(read.size(), 43);
    }

    // Sends five kinds of overlay through writer and reader and expects equal overlays, and then
    // equal JSON when the result is written again. The fields are set away from simple values so
    // that a key which is dropped or swapped shows up in the comparison.
    void roundTrip()
    {
        VideoOverlay arrow = rectangleOverlay("arrow", 100, 900);
        arrow.annotation.kind = AnnotationKind::Arrow;
        arrow.annotation.points = {QPointF(1.5, 2), QPointF(80, 40.25), QPointF(20, 60)};
        arrow.annotation.curvedArrow = true;
        arrow.annotation.arrowHeadStyle = ArrowHeadStyle::Stealth;
        arrow.annotation.doubleHeaded = true;
        arrow.annotation.rotationDegrees = 45;
        arrow.annotation.stroke = QColor(10, 20, 30, 40);
        // The overlay lasts 800 ms and the fades add up to 1200, so fades that run into each other
        // are valid and must survive unchanged.
        arrow.fadeInMs = 600;
        arrow.fadeOutMs = 600;
        VideoOverlay step = rectangleOverlay("step", 0, 50);
        step.annotation.kind = AnnotationKind::Step;
        step.annotation.stepAppearance = StepAppearance::Raised;
        step.annotation.sequenceValue = 7;
        step.annotation.canvasOverlay = true;
        VideoOverlay text = rectangleOverlay("text", 0, 1000);
        text.annotation.kind = AnnotationKind::Text;
        // Holds non-ASCII letters, quotation marks and a line break, which JSON text has to encode
        // or escape.
        text.annotation.text = QStringLiteral("Größe \"ä\"\n2");
        text.annotation.bold = text.annotation.strikeOut = true;
        text.annotation.lineHeight = 150;
        text.annotation.textAlignment = Qt::AlignHCenter;
        // Low colour values at half alpha are sensitive to rounding: in a premultiplied format 1 x
        // 128 / 255 is about 0.5, which a byte cannot hold. The pixel check after reading would
        // notice such a detour.
        VideoOverlay picture = imageOverlay("picture", 10, 20, solidImage(13, 7, QColor(1, 2, 3, 128)));
        VideoOverlay redaction = rectangleOverlay("redaction", 0, 1000);
        redaction.annotation.kind = AnnotationKind::Redaction;
        redaction.annotation.fill = QColor(0, 0, 0, 100);
        redaction.annotation.opacity = 0.5; // drawn opaque, so still valid
        const QList<VideoOverlay> overlays{arrow, step, text, picture, redaction};
        QVERIFY(validateVideoOverlays(overlays, 1000));

        const QJsonArray array = videoOverlaysToJson(overlays);
        const QJsonObject plain = array.at(2).toObject().value("annotation").toObject();
        // The text overlay sets none of the optional properties, so it shows the fixed set of 22
        // keys; the five listed below are written only when they apply.
        QCOMPARE(plain.size(), 22);
        for (const char* key : {"arrowHeadStyle", "doubleHeaded", "stepAppearance", "shapeAppearance", "imagePng"})
            QVERIFY(!plain.contains(QLatin1StringView(key)));
        QVERIFY(array.at(3).toObject().value("annotation").toObject().contains("imagePng"));

        QList<VideoOverlay> read;
        QString error;
        QVERIFY2(videoOverlaysFromJson(array, 1000, &read, &error), qPrintable(error));
        QVERIFY(read == overlays);
        QCOMPARE(read.at(3).annotation.image.pixelColor(2, 2), QColor(1, 2, 3, 128));
        QCOMPARE(videoOverlaysToJson(read), array);
    }

    // Calls the rules directly, without JSON. The error argument is optional, and a successful
    // call clears what an earlier one left in it, which is why the test begins with a stale text.
    void validator()
    {
        QString error = QStringLiteral("stale");
        QVERIFY(validateVideoOverlays({}, 1, &error));
        QVERIFY(error.isEmpty());
        QList<VideoOverlay> many;
        for (int i = 0; i < 129; ++i)
            many.append(rectangleOverlay(QStringLiteral("o%1").arg(i), 0, 10));
        QVERIFY(!validateVideoOverlays(many, 100, &error));
        QCOMPARE(error, kLength);
        // Dropping one from 129 gives 128, the largest number allowed.
        many.removeLast();
        QVERIFY(validateVideoOverlays(many, 100));

        // Overlays may overlap in time; ids may not repeat even apart.
        QVERIFY(validateVideoOverlays({rectangleOverlay("a", 0, 500), rectangleOverlay("b", 100, 600)}, 1000));
        QVERIFY(!validateVideoOverlays({rectangleOverlay("a", 0, 100), rectangleOverlay("a", 500, 600)}, 1000, &error));
        QCOMPARE(error, kTimes);

        VideoOverlay faded = rectangleOverlay("f", 0, 1000);
        // 600 + 600 exceeds the length of 1000 ms and is still valid; only the negative fade set
        // afterwards is refused.
        faded.fadeInMs = faded.fadeOutMs = 600;
        QVERIFY(validateVideoOverlays({faded}, 1000));
        faded.fadeInMs = -1;
        QVERIFY(!validateVideoOverlays({faded}, 1000));

        VideoOverlay dimension = rectangleOverlay("d", 0, 1000);
        dimension.annotation.kind = AnnotationKind::Dimension;
        dimension.annotation.points = {QPointF(0, 0), QPointF(50, 0), QPointF(25, 10)};
        QVERIFY(!validateVideoOverlays({dimension}, 1000, &error));
        QCOMPARE(error, QStringLiteral("Ungültige Videoobjekt-Annotation."));

        // Image document rules come through unchanged.
        VideoOverlay flat = rectangleOverlay("flat", 0, 1000);
        // A width of zero breaks a rule of the image document, whose message must arrive here as
        // it is.
        flat.annotation.bounds = QRectF(0, 0, 0, 10);
        QVERIFY(!validateVideoOverlays({flat}, 1000, &error));
        QCOMPARE(error, QStringLiteral("Das Bildobjekt benötigt eine Fläche mit positiver Breite und Höhe."));
    }

    void imageBudget()
    {
        // 128 overlays sharing one 2 MiB picture hold exactly 256 MiB.
        const QImage twoMiB = solidImage(1024, 512);
        // 1024 x 512 pixels at 4 bytes each. The sum below relies on this size, so a fixture with
        // another pixel format would be caught here.
        QCOMPARE(twoMiB.sizeInBytes(), qsizetype(2'097'152));
        QList<VideoOverlay> overlays;
        for (int i = 0; i < 128; ++i)
            overlays.append(imageOverlay(QStringLiteral("p%1").arg(i), 0, 100, twoMiB));
        QString error;
        QVERIFY2(validateVideoOverlays(overlays, 100, &error), qPrintable(error));

        // One row more adds 1024 x 4 = 4096 bytes, which takes the total over 256 MiB. It also
        // proves that a picture is counted once per overlay: counted once per distinct image, the
        // list would hold only about 4 MiB and pass.
        overlays.last().annotation.image = solidImage(1024, 513);
        QVERIFY(!validateVideoOverlays(overlays, 100, &error));
        QCOMPARE(error, kBudget);

        // A picture whose PNG needs more than 2 MiB.
        QVERIFY(!validateVideoOverlays({imageOverlay("noise", 0, 100, noiseImage(800, 800))}, 100, &error));
        QCOMPARE(error, kBudget);
        // The encoder reports a PNG over the limit by returning an empty result, not a shortened
        // one.
        QVERIFY(videojson::embeddedImage(noiseImage(800, 800)).isEmpty());
    }

    // Two limits apply, one per side and one for the area. 32768 x 1953 = 63,995,904 satisfies
    // both, 32769 x 1 breaks only the side limit, and 8001 x 8000 = 64,008,000 breaks only the
    // area limit of 64,000,000.
    void frameSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("valid");
        QTest::newRow("32768 x 1953") << QSize(32768, 1953) << true;
        QTest::newRow("32769 x 1") << QSize(32769, 1) << false;
        QTest::newRow("8001 x 8000") << QSize(8001, 8000) << false;
        QTest::newRow("0 x 10") << QSize(0, 10) << false;
        QTest::newRow("1 x 1") << QSize(1, 1) << true;
    }

    void frameSize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, valid);
        // Unlike validateVideoOverlays(), this check leaves the error text alone on success, so
        // the preset must still be there. All refused sizes share one message, the side limit
        // included.
        QString error = QStringLiteral("kept");
        QCOMPARE(videojson::frameSizeValid(size, &error), valid);
        QCOMPARE(error, valid ? QStringLiteral("kept")
                              : QStringLiteral("Videoobjekte unterstützen höchstens 64 Millionen Bildpixel."));
    }

    // The timeline decides "nothing changed" without writing JSON; the
    // shortcut must agree with comparing the written objects.
    void equalityMatchesJson_data()
    {
        // There is no column for the expected answer, because equalityMatchesJson() derives it
        // from the JSON of both annotations.
        QTest::addColumn<Annotation>("other");
        // equalityMatchesJson() builds the same base again, so a change here has to be made there
        // as well; otherwise the rows would differ in more than their names say.
        Annotation base = rectangleOverlay("same", 0, 1).annotation;
        base.points = {QPointF(1, 2), QPointF(3, 4)};
        auto with = [&](const std::function<void(Annotation&)>& change) {
            Annotation a = base;
            change(a);
            return a;
        };
        QTest::newRow("identical") << base;
        QTest::newRow("dimension field only") << with([](Annotation& a) { a.dimensionStyle = 1; });
        // The colour stays the same but is stored as HSV. QColor's own comparison also looks at
        // the colour model, so it can call two colours different that are written alike.
        QTest::newRow("colour model only") << with([](Annotation& a) { a.stroke = a.stroke.toHsv(); });
        QTest::newRow("stroke alpha") << with([](Annotation& a) { a.stroke.setAlpha(10); });
        QTest::newRow("a point") << with([](Annotation& a) { a.points[1].setY(4.0000001); });
        QTest::newRow("one point fewer") << with([](Annotation& a) { a.points.removeLast(); });
        QTest::newRow("arrow head") << with([](Annotation& a) { a.arrowHeadStyle = ArrowHeadStyle::Open; });
        QTest::newRow("two unknown arrow heads") << with([](Annotation& a) { a.arrowHeadStyle = ArrowHeadStyle(9); });
        QTest::newRow("kind") << with([](Annotation& a) { a.kind = AnnotationKind::Ellipse; });
        // -0.0 and 0.0 are equal as numbers although they can be written differently, which makes
        // the sign a likely place for shortcut and JSON to disagree.
        QTest::newRow("zero bounds sign") << with([](Annotation& a) { a.bounds.setX(-0.0); });
        QTest::newRow("text") << with([](Annotation& a) { a.text = QStringLiteral("t"); });
        QTest::newRow("alignment") << with([](Annotation& a) { a.textAlignment = Qt::AlignRight; });
        QTest::newRow("image only") << with([](Annotation& a) { a.image = solidImage(2, 2); });
    }

    void equalityMatchesJson()
    {
        QFETCH(Annotation, other);
        Annotation base = rectangleOverlay("same", 0, 1).annotation;
        base.points = {QPointF(1, 2), QPointF(3, 4)};
        // This row needs an invalid style on both sides, 8 here and 9 in the table, to see how two
        // different unknown values compare. The branch depends on the exact row name: if the row
        // is renamed, the base silently keeps its normal style and the case is no longer tested.
        if (QByteArray(QTest::currentDataTag()) == "two unknown arrow heads")
            base.arrowHeadStyle = ArrowHeadStyle(8);
        const bool json = videojson::annotationJson(base, false) == videojson::annotationJson(other, false);
        QCOMPARE(videojson::annotationJsonEqual(base, other), json);
        // Comparing in the other order as well makes sure that the shortcut does not depend on
        // which side comes first.
        QCOMPARE(videojson::annotationJsonEqual(other, base), json);
    }
};

// Runs the slots of the class; the moc output has to follow because the Q_OBJECT class is defined
// in a source file.
GLIMMORA_TEST_MAIN(TestOverlays)
#include "tst_overlays.moc"
