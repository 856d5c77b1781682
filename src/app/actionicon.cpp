/*
 * Draws action icons as vector shapes and gives QActions their icon, tool tip and status tip.
 * ActionIconEngine::pixmap() returns a kept image of the same look or has paint() make one;
 * paint() maps a 24 by 24 design grid onto the target square, picks a palette colour and leaves
 * the shapes to drawIcon(). decorateAction() puts such an icon on an action and builds the tips
 * from its text, its toolHelp property or the help table, and its shortcuts. A signal connection
 * and an ActionHelpWatcher rebuild the tips when the action changes later.
 */
#include "app/actionicon.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextDocument>
#include <QWidget>

#include <initializer_list>
#include <utility>

namespace glimmora {

namespace {

// Pairs an icon with its help sentence. The table is constexpr, so the text stays an untranslated
// literal until iconHelp() looks it up.
struct HelpRow {
    // Holds the integer value of an ActionIcon. Renumbering the enumeration without adjusting the
    // table would attach help to the wrong icons.
    int icon;
    // QT_TRANSLATE_NOOP only marks the literal for extraction. Its context "QObject" has to equal
    // the one iconHelp() passes to translate(), or the translation is not found.
    const char* text;
};

// Icons without a row have no help text of their own.
constexpr HelpRow helpRows[] = {
    {0, QT_TRANSLATE_NOOP("QObject", "Ein Fenster oder einen Bereich für eine neue Aufnahme auswählen.")},
    {1, QT_TRANSLATE_NOOP("QObject", "Die laufende Aufnahme oder Texterkennung abbrechen.")},
    {2, QT_TRANSLATE_NOOP("QObject", "Eine gespeicherte Aufnahme oder ein bearbeitbares Projekt öffnen.")},
    {3, QT_TRANSLATE_NOOP("QObject", "Gespeicherte Bilder und Videos im Archiv anzeigen und verwalten.")},
    {4, QT_TRANSLATE_NOOP("QObject", "Das fertige Bild oder Video als Datei speichern.")},
    {5, QT_TRANSLATE_NOOP("QObject", "Das bearbeitbare Projekt unter einem anderen Namen oder an einem anderen Ort speichern.")},
    {6, QT_TRANSLATE_NOOP("QObject", "Die sichtbare Bildkomposition als fertige PNG- oder JPEG-Datei exportieren.")},
    {7, QT_TRANSLATE_NOOP("QObject", "Die aktuelle Aufnahme in der Cloud teilen und den Freigabelink kopieren.")},
    {8, QT_TRANSLATE_NOOP("QObject", "Den letzten Bearbeitungsschritt rückgängig machen.")},
    {9, QT_TRANSLATE_NOOP("QObject", "Den zuletzt rückgängig gemachten Bearbeitungsschritt wiederholen.")},
    {10, QT_TRANSLATE_NOOP("QObject", "Das gesamte Bild in die verfügbare Arbeitsfläche einpassen.")},
    {11, QT_TRANSLATE_NOOP("QObject", "Das Bild in Originalgröße anzeigen: ein Bildpixel pro Bildschirmpixel.")},
    {12, QT_TRANSLATE_NOOP("QObject", "Die Ansicht vergrößern, ohne die Bilddatei zu verändern.")},
    {13, QT_TRANSLATE_NOOP("QObject", "Die Ansicht verkleinern, ohne die Bilddatei zu verändern.")},
    {14, QT_TRANSLATE_NOOP("QObject", "Ein Objekt anklicken, verschieben oder an seinen Griffen vergrößern und verkleinern.")},
    {15, QT_TRANSLATE_NOOP("QObject", "Ziehen, um einen Pfeil zu zeichnen. Umschalt richtet ihn waagerecht oder senkrecht aus.")},
    {16, QT_TRANSLATE_NOOP("QObject", "Ziehen, um eine Linie zu zeichnen. Umschalt richtet sie waagerecht oder senkrecht aus.")},
    {17, QT_TRANSLATE_NOOP("QObject", "Ziehen, um einen rechteckigen Rahmen oder eine gefüllte Fläche zu zeichnen.")},
    {18, QT_TRANSLATE_NOOP("QObject", "Ziehen, um einen ovalen Rahmen oder eine gefüllte Ellipse zu zeichnen.")},
    {19, QT_TRANSLATE_NOOP("QObject", "Klicken oder einen Textbereich aufziehen. Vorhandenen Text mit Doppelklick bearbeiten.")},
    {20, QT_TRANSLATE_NOOP("QObject", "Pro Klick einen Kreis mit fortlaufender Nummer setzen: 1, 2, 3 …")},
    {21, QT_TRANSLATE_NOOP("QObject", "Einen Bereich mit einer transparenten Farbfläche hervorheben.")},
    {22, QT_TRANSLATE_NOOP("QObject", "Einen Bereich mit einer deckenden Fläche verdecken. Die Originalpixel bleiben im bearbeitbaren Projekt erhalten.")},
    {23, QT_TRANSLATE_NOOP("QObject", "Einen Bereich durch sichtbare Pixelblöcke unkenntlicher machen.")},
    {24, QT_TRANSLATE_NOOP("QObject", "Den Bildausschnitt durch Ziehen festlegen. Der Bereich außerhalb wird beim Bildexport weggelassen.")},
    {25, QT_TRANSLATE_NOOP("QObject", "Hintergrund, Abstand, Schatten und Rundungen der Bildaufnahme gestalten.")},
    {26, QT_TRANSLATE_NOOP("QObject", "Die sichtbare Bildkomposition in die Zwischenablage kopieren.")},
    {27, QT_TRANSLATE_NOOP("QObject", "Text im aktuellen Bild lokal erkennen und als unformatierten Text kopieren.")},
    {28, QT_TRANSLATE_NOOP("QObject", "Ein Bild aus der Zwischenablage als neue Bearbeitung öffnen.")},
    {29, QT_TRANSLATE_NOOP("QObject", "Das ausgewählte Zeichenobjekt entfernen. Rückgängig stellt es wieder her.")},
    {30, QT_TRANSLATE_NOOP("QObject", "Den Videoclip an der aktuellen Abspielposition teilen.")},
    {31, QT_TRANSLATE_NOOP("QObject", "Das ausgewählte Objekt eine Ebene nach vorne verschieben.")},
    {32, QT_TRANSLATE_NOOP("QObject", "Das ausgewählte Objekt eine Ebene nach hinten verschieben.")},
    {33, QT_TRANSLATE_NOOP("QObject", "Das ausgewählte Objekt in die oberste Ebene verschieben.")},
    {34, QT_TRANSLATE_NOOP("QObject", "Das ausgewählte Objekt in die unterste Ebene verschieben.")},
    {35, QT_TRANSLATE_NOOP("QObject", "Den Zuschnitt aufheben und wieder das vollständige Bild anzeigen.")},
    {36, QT_TRANSLATE_NOOP("QObject", "Erneut prüfen, welche Aufnahmemöglichkeiten verfügbar sind.")},
    {37, QT_TRANSLATE_NOOP("QObject", "Ein eigenes Beispielbild zum Ausprobieren der Zeichenwerkzeuge öffnen.")},
    {38, QT_TRANSLATE_NOOP("QObject", "Glimmora einschließlich des Aufnahmepanels vollständig beenden.")},
    {48, QT_TRANSLATE_NOOP("QObject", "Sprache, Aufnahme, Editor, Archiv und Export einstellen.")},
    {50, QT_TRANSLATE_NOOP("QObject", "Vorhandene Tags auswählen oder neue Tags für die Aufnahme anlegen.")},
    {52, QT_TRANSLATE_NOOP("QObject", "Eine Videodatei zum Abspielen und Bearbeiten öffnen.")},
    {53, QT_TRANSLATE_NOOP("QObject", "Eine zuletzt geöffnete Datei erneut auswählen.")},
    {65, QT_TRANSLATE_NOOP("QObject", "Ein Bild aus der Zwischenablage oder einer Datei als bearbeitbares Objekt einfügen.")},
    {66, QT_TRANSLATE_NOOP("QObject", "Bearbeitetes Bild als eigenes Fenster immer im Vordergrund zum Vergleichen anzeigen.")},
    {67, QT_TRANSLATE_NOOP("QObject", "Darstellung des aufgenommenen Mauszeigers im Video einstellen.")},
    {68, QT_TRANSLATE_NOOP("QObject", "Position, Größe und Form der Webcam im Video einstellen.")},
    {69, QT_TRANSLATE_NOOP("QObject", "Einen Bereich aufziehen. Das Detail bleibt hell und die Umgebung wird abgedunkelt.")},
    {72, QT_TRANSLATE_NOOP("QObject", "Zwei Messpunkte anklicken, dann Maßlinie und Maßzahl platzieren.")},
};

// Searches the table from the top and translates the match at the time of the call, so the result
// follows the translators installed then. An icon without a row gives an empty string, which
// decorateAction() takes as "name only".
QString iconHelp(ActionIcon icon)
{
    for (const HelpRow& row : helpRows) {
        if (row.icon == int(icon))
            return QCoreApplication::translate("QObject", row.text);
    }
    return {};
}

// Drawing helpers in design units of the 24 by 24 grid.
void line(QPainter* p, qreal x1, qreal y1, qreal x2, qreal y2)
{
    p->drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void polyline(QPainter* p, std::initializer_list<QPointF> points)
{
    // The list's elements lie contiguously, so its begin pointer serves as the point array. The
    // line stays open: the last point is not joined to the first.
    p->drawPolyline(points.begin(), int(points.size()));
}

void box(QPainter* p, qreal x, qreal y, qreal w, qreal h)
{
    p->drawRect(QRectF(x, y, w, h));
}

void roundedBox(QPainter* p, qreal x, qreal y, qreal w, qreal h, qreal r)
{
    // The radii are absolute lengths in grid units, not percentages of the box, so they scale with
    // the icon.
    p->drawRoundedRect(QRectF(x, y, w, h), r, r);
}

void circle(QPainter* p, qreal x, qreal y, qreal r)
{
    p->drawEllipse(QPointF(x, y), r, r);
}

// Takes the top left corner and size of the bounding box, whereas circle() takes the centre and a
// radius.
void ellipseIn(QPainter* p, qreal x, qreal y, qreal w, qreal h)
{
    p->drawEllipse(QRectF(x, y, w, h));
}

// The defaults give square caps and bevel joins, unlike the round pen that paint() sets. Shapes
// drawn after a switch to this pen therefore get square ends unless the caller passes another cap.
QPen plainPen(const QColor& color, qreal width, Qt::PenCapStyle cap = Qt::SquareCap,
              Qt::PenJoinStyle join = Qt::BevelJoin)
{
    return QPen(QBrush(color), width, Qt::SolidLine, cap, join);
}

// Four open corners on the square from 3 to 21, leaving the middle from 8 to 16 free on each side.
// ZoomFit and RecognizeText draw their own content inside.
void cornerBrackets(QPainter* p)
{
    polyline(p, {{3, 8}, {3, 3}, {8, 3}});
    polyline(p, {{16, 3}, {21, 3}, {21, 8}});
    polyline(p, {{3, 16}, {3, 21}, {8, 21}});
    polyline(p, {{16, 21}, {21, 21}, {21, 16}});
}

void saveDisk(QPainter* p)
{
    // The body ends at y = 3 + 18 = 21 and the lower box at 14 + 7 = 21, so the two share the
    // bottom edge.
    roundedBox(p, 4, 3, 16, 18, 1);
    box(p, 8, 3, 8, 6);
    box(p, 8, 14, 8, 7);
}

void exportBox(QPainter* p)
{
    polyline(p, {{4, 9}, {4, 21}, {17, 21}, {17, 16}});
    line(p, 10, 14, 20, 4);
    polyline(p, {{13, 4}, {20, 4}, {20, 11}});
}

// The curve begins at the arrow's tip (5, 8), and both strokes of the head start from the same
// point. Redo reuses this shape mirrored, so a change here alters both icons.
void undoArrow(QPainter* p)
{
    QPainterPath path(QPointF(5, 8));
    path.cubicTo(QPointF(20, 2), QPointF(23, 18), QPointF(11, 19));
    p->drawPath(path);
    line(p, 5, 8, 6, 3);
    line(p, 5, 8, 10, 9);
}

void magnifier(QPainter* p, bool plus)
{
    // The lens spans 3 to 16 in both directions, which puts its centre at 9.5. The minus and plus
    // strokes run through that centre from 6 to 13.
    ellipseIn(p, 3, 3, 13, 13);
    line(p, 14, 14, 21, 21);
    line(p, 6, 9.5, 13, 9.5);
    if (plus)
        line(p, 9.5, 6, 9.5, 13);
}

void cropMarks(QPainter* p)
{
    // The four lines enclose a square from 7 to 18, and each overshoots it by 4 units at one end.
    line(p, 3, 7, 18, 7);
    line(p, 7, 3, 7, 18);
    line(p, 7, 18, 22, 18);
    line(p, 18, 7, 18, 22);
}

// Tip at (18, y); an up arrow points up, a down arrow down.
void layerArrow(QPainter* p, qreal y, bool up)
{
    // y grows downwards, so a shaft that hangs below its tip belongs to an up arrow. With y = 3
    // and up, the shaft runs from 3 to 11 and the barbs end at 6; with y = 11 and down, it runs
    // from 11 back to 3 and the barbs end at 8.
    const qreal d = up ? 1 : -1;
    line(p, 18, y, 18, y + 8 * d);
    line(p, 18, y, 15, y + 3 * d);
    line(p, 18, y, 21, y + 3 * d);
}

void alignmentLines(QPainter* p, ActionIcon icon)
{
    for (int i = 0; i < 4; ++i) {
        // The rows lie at y = 5, 10, 15 and 20, and the lengths alternate between 18 and 12. A
        // short row runs from 3 to 15 when left aligned, 6 to 18 when centred and 9 to 21 when
        // right aligned. Justified rows ignore the length and span 3 to 21.
        const qreal y = 5 + 5 * i;
        const qreal length = (i % 2 == 0) ? 18 : 12;
        switch (icon) {
        case ActionIcon::AlignJustify: line(p, 3, y, 21, y); break;
        case ActionIcon::AlignLeft: line(p, 3, y, 3 + length, y); break;
        case ActionIcon::AlignCenter: line(p, (24 - length) / 2, y, (24 + length) / 2, y); break;
        // Serves AlignRight, the one remaining value that drawIcon() passes here.
        default: line(p, 21 - length, y, 21, y); break;
        }
    }
}

// The icon argument only selects italic, strike-out or underline. Its default matches none of the
// three, so a caller that leaves it out gets upright, undecorated text.
void centredText(QPainter* p, const QRectF& area, const QString& text, int pixelSize, bool bold,
                 ActionIcon icon = ActionIcon::ZoomActualSize)
{
    QFont font = QApplication::font();
    // The size counts in grid units, because the painter's scale applies to text too: 12 becomes
    // 24 device pixels when the icon is painted 48 pixels wide.
    font.setPixelSize(pixelSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // All three styles are set explicitly, also to false, so that a style of the application font
    // does not carry over into the other letters.
    font.setItalic(icon == ActionIcon::Italic);
    font.setStrikeOut(icon == ActionIcon::StrikeOut);
    font.setUnderline(icon == ActionIcon::Underline);
    p->setFont(font);
    p->drawText(area, Qt::AlignCenter, text);
}

void centreHorizontal(QPainter* p)
{
    // The axis at x = 12 is also the middle of both bars, which span 5 to 19 and 8 to 16.
    // CenterVertical turns the same drawing by 90 degrees.
    line(p, 12, 2, 12, 22);
    box(p, 5, 5, 14, 5);
    box(p, 8, 14, 8, 5);
}

// Draws the shapes of one icon; the painter already carries the default pen
// in `color` and no brush. `disabled` keeps the coloured icons monochrome.
void drawIcon(QPainter* p, ActionIcon icon, const QColor& color, bool disabled)
{
    // Supplies the secondary colours of Step, Redaction and InsertImage. They come from the
    // application's palette even when the main colour comes from a widget, which is why pixmap()
    // compares the keys of both palettes.
    const QPalette app = QGuiApplication::palette();
    // There is no default branch, so an icon without a case leaves its area unpainted. Cases may
    // change pen, brush and transform without undoing it, because paint() saves and restores the
    // painter around this call.
    switch (icon) {
    case ActionIcon::Capture:
        roundedBox(p, 3, 7, 18, 13, 2);
        ellipseIn(p, 8, 10, 8, 8);
        polyline(p, {{7, 7}, {9, 4}, {15, 4}, {17, 7}});
        break;
    case ActionIcon::Cancel:
        line(p, 6, 6, 18, 18);
        line(p, 18, 6, 6, 18);
        break;
    case ActionIcon::Open: {
        QPainterPath path(QPointF(3, 19));
        for (const QPointF& point : {QPointF(3, 5), QPointF(9, 5), QPointF(12, 8), QPointF(20, 8), QPointF(20, 10)})
            path.lineTo(point);
        // Starts a second subpath for the front flap. closeSubpath() then closes just the flap,
        // while the back of the folder stays an open line.
        path.moveTo(3, 19);
        path.lineTo(7, 10);
        path.lineTo(22, 10);
        path.lineTo(18, 19);
        path.closeSubpath();
        p->drawPath(path);
        break;
    }
    case ActionIcon::Archive:
        roundedBox(p, 3, 4, 18, 5, 1);
        box(p, 5, 9, 14, 12);
        line(p, 10, 13, 14, 13);
        break;
    case ActionIcon::Save:
        saveDisk(p);
        break;
    case ActionIcon::SaveAs:
        saveDisk(p);
        line(p, 14, 18, 22, 10);
        line(p, 14, 18, 13, 21);
        break;
    case ActionIcon::Export:
    case ActionIcon::Share:
        exportBox(p);
        break;
    case ActionIcon::Undo:
        undoArrow(p);
        break;
    case ActionIcon::Redo:
        // Mirrors the undo arrow within the grid: x becomes 24 - x, so its tip moves from (5, 8)
        // to (19, 8). The scale alone would turn x into -x and put the drawing left of the icon's
        // square.
        p->translate(24, 0);
        p->scale(-1, 1);
        undoArrow(p);
        break;
    case ActionIcon::ZoomFit:
        cornerBrackets(p);
        box(p, 7, 8, 10, 8);
        break;
    case ActionIcon::ZoomActualSize:
        centredText(p, QRectF(0, 1, 24, 22), QStringLiteral("1:1"), 12, true);
        break;
    case ActionIcon::ZoomIn:
        magnifier(p, true);
        break;
    case ActionIcon::ZoomOut:
        magnifier(p, false);
        break;
    case ActionIcon::Select: {
        const QPointF points[] = {{5, 3}, {19, 13}, {13, 14}, {17, 21}, {13, 23}, {9, 16}, {5, 20}};
        // A polygon joins its last point to the first by itself, so the start is not repeated.
        // With no brush set, just the outline appears.
        p->drawPolygon(points, 7, Qt::OddEvenFill);
        break;
    }
    case ActionIcon::Arrow:
        line(p, 4, 20, 20, 4);
        polyline(p, {{11, 4}, {20, 4}, {20, 13}});
        break;
    case ActionIcon::Line:
        line(p, 4, 20, 20, 4);
        break;
    case ActionIcon::Rectangle:
        box(p, 3, 5, 18, 14);
        break;
    case ActionIcon::Ellipse:
        ellipseIn(p, 3, 5, 18, 14);
        break;
    case ActionIcon::Text:
        line(p, 4, 4, 20, 4);
        line(p, 12, 4, 12, 21);
        line(p, 8, 21, 16, 21);
        break;
    case ActionIcon::Step: {
        // The disc has a fixed red in the enabled state. When disabled it takes the icon colour,
        // so no red remains in a greyed-out button.
        p->setBrush(disabled ? color : QColor(0xdc, 0x35, 0x45));
        p->setPen(plainPen(disabled ? color : QColor(Qt::white), 1));
        ellipseIn(p, 2, 2, 20, 20);
        p->setBrush(Qt::NoBrush);
        // The digit 1 is drawn on top of the disc and needs a contrasting colour. White serves the
        // enabled state; the disabled disc already has the icon colour, so the digit takes the
        // disabled button colour instead.
        p->setPen(plainPen(disabled ? app.color(QPalette::Disabled, QPalette::Button) : QColor(Qt::white), 2));
        line(p, 9, 9, 12, 7);
        line(p, 12, 7, 12, 17);
        line(p, 9, 17, 15, 17);
        break;
    }
    case ActionIcon::Highlight: {
        const QPointF tip[] = {{6, 14}, {14, 4}, {20, 9}, {12, 18}};
        p->drawPolygon(tip, 4);
        line(p, 6, 14, 4, 20);
        line(p, 4, 20, 12, 18);
        // Set after the pen body so that just the marker stroke below it is amber and thicker.
        p->setPen(plainPen(disabled ? color : QColor(0xe1, 0xaa, 0x18), 3));
        line(p, 3, 23, 20, 23);
        break;
    }
    case ActionIcon::Redaction:
        p->setBrush(color);
        roundedBox(p, 3, 7, 18, 11, 1);
        p->setBrush(Qt::NoBrush);
        // The stroke in the button colour lies on the filled bar and looks like a gap cut into it.
        // Drawn before the bar, it would be covered.
        p->setPen(plainPen(app.color(disabled ? QPalette::Disabled : QPalette::Active, QPalette::Button), 1.3));
        line(p, 7, 12.5, 17, 12.5);
        break;
    case ActionIcon::Pixelate:
        p->setPen(Qt::NoPen);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                QColor cell = color;
                // Forms a checkerboard: cells whose row and column add up to an even number are
                // opaque, the others get alpha 100. The cell at row 0, column 0 is opaque and the
                // one at row 0, column 1 is faint.
                cell.setAlpha((row + column) % 2 == 0 ? 255 : 100);
                // Cells of 5 units at a pitch of 6 leave a gap of 1 between neighbours. The
                // columns start at 3, 9 and 15, so the pattern ends at 20.
                p->fillRect(QRectF(3 + 6 * column, 3 + 6 * row, 5, 5), cell);
            }
        }
        break;
    case ActionIcon::Crop:
        cropMarks(p);
        break;
    case ActionIcon::Background: {
        roundedBox(p, 2, 3, 20, 18, 2);
        // Multiplies the current opacity instead of replacing it, so a painter already at 0.5
        // fills at 0.11. It is put back before the inner box, which would otherwise be faint as
        // well.
        const qreal opacity = p->opacity();
        p->setOpacity(opacity * 0.22);
        p->fillRect(QRectF(3, 4, 18, 16), color);
        p->setOpacity(opacity);
        roundedBox(p, 7, 8, 10, 8, 1);
        break;
    }
    case ActionIcon::Copy:
        roundedBox(p, 8, 7, 12, 14, 1);
        // Traces only the top and left edges of the rear sheet, since the front one hides the
        // rest.
        polyline(p, {{15, 3}, {4, 3}, {4, 16}});
        break;
    case ActionIcon::RecognizeText:
        cornerBrackets(p);
        line(p, 8, 8, 16, 8);
        line(p, 12, 8, 12, 17);
        line(p, 10, 17, 14, 17);
        break;
    case ActionIcon::PasteAsNew:
        roundedBox(p, 5, 5, 14, 17, 1);
        roundedBox(p, 8, 2, 8, 6, 1);
        line(p, 9, 12, 15, 12);
        line(p, 9, 16, 15, 16);
        break;
    case ActionIcon::Delete:
        line(p, 3, 6, 21, 6);
        line(p, 9, 3, 15, 3);
        polyline(p, {{6, 6}, {7, 21}, {17, 21}, {18, 6}});
        line(p, 10, 10, 10, 17);
        line(p, 14, 10, 14, 17);
        break;
    case ActionIcon::SplitClip:
        circle(p, 6, 17, 3);
        circle(p, 18, 17, 3);
        // The blades are mirror images about x = 12 and cross there, above the two handles.
        line(p, 8, 15, 19, 3);
        line(p, 16, 15, 5, 3);
        break;
    case ActionIcon::BringForward:
        box(p, 3, 12, 10, 7);
        line(p, 5, 22, 15, 22);
        layerArrow(p, 3, true);
        break;
    case ActionIcon::SendBackward:
        box(p, 3, 12, 10, 7);
        line(p, 5, 22, 15, 22);
        layerArrow(p, 11, false);
        break;
    case ActionIcon::BringToFront:
        box(p, 3, 9, 10, 7);
        line(p, 3, 4, 21, 4);
        // The tip at y = 6 stops 2 units below the bar at y = 4, so the arrow seems to push
        // against it.
        layerArrow(p, 6, true);
        break;
    case ActionIcon::SendToBack:
        box(p, 3, 9, 10, 7);
        line(p, 3, 21, 21, 21);
        layerArrow(p, 9, false);
        break;
    case ActionIcon::ResetCrop:
        cropMarks(p);
        line(p, 3, 22, 22, 3);
        break;
    case ActionIcon::Refresh: {
        QPainterPath path(QPointF(19, 7));
        path.cubicTo(QPointF(12, -1), QPointF(2, 5), QPointF(4, 14));
        // Continues the first curve without a kink: the control points (2, 5) and (6, 23) lie on
        // one straight line through the joint (4, 14).
        path.cubicTo(QPointF(6, 23), QPointF(18, 23), QPointF(20, 15));
        p->drawPath(path);
        line(p, 19, 7, 14, 7);
        line(p, 19, 7, 19, 2);
        break;
    }
    case ActionIcon::SampleImage:
        box(p, 3, 3, 18, 18);
        ellipseIn(p, 6, 6, 4, 4);
        polyline(p, {{4, 18}, {10, 12}, {14, 16}, {17, 12}, {21, 17}});
        break;
    case ActionIcon::Quit:
        polyline(p, {{10, 3}, {4, 3}, {4, 21}, {10, 21}});
        line(p, 10, 12, 22, 12);
        polyline(p, {{17, 7}, {22, 12}, {17, 17}});
        break;
    case ActionIcon::Palette: {
        ellipseIn(p, 3, 3, 18, 18);
        // Without a pen the dots have no outline, which would otherwise appear in the icon colour
        // around each of them.
        p->setPen(Qt::NoPen);
        const std::pair<QPointF, QColor> dots[] = {
            {{7, 9}, QColor(0xdc, 0x35, 0x45)},
            {{12, 6.5}, QColor(0xf5, 0x9e, 0x0b)},
            {{17, 9}, QColor(0x16, 0xa3, 0x4a)},
            {{17, 14}, QColor(0x25, 0x63, 0xeb)},
        };
        for (const auto& [centre, dot] : dots) {
            // In the disabled state all four dots fall back to the icon colour.
            p->setBrush(disabled ? color : dot);
            circle(p, centre.x(), centre.y(), 1.8);
        }
        // Brush and pen have to be set again here, because the ring would otherwise be filled like
        // the last dot and have no outline.
        p->setBrush(Qt::NoBrush);
        p->setPen(plainPen(color, 1.3));
        circle(p, 9, 16, 2);
        break;
    }
    case ActionIcon::ThemeLight:
        circle(p, 12, 12, 4);
        line(p, 12, 2, 12, 4);
        line(p, 12, 20, 12, 22);
        line(p, 2, 12, 4, 12);
        line(p, 20, 12, 22, 12);
        line(p, 5, 5, 6.5, 6.5);
        line(p, 17.5, 17.5, 19, 19);
        line(p, 5, 19, 6.5, 17.5);
        line(p, 17.5, 6.5, 19, 5);
        break;
    case ActionIcon::ThemeDark: {
        QPainterPath path(QPointF(19.5, 15));
        path.cubicTo(QPointF(10.5, 18), QPointF(6, 10.5), QPointF(9.5, 3));
        path.cubicTo(QPointF(-1, 6), QPointF(2, 21), QPointF(12, 21));
        // The last curve returns to the starting point (19.5, 15), so the crescent is closed
        // without closeSubpath().
        path.cubicTo(QPointF(15, 21), QPointF(18.5, 18.5), QPointF(19.5, 15));
        p->drawPath(path);
        break;
    }
    case ActionIcon::ChevronDown:
        polyline(p, {{6, 9}, {12, 15}, {18, 9}});
        break;
    case ActionIcon::ChevronUp:
        polyline(p, {{6, 15}, {12, 9}, {18, 15}});
        break;
    case ActionIcon::WindowMinimize:
        line(p, 5, 16, 19, 16);
        break;
    case ActionIcon::WindowMaximize:
        roundedBox(p, 5, 5, 14, 14, 1);
        break;
    case ActionIcon::WindowRestore:
        roundedBox(p, 4, 8, 12, 12, 1);
        // Shows just the visible part of the rear window: it starts on the top edge of the front
        // one at (8, 8) and ends on its right edge at (16, 16).
        polyline(p, {{8, 8}, {8, 4}, {20, 4}, {20, 16}, {16, 16}});
        break;
    case ActionIcon::Document:
        roundedBox(p, 5, 3, 14, 18, 2);
        line(p, 9, 8, 15, 8);
        line(p, 9, 12, 15, 12);
        line(p, 9, 16, 13, 16);
        break;
    case ActionIcon::Settings:
        circle(p, 12, 12, 6.5);
        circle(p, 12, 12, 2.5);
        for (int k = 0; k < 8; ++k) {
            // Each tooth starts from the unrotated grid. Without the save and restore, the
            // translations and rotations would add up from one tooth to the next.
            p->save();
            p->translate(12, 12);
            p->rotate(k * 45.0);
            // The tooth reaches from the outer ring's radius 6.5 to 9.5, pointing up before
            // rotation. For k = 2 the angle is 90 degrees, and the outer end lands at (21.5, 12)
            // on the right.
            line(p, 0, -6.5, 0, -9.5);
            p->restore();
        }
        break;
    case ActionIcon::Adjustments:
        // The gaps in the three tracks are exactly as wide as the knobs: the first leaves out 8 to
        // 12 for the circle of radius 2 at x = 10. Moving a knob means moving its gap too.
        line(p, 4, 6, 8, 6);
        line(p, 12, 6, 20, 6);
        line(p, 4, 12, 14, 12);
        line(p, 18, 12, 20, 12);
        line(p, 4, 18, 6, 18);
        line(p, 10, 18, 20, 18);
        circle(p, 10, 6, 2);
        circle(p, 16, 12, 2);
        circle(p, 8, 18, 2);
        break;
    case ActionIcon::Tags: {
        QPainterPath path(QPointF(3, 4));
        path.lineTo(12, 4);
        path.lineTo(22, 14);
        path.lineTo(13, 22);
        path.lineTo(3, 12);
        path.closeSubpath();
        p->drawPath(path);
        circle(p, 7.5, 8, 1.4);
        break;
    }
    case ActionIcon::Back:
        line(p, 5, 12, 20, 12);
        line(p, 5, 12, 11, 6);
        line(p, 5, 12, 11, 18);
        break;
    case ActionIcon::OpenVideo: {
        roundedBox(p, 3, 5, 18, 14, 2);
        const QPointF triangle[] = {{10, 9}, {16, 12}, {10, 15}};
        p->drawPolygon(triangle, 3);
        break;
    }
    case ActionIcon::RecentFiles: {
        QPainterPath path(QPointF(4, 7));
        path.cubicTo(QPointF(8, 1), QPointF(18, 1), QPointF(21, 10));
        path.cubicTo(QPointF(24, 20), QPointF(9, 25), QPointF(4, 17));
        p->drawPath(path);
        line(p, 4, 7, 4, 2);
        line(p, 4, 7, 9, 7);
        // The hands meet at (12, 12) and turn the open ring with its arrowhead into a clock.
        polyline(p, {{12, 7}, {12, 12}, {16, 14}});
        break;
    }
    case ActionIcon::AlignLeft:
    case ActionIcon::AlignCenter:
    case ActionIcon::AlignJustify:
    case ActionIcon::AlignRight:
        alignmentLines(p, icon);
        break;
    case ActionIcon::Bold:
        // Bold is requested through the weight argument; the other three letters pass false and
        // get their style from the icon value.
        centredText(p, QRectF(0, 0, 24, 24), QStringLiteral("B"), 19, true, icon);
        break;
    case ActionIcon::Italic:
        centredText(p, QRectF(0, 0, 24, 24), QStringLiteral("I"), 19, false, icon);
        break;
    case ActionIcon::StrikeOut:
        centredText(p, QRectF(0, 0, 24, 24), QStringLiteral("S"), 19, false, icon);
        break;
    case ActionIcon::Underline:
        centredText(p, QRectF(0, 0, 24, 24), QStringLiteral("U"), 19, false, icon);
        break;
    case ActionIcon::CenterHorizontal:
        centreHorizontal(p);
        break;
    case ActionIcon::CenterVertical:
        // A point (x, y) ends up at (24 - y, x). The axis from (12, 2) to (12, 22) thus becomes a
        // horizontal one from (22, 12) to (2, 12), and the drawing stays within the grid.
        p->translate(24, 0);
        p->rotate(90);
        centreHorizontal(p);
        break;
    case ActionIcon::ColorPicker: {
        const QPointF body[] = {{5, 15}, {14, 6}, {18, 10}, {9, 19}, {5, 19}};
        p->drawPolygon(body, 5);
        line(p, 12, 4, 20, 12);
        roundedBox(p, 16, 2, 5, 6, 2);
        line(p, 5, 19, 3, 21);
        break;
    }
    case ActionIcon::InsertImage:
        roundedBox(p, 3, 4, 17, 15, 1);
        circle(p, 8, 8, 1.5);
        polyline(p, {{4, 17}, {10, 11}, {14, 15}, {17, 12}});
        // Clear the corner for the plus sign.
        p->fillRect(QRectF(14, 14, 10, 10), app.brush(QPalette::Window));
        // The plus is centred on (19, 19), the middle of the cleared 10 by 10 area. It has to
        // follow the clearing, and the picture has to precede it.
        line(p, 19, 15, 19, 23);
        line(p, 15, 19, 23, 19);
        break;
    case ActionIcon::PinImage: {
        // Rotates about the grid's centre instead of its origin: the centre is moved to the
        // origin, turned and moved back. The needle, drawn straight down to (12, 21), ends at
        // about (5.6, 18.4) in the lower left.
        p->translate(12, 12);
        p->rotate(45);
        p->translate(-12, -12);
        QPainterPath path(QPointF(8, 3));
        for (const QPointF& point : {QPointF(16, 3), QPointF(16, 5), QPointF(14, 5), QPointF(14, 10),
                                     QPointF(17, 13), QPointF(17, 15), QPointF(7, 15), QPointF(7, 13),
                                     QPointF(10, 10), QPointF(10, 5), QPointF(8, 5)})
            path.lineTo(point);
        path.closeSubpath();
        p->drawPath(path);
        line(p, 12, 15, 12, 21);
        break;
    }
    case ActionIcon::CursorSettings: {
        const QPointF pointer[] = {{5, 5}, {17, 13}, {12, 14}, {15, 20}, {12, 21}, {9, 15}, {5, 18}};
        p->drawPolygon(pointer, 7);
        line(p, 14, 3, 16, 5);
        line(p, 19, 7, 21, 7);
        line(p, 20, 2, 19, 3);
        break;
    }
    case ActionIcon::Webcam:
        roundedBox(p, 3, 3, 18, 13, 3);
        circle(p, 12, 9.5, 3.4);
        line(p, 12, 16, 12, 21);
        line(p, 7, 21, 17, 21);
        break;
    case ActionIcon::Spotlight: {
        QPainterPath path;
        // Points inside the inner rectangle are enclosed twice, which odd-even filling counts as
        // outside. That leaves the bright hole; a winding fill would paint it over.
        path.setFillRule(Qt::OddEvenFill);
        path.addRoundedRect(QRectF(2, 4, 20, 16), 3, 3);
        path.addRoundedRect(QRectF(6.5, 8.5, 11, 7), 1.5, 1.5);
        p->fillPath(path, color);
        break;
    }
    case ActionIcon::Add:
        line(p, 4, 12, 20, 12);
        line(p, 12, 4, 12, 20);
        break;
    case ActionIcon::DragHandle:
        // The dots are filled shapes without an outline, which would make them larger. Two columns
        // at 8 and 16 and three rows at 5, 12 and 19 give six dots of diameter 3.8.
        p->setPen(Qt::NoPen);
        p->setBrush(color);
        for (const qreal x : {8.0, 16.0}) {
            for (const qreal y : {5.0, 12.0, 19.0})
                ellipseIn(p, x - 1.9, y - 1.9, 3.8, 3.8);
        }
        break;
    case ActionIcon::Dimension:
        p->setPen(plainPen(color, 1.4, Qt::RoundCap));
        line(p, 2, 10, 22, 10);
        line(p, 5, 6, 5, 20);
        line(p, 19, 6, 19, 20);
        // The thicker slashes are centred on the points where the measuring line crosses the side
        // lines, (5, 10) and (19, 10).
        p->setPen(plainPen(color, 2.4, Qt::RoundCap));
        line(p, 2.5, 12.5, 7.5, 7.5);
        line(p, 16.5, 12.5, 21.5, 7.5);
        break;
    }
}

} // namespace

// The widget may be null; the application's palette then supplies the colours.
ActionIconEngine::ActionIconEngine(ActionIcon icon, QPalette::ColorRole role, const QWidget* widget)
    : m_icon(icon)
    , m_role(role)
    , m_widget(widget)
{
}

ActionIconEngine::~ActionIconEngine() = default;

// Sets up the grid, colour and default pen for drawIcon(). An icon value outside the range or an
// empty rectangle paints nothing, and the painter comes back in its former state either way.
void ActionIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    painter->save();
    const int valueNumber = int(m_icon);
    if (valueNumber >= 0 && valueNumber < actionIconCount && !rect.isEmpty()) {
        // Uses the largest centred square. A 48 by 32 rectangle gives side 32, an offset of 8 from
        // the left and a scale of 4/3, so the default pen of 1.8 units becomes 2.4 pixels wide.
        const int side = qMin(rect.width(), rect.height());
        painter->translate(rect.left() + (rect.width() - side) / 2, rect.top() + (rect.height() - side) / 2);
        painter->scale(side / 24.0, side / 24.0);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setRenderHint(QPainter::TextAntialiasing, true);

        // Checked tool buttons show their icon in the link colour, which the
        // editor palette sets to the theme's active colour.
        const QPalette::ColorRole role =
            (state == QIcon::On && m_role == QPalette::ButtonText) ? QPalette::Link : m_role;
        const QPalette palette = m_widget ? m_widget->palette() : QGuiApplication::palette();
        // Disabled is the one mode with a look of its own; the others share the active colours.
        const bool disabled = mode == QIcon::Disabled;
        const QColor color = palette.color(disabled ? QPalette::Disabled : QPalette::Active, role);

        // The starting state that the cases in drawIcon() rely on: round strokes in the icon
        // colour and no fill.
        painter->setPen(plainPen(color, 1.8, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        drawIcon(painter, m_icon, color, disabled);
    }
    painter->restore();
}

// Returns a kept image when one with an equal look exists, and otherwise paints, stores and
// returns a new one.
QPixmap ActionIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    const QPalette& palette = m_widget ? m_widget->palette() : QGuiApplication::palette();
    // Lists what the picture depends on besides the engine's fixed icon and role. The font counts
    // because some icons are letters. A changed palette or font gives a different look, so an
    // outdated image is not matched again and needs no explicit clearing.
    const Look look{size, mode, state, palette.cacheKey(), QGuiApplication::palette().cacheKey(),
                    QApplication::font()};
    for (const Painted& painted : std::as_const(m_painted)) {
        if (painted.look == look)
            return painted.pixmap;
    }
    QPixmap pixmap(size);
    // An empty size gives a null pixmap, which is returned before a painter is opened on it and is
    // not stored.
    if (pixmap.isNull())
        return pixmap;
    // A new pixmap has undefined content, and the icons leave much of their square unpainted.
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied into the list and returned.
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    }
    // A few looks a button shows (normal, disabled, checked) at a size or two.
    constexpr qsizetype keptLooks = 8;
    // The entry stored first goes, however often it was used, because a hit does not change the
    // order. With eight looks held, a ninth pushes out the oldest.
    if (m_painted.size() >= keptLooks)
        m_painted.removeFirst();
    m_painted.append({look, pixmap});
    return pixmap;
}

