/*
 * Checks how a video presentation is written to JSON and read back, including which format version
 * the writer picks and what the reader refuses. The writer table names the expected version and
 * key counts, and its slot then reads the result back and writes it once more. The reader table
 * takes documents made by the writer and edits them, so the rows follow the writer when its output
 * changes and differ from an accepted document in the part they name. A timeline of 1000 ms is
 * used for all reading.
 */
#include "support/testsession.h"
#include "support/pngfixtures.h"
#include "video/videopresentation.h"
#include "videofixtures.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <functional>

using namespace glimmora;
using namespace glimmora::test;

Q_DECLARE_METATYPE(glimmora::VideoPresentation)

namespace {

const QString kStored = QStringLiteral("Ungültige gespeicherte Videodarstellung.");
const QString kZoomMessage = QStringLiteral("Ungültiger oder überlappender Video-Zoombereich.");

template <typename Change>
VideoPresentation changed(Change change)
{
    VideoPresentation p;
    change(p);
    return p;
}

// Encodes without the rules of the presentation writer, so the reader can be given any picture.
// The buffer writes straight into bytes, which is declared first to outlive it.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Edits one nested object of a JSON object in place.
void editObject(QJsonObject& object, const QString& key, const std::function<void(QJsonObject&)>& edit)
{
    // toObject() returns a copy, so the edited object has to be inserted again to have an effect.
    // A missing key gives an empty object, which is then added under that key.
    QJsonObject inner = object.value(key).toObject();
    edit(inner);
    object.insert(key, inner);
}

// Numbers the ids through all rows, so none repeats: lanes(2, 2) gives [["id0", "id1"], ["id2",
// "id3"]]. With idsPerRow 0 the rows are empty arrays, which tests the row limit alone.
QJsonArray lanes(int rows, int idsPerRow, const QString& prefix = QStringLiteral("id"))
{
    QJsonArray result;
    int n = 0;
    for (int r = 0; r < rows; ++r) {
        QJsonArray row;
        for (int i = 0; i < idsPerRow; ++i)
            row.append(QString(prefix + QString::number(n++)));
        result.append(row);
    }
    return result;
}

} // namespace

class TestPresentationJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The writer picks the lowest version that can hold the data: 3 by default, 4 for a click
    // scale or cursor shape, 5 for effect colours, 6 for hidden clicks or shortcuts, 7 for a
    // webcam border. A higher version also brings the effect and visibility keys of those below
    // it, so the border row has cursorEffects with all 5 keys although no effect was changed.
    void writerVersion_data()
    {
        QTest::addColumn<VideoPresentation>("presentation");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("webcamKeys");
        QTest::addColumn<int>("effectKeys"); // 0: no "cursorEffects"

        QTest::newRow("default") << VideoPresentation() << 3 << 6 << 6 << 0;
        QTest::newRow("click scale")
            << changed([](VideoPresentation& p) { p.cursorEffects.clickScale = 1.5; }) << 4 << 7
            << 6 << 3;
        QTest::newRow("cursor shape")
            << changed([](VideoPresentation& p) { p.cursorEffects.shape = VideoCursorShape::Hand; })
            << 4 << 7 << 6 << 3;
        QTest::newRow("cursor fill")
            << changed([](VideoPresentation& p) { p.cursorEffects.cursorColors.fill = Qt::red; })
            << 5 << 7 << 6 << 5;
        // 9 top-level keys are the 6 of the default plus cursorEffects, clicksVisible and
        // shortcutsVisible. Hiding one of the two writes both.
        QTest::newRow("shortcuts hidden")
            << changed([](VideoPresentation& p) { p.shortcutsVisible = false; }) << 6 << 9 << 6 << 5;
        QTest::newRow("clicks hidden")
            << changed([](VideoPresentation& p) { p.clicksVisible = false; }) << 6 << 9 << 6 << 5;
        QTest::newRow("border width")
            << changed([](VideoPresentation& p) { p.webcam.borderWidth = 3; }) << 7 << 9 << 8 << 5;
        // The colour counts on its own: with the width left alone it still needs version 7, or it
        // would be lost on saving.
        QTest::newRow("red border of width 0")
            << changed([](VideoPresentation& p) { p.webcam.borderColor = Qt::red; }) << 7 << 9 << 8
            << 5;
        QTest::newRow("zoom lanes")
            << changed([](VideoPresentation& p) { p.zoomLanes = {{QStringLiteral("z1")}}; }) << 3
            << 7 << 6 << 0;
        // 6 keys plus the two lane keys make 8. The second overlay lane is empty and has to
        // survive, because the slot compares the presentation read back with this one. boundsSpace
        // 1 is part of version 3 and adds no key to the webcam object.
        QTest::newRow("both lanes, zoom, background") << changed([](VideoPresentation& p) {
            p.overlayLanes = {{QStringLiteral("o1"), QStringLiteral("o2")}, {}};
            p.zoomLanes = {{QStringLiteral("z1")}};
            p.zooms = {zoom(QStringLiteral("z1"), 100, 900)};
            p.background.enabled = true;
            p.background.kind = BackgroundKind::Image;
            p.background.image = solidImage(16, 8, Qt::yellow);
            p.background.offsetX = -40;
            p.webcam.boundsSpace = 1;
        }) << 3 << 8 << 6 << 0;
    }

    void writerVersion()
    {
        QFETCH(VideoPresentation, presentation);
        QFETCH(int, version);
        QFETCH(int, keys);
        QFETCH(int, webcamKeys);
        QFETCH(int, effectKeys);

        const QJsonObject json = videoPresentationToJson(presentation);
        QCOMPARE(json.value("version").toInt(), version);
        QCOMPARE(json.size(), keys);
        QCOMPARE(json.value("webcam").toObject().size(), webcamKeys);
        QCOMPARE(json.value("background").toObject().size(), 13);
        QCOMPARE(json.contains("cursorEffects"), effectKeys > 0);
        if (effectKeys > 0)
            QCOMPARE(json.value("cursorEffects").toObject().size(), effectKeys);
        // In the rows with 5 effect keys, the fill of cursorColors is the one colour that is ever
        // set. The two looked at here are unset in each of them and have to be written as null,
        // not left out.
        if (effectKeys == 5) {
            const QJsonObject colours = json.value("cursorEffects").toObject();
            QCOMPARE(colours.value("clickColors").toObject().value("fill").type(), QJsonValue::Null);
            QCOMPARE(colours.value("cursorColors").toObject().value("outline").type(),
                     QJsonValue::Null);
        }

        VideoPresentation read;
        read.cursorScale = 3.0; // replaced on success
        QString error;
        QVERIFY2(videoPresentationFromJson(json, 1000, &read, &error), qPrintable(error));
        QVERIFY(read == presentation);
        // Writing the copy again must give the same document, which also covers what == may not
        // see, such as the chosen version.
        QCOMPARE(videoPresentationToJson(read), json);
    }

    void writerRefuses()
    {
        // Noise compresses badly: the PNG is well over 2 MiB.
        QImage noise(900, 900, QImage::Format_ARGB32);
        // Alpha is random here too, so the pixels hold 900 * 900 * 4 = 3'240'000 random bytes
        // against a limit of 2'097'152. The seed is fixed to keep the size the same on each run.
        QRandomGenerator random(11);
        for (int y = 0; y < noise.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = random.generate();
        }
        QVERIFY(videoPresentationToJson(changed([&](VideoPresentation& p) {
                    p.background.image = noise;
                })).isEmpty());
        QVERIFY(videoPresentationToJson(changed([](VideoPresentation& p) {
                    p.webcam.crop = QRectF(0.5, 0.5, 0.6, 0.1);
                })).isEmpty());
        QVERIFY(videoPresentationToJson(changed([](VideoPresentation& p) {
                    p.cursorEffects.clickStyle = 4;
                })).isEmpty());
        // The cursor scale is not the writer's business.
        QVERIFY(!videoPresentationToJson(changed([](VideoPresentation& p) {
                    // 9 is above the maximum of 5. The reader does look at this field and refuses
                    // 5.5 in the table below.
                    p.cursorScale = 9;
                })).isEmpty());
    }

    void reader_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("message"); // empty: accepted

        // A default presentation is written as version 3 and a border makes it version 7, so these
        // two bases cover a document without cursorEffects and one with the effect, visibility and
        // border keys.
        const QJsonObject v3 = videoPresentationToJson(VideoPresentation());
        const QJsonObject v7 = videoPresentationToJson(changed([](VideoPresentation& p) {
            p.webcam.borderWidth = 2;
        }));
        auto from = [](QJsonObject base, const std::function<void(QJsonObject&)>& edit) {
            edit(base);
            return base;
        };

        QTest::newRow("v3 as written") << v3 << QString();
        QTest::newRow("v7 as written") << v7 << QString();
        // 8 and 0 lie outside the known versions 1 to 7, 2.5 is not whole, and the last one is a
        // string where a number is needed. None may be rounded or converted.
        for (const QJsonValue& version : {QJsonValue(8), QJsonValue(0), QJsonValue(2.5),
                                          QJsonValue(QStringLiteral("3"))})
            QTest::addRow("version %s", qPrintable(version.toVariant().toString()))
                << from(v3, [&](QJsonObject& o) { o.insert("version", version); }) << kStored;
        // Version 1 has no webcam key. The next row keeps the key and is refused, so the set of
        // keys must fit the version, not merely contain what is needed.
        QTest::newRow("version 1") << from(v3, [](QJsonObject& o) {
            o.insert("version", 1);
            o.remove("webcam");
        }) << QString();
        QTest::newRow("version 1 with webcam")
            << from(v3, [](QJsonObject& o) { o.insert("version", 1); }) << kStored;
        QTest::newRow("version 2 without bounds space") << from(v3, [](QJsonObject& o) {
            o.insert("version", 2);
            editObject(o, "webcam", [](QJsonObject& w) { w.remove("boundsSpace"); });
        }) << QString();
        // Border keys belong to version 7: version 3 may not have them, and the row after this one
        // shows that version 7 may not lack them.
        QTest::newRow("v3 webcam with border width") << from(v3, [](QJsonObject& o) {
            editObject(o, "webcam", [](QJsonObject& w) { w.insert("borderWidth", 2); });
        }) << kStored;
        QTest::newRow("v7 webcam without border") << from(v7, [](QJsonObject& o) {
            editObject(o, "webcam", [](QJsonObject& w) {
                w.remove("borderWidth");
                w.remove("borderColor");
            });
        }) << kStored;
        // Seven characters are #rrggbb. Stored border and effect colours need #aarrggbb with its
        // nine, so the alpha is spelled out.
        QTest::newRow("v7 border colour of 7 characters") << from(v7, [](QJsonObject& o) {
            editObject(o, "webcam", [](QJsonObject& w) { w.insert("borderColor", "#ffffff"); });
        }) << kStored;
        QTest::newRow("bounds space unknown") << from(v3, [](QJsonObject& o) {
            editObject(o, "webcam", [](QJsonObject& w) { w.insert("boundsSpace", "Canvas"); });
        }) << kStored;
        QTest::newRow("webcam bounds beyond 1") << from(v3, [](QJsonObject& o) {
            editObject(o, "webcam", [](QJsonObject& w) {
                w.insert("bounds", QJsonArray{0.9, 0.1, 0.2, 0.2});
            });
        }) << kStored;
        // Takes out what versions 6 and 7 brought, so the two colour keys of version 5 inside
        // cursorEffects are all that is too new for version 4.
        QTest::newRow("v4 with colours") << from(v7, [](QJsonObject& o) {
            o.insert("version", 4);
            o.remove("clicksVisible");
            o.remove("shortcutsVisible");
            editObject(o, "webcam", [](QJsonObject& w) {
                w.remove("borderWidth");
                w.remove("borderColor");
            });
        }) << kStored;
        QTest::newRow("cursor shape in capitals") << from(v7, [](QJsonObject& o) {
            editObject(o, "cursorEffects", [](QJsonObject& e) { e.insert("shape", "Hand"); });
        }) << kStored;
        QTest::newRow("effect colour of 7 characters") << from(v7, [](QJsonObject& o) {
            editObject(o, "cursorEffects", [](QJsonObject& e) {
                e.insert("cursorColors", QJsonObject{{"fill", "#ff0000"}, {"outline", QJsonValue()}});
            });
        }) << kStored;
        QTest::newRow("effect colour of 9 characters") << from(v7, [](QJsonObject& o) {
            editObject(o, "cursorEffects", [](QJsonObject& e) {
                e.insert("cursorColors", QJsonObject{{"fill", "#80ff0000"}, {"outline", QJsonValue()}});
            });
        }) << QString();
        QTest::newRow("effect colours with a third key") << from(v7, [](QJsonObject& o) {
            editObject(o, "cursorEffects", [](QJsonObject& e) {
                e.insert("clickColors", QJsonObject{{"fill", QJsonValue()}, {"outline", QJsonValue()},
                                                    {"extra", QJsonValue()}});
            });
        }) << kStored;
        // One key goes and one comes, so the number of keys stays at 6 and a check that only
        // counts them would miss it.
        QTest::newRow("unknown top-level key instead of webcam") << from(v3, [](QJsonObject& o) {
            o.remove("webcam");
            o.insert("camera", QJsonObject());
        }) << kStored;
        QTest::newRow("cursor scale 5.5")
            << from(v3, [](QJsonObject& o) { o.insert("cursorScale", 5.5); }) << kStored;

        // Background.
        QTest::newRow("background without offset") << from(v3, [](QJsonObject& o) {
            editObject(o, "background", [](QJsonObject& b) { b.remove("offset"); });
        }) << QString();
        QTest::newRow("background with an unknown key") << from(v3, [](QJsonObject& o) {
            editObject(o, "background", [](QJsonObject& b) {
                b.remove("offset");
                b.insert("offsets", QJsonArray{0, 0});
            });
        }) << kStored;
        // The background colour is read more loosely than border and effect colours and may be a
        // colour name.
        QTest::newRow("background colour by name") << from(v3, [](QJsonObject& o) {
            editObject(o, "background", [](QJsonObject& b) { b.insert("color", "red"); });
        }) << QString();
        QTest::newRow("background colour unknown") << from(v3, [](QJsonObject& o) {
            editObject(o, "background", [](QJsonObject& b) { b.insert("color", "reddish"); });
        }) << kStored;
        QTest::newRow("background padding 1.5") << from(v3, [](QJsonObject& o) {
            editObject(o, "background", [](QJsonObject& b) { b.insert("padding", 1.5); });
        }) << kStored;
        QTest::newRow("background kind unknown") << from(v3, [](QJsonObject& o) {
            editObject(o, "background", [](QJsonObject& b) { b.insert("kind", "Solid"); });
        }) << kStored;
        QTest::newRow("background aspect 101") << from(v3, [](QJsonObject& o) {
            editObject(o, "background", [](QJsonObject& b) { b.insert("aspectRatio", QJsonArray{101, 1}); });
        }) << kStored;
        // 2 MiB are 2'097'152 bytes. Base64 turns each started group of 3 into 4 characters:
        // 699'051 * 4 = 2'796'204. This text is one character longer.
        QTest::newRow("image text too long") << from(v3, [](QJsonObject& o) {
            editObject(o, "background", [](QJsonObject& b) {
                b.insert("imagePng", QString(2'796'205, u'A'));
            });
        }) << kStored;
        // By default QByteArray::fromBase64() skips characters outside the alphabet, so the *
        // would go unnoticed; the reader has to decode strictly.
        QTest::newRow("image text not Base64") << from(v3, [](QJsonObject& o) {
            editObject(o, "background", [](QJsonObject& b) { b.insert("imagePng", "iVBO*w0K"); });
        }) << kStored;
        QTest::newRow("image 16385 pixels wide") << from(v3, [](QJsonObject& o) {
            const QByteArray png = pngOf(solidImage(16385, 10));
            editObject(o, "background", [&](QJsonObject& b) {
                b.insert("imagePng", QString::fromLatin1(png.toBase64()));
            });
        }) << kStored;
        QTest::newRow("image that is no PNG") << from(v3, [](QJsonObject& o) {
            editObject(o, "background", [](QJsonObject& b) {
                b.insert("imagePng", QString::fromLatin1(QByteArray("GIF89a....").toBase64()));
            });
        }) << kStored;
        // The picture is the same 16 x 8 that the next row accepts, so the added chunks alone
        // cause the refusal.
        QTest::newRow("image with compressed text") << from(v3, [](QJsonObject& o) {
            const QByteArray png = withChunk(pngOf(solidImage(16, 8)), compressedTextChunks(16));
            editObject(o, "background", [&](QJsonObject& b) {
                b.insert("imagePng", QString::fromLatin1(png.toBase64()));
            });
        }) << kStored;
        QTest::newRow("image 16 x 8") << from(v3, [](QJsonObject& o) {
            const QByteArray png = pngOf(solidImage(16, 8));
            editObject(o, "background", [&](QJsonObject& b) {
                b.insert("imagePng", QString::fromLatin1(png.toBase64()));
            });
        }) << QString();

        // Zooms (timeline of 1000 ms).
        const QJsonObject zoomObject{{"id", "z"}, {"inMs", 0}, {"outMs", 500}, {"transitionMs", 100},
                                     {"scale", 2.0}, {"center", QJsonArray{0.5, 0.5}},
                                     {"followCursor", false}};
        auto withZooms = [&](const QJsonArray& zooms) {
            return from(v3, [&](QJsonObject& o) { o.insert("zooms", zooms); });
        };
        QTest::newRow("one zoom") << withZooms({zoomObject}) << QString();
        // Faults inside a single zoom give the text for stored data, also for an out point of 1001
        // on a timeline of 1000. The overlap row further down gets the zoom text: both its zooms
        // are valid alone, but y starts at 400, before z ends at 500.
        QTest::newRow("zoom past the timeline")
            << withZooms({from(zoomObject, [](QJsonObject& z) { z.insert("outMs", 1001); })}) << kStored;
        QTest::newRow("zoom with fraction")
            << withZooms({from(zoomObject, [](QJsonObject& z) { z.insert("inMs", 0.5); })}) << kStored;
        QTest::newRow("zoom with eighth key")
            << withZooms({from(zoomObject, [](QJsonObject& z) { z.insert("ease", 1); })}) << kStored;
        QTest::newRow("zoom centre of three")
            << withZooms({from(zoomObject, [](QJsonObject& z) { z.insert("center", QJsonArray{0.1, 0.2, 0.3}); })})
            << kStored;
        QTest::newRow("overlapping zooms")
            << withZooms({zoomObject, from(zoomObject, [](QJsonObject& z) {
                              z.insert("id", "y");
                              z.insert("inMs", 400);
                              z.insert("outMs", 900);
                          })})
            << kZoomMessage;

        // Lanes.
        QTest::newRow("lane id of 129") << from(v3, [](QJsonObject& o) {
            o.insert("overlayLanes", QJsonArray{QJsonArray{QString(129, u'x')}});
        }) << kStored;
        // An id may not repeat within one lane key, even in different rows. The two keys are
        // counted apart, as the next row shows, and an id is accepted although no zoom has it.
        QTest::newRow("lane id repeated") << from(v3, [](QJsonObject& o) {
            o.insert("zoomLanes", QJsonArray{QJsonArray{"a"}, QJsonArray{"a"}});
        }) << kStored;
        QTest::newRow("same id in both lane keys") << from(v3, [](QJsonObject& o) {
            o.insert("zoomLanes", QJsonArray{QJsonArray{"a"}});
            o.insert("overlayLanes", QJsonArray{QJsonArray{"a"}});
        }) << QString();
        QTest::newRow("1024 lane rows")
            << from(v3, [](QJsonObject& o) { o.insert("overlayLanes", lanes(1024, 0)); }) << QString();
        QTest::newRow("1025 lane rows")
            << from(v3, [](QJsonObject& o) { o.insert("overlayLanes", lanes(1025, 0)); }) << kStored;
        // 4 * 1024 = 4096 ids in just 4 rows, well under the row limit of 1024. The next row adds
        // one id that differs from the generated id0 to id4095, so the total is all that can be
        // wrong.
        QTest::newRow("4096 lane ids")
            << from(v3, [](QJsonObject& o) { o.insert("overlayLanes", lanes(4, 1024)); }) << QString();
        QTest::newRow("4097 lane ids") << from(v3, [](QJsonObject& o) {
            QJsonArray rows = lanes(4, 1024);
            rows.append(QJsonArray{"last"});
            o.insert("overlayLanes", rows);
        }) << kStored;
        QTest::newRow("lane id not a string") << from(v3, [](QJsonObject& o) {
            o.insert("overlayLanes", QJsonArray{QJsonArray{7}});
        }) << kStored;
    }

    void reader()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, message);
        VideoPresentation presentation;
        // This scale marks the target. A refused document must leave it untouched, so the result
        // may reach the target only once the whole document has been accepted.
        presentation.cursorScale = 2.5;
        const VideoPresentation before = presentation;
        QString error;
        const bool ok = videoPresentationFromJson(json, 1000, &presentation, &error);
        QCOMPARE(error, message);
        QCOMPARE(ok, message.isEmpty());
        if (!ok)
            QVERIFY(presentation == before);
    }

    void olderVersionsReadWithDefaults()
    {
        QJsonObject v1 = videoPresentationToJson(VideoPresentation());
        v1.insert("version", 1);
        v1.remove("webcam");
        VideoPresentation read;
        // Hides the webcam first. Version 1 says nothing about it, so the reader has to put the
        // default back instead of keeping what the target held.
        read.webcam.visible = false;
        QString error;
        QVERIFY(videoPresentationFromJson(v1, 1000, &read, &error));
        QVERIFY(read == VideoPresentation());

        QJsonObject v2 = videoPresentationToJson(changed([](VideoPresentation& p) {
            p.webcam.boundsSpace = 1;
        }));
        // With the key removed, nothing tells the reader about the 1 set above; for version 2 it
        // takes 0.
        v2.insert("version", 2);
        editObject(v2, "webcam", [](QJsonObject& w) { w.remove("boundsSpace"); });
        QVERIFY(videoPresentationFromJson(v2, 1000, &read, &error));
        QCOMPARE(read.webcam.boundsSpace, 0);
    }
};

GLIMMORA_TEST_MAIN(TestPresentationJson)
#include "tst_presentationjson.moc"