QString ActionIconEngine::key() const
{
    // The same for every icon and role, so it tells the kind of engine and not which picture it
    // draws.
    return QStringLiteral("GlimmoraActionIcon");
}

QIconEngine* ActionIconEngine::clone() const
{
    // The caller owns the copy. It takes over icon, role and widget but none of the kept images,
    // so it paints its own on demand.
    return new ActionIconEngine(m_icon, m_role, m_widget.data());
}

// The action becomes the parent and deletes the watcher along with itself. The constructor does
// not install the filter; decorateAction() does that.
ActionHelpWatcher::ActionHelpWatcher(QAction* action, std::function<void()> apply)
    : QObject(action)
    , m_apply(std::move(apply))
{
}

ActionHelpWatcher::~ActionHelpWatcher() = default;

// Setting a dynamic property makes Qt send this event instead of emitting QAction::changed, so the
// signal connection alone would miss new help text. The event is passed on to the base class and
// not consumed.
bool ActionHelpWatcher::eventFilter(QObject* object, QEvent* event)
{
    // The type check has to come first, since the cast is valid for this event type alone. Testing
    // m_apply last keeps an empty function from being called, which would throw.
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "toolHelp" && m_apply) {
        m_apply();
    }
    return QObject::eventFilter(object, event);
}

QIcon actionIcon(ActionIcon icon, QPalette::ColorRole role, const QWidget* widget)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new ActionIconEngine(icon, role, widget));
}

// Gives the action its icon and keeps its tips in step with text, shortcuts and toolHelp. Call it
// once per action: another call adds a further connection and watcher while the earlier ones stay
// active. A null action is ignored.
void decorateAction(QAction* action, ActionIcon icon)
{
    if (!action)
        return;
    // The ButtonText role is the one that paint() replaces with the link colour for a checked
    // button. The icon is set before the connection exists, so this change does not run the
    // update.
    action->setIcon(actionIcon(icon, QPalette::ButtonText, nullptr));

    // Setting a tip emits changed(), which runs this again; comparing first
    // ends that repetition.
    const auto apply = [action, icon]() {
        QString name = action->text();
        // Strips the mnemonic marker, so "&Speichern" appears as "Speichern" in the tips.
        name.remove(QLatin1Char('&'));
        // Help set on the action itself wins. An unset property converts to an empty string, and
        // the icon's table text steps in.
        QString help = action->property("toolHelp").toString();
        if (help.isEmpty())
            help = iconHelp(icon);
        // The name stands on the first line and the help on the second. Without help there is no
        // trailing line break.
        const QString status = help.isEmpty() ? name : name + QLatin1Char('\n') + help;

        QStringList keys;
        for (const QKeySequence& shortcut : action->shortcuts())
            keys << shortcut.toString(QKeySequence::NativeText);
        // Shortcuts go into the tool tip alone. "Speichern" with Ctrl+S and no help gives the
        // status "Speichern" and the tip "Speichern (Ctrl+S)"; several shortcuts are separated by
        // commas. The placeholder is filled before the parts are joined, so a percent sign in the
        // name or help is left alone.
        QString tip = keys.isEmpty() ? status : status + QStringLiteral(" (%1)").arg(keys.join(QStringLiteral(", ")));
        // Tool tips are shown as rich text when they look like it. Help that
        // carries names or tags of the user's may hold markup, which must
        // show as written and never format or link anything.
        if (Qt::mightBeRichText(tip))
            tip = Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal);

        // The comparison uses the final, possibly converted tip, because that is what was stored.
        // A new tip triggers a nested run, which finds it equal and goes on to set the status tip;
        // back in the outer run, both comparisons find nothing left to do.
        if (action->toolTip() != tip)
            action->setToolTip(tip);
        if (action->statusTip() != status)
            action->setStatusTip(status);
    };

    // Passing the action as context ends the connection with the action, so the captured pointer
    // is not used after its destruction.
    QObject::connect(action, &QAction::changed, action, apply);
    action->installEventFilter(new ActionHelpWatcher(action, apply));
    // Builds the first tips, since nothing after the connection has triggered an update yet.
    apply();
}

} // namespace glimmora

#include "moc_actionicon.cpp"
