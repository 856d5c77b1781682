/*
 * Describes the current screens as text that can be compared, and writes diagnostics as single
 * JSON lines to standard error. QtCaptureScreens reads the screen list afresh on each query and
 * turns the application's screen events into its own signals. Its list goes through qtLayoutText,
 * whose result layoutDigest shortens to a fixed length. The diagnostic functions all end in
 * writeLine.
 */
#include "capture/layoutintegrity.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace glimmora {
namespace {

void writeLine(QByteArray line)
{
    // One write per line, so that lines of other writers never interleave.
    line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

CaptureScreens::~CaptureScreens() = default;

QtCaptureScreens::QtCaptureScreens(QObject* parent)
    : CaptureScreens(parent)
{
    // Screens present at the start are not announced by screenAdded, so they are watched here. The
    // application object must exist before this constructor runs.
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        // Watched before the signal goes out, so a listener misses no change that follows.
        watch(screen);
        Q_EMIT screenAdded();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { Q_EMIT screenRemoved(); });
}

QList<CaptureScreen> QtCaptureScreens::screens() const
{
    QList<CaptureScreen> result;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The object's address serves as identity: it tells two live screen objects apart even if
        // name and geometry are equal.
        result.append({screen->name(), screen->geometry(),
                       QString::number(reinterpret_cast<quintptr>(screen), 16)});
    }
    return result;
}

void QtCaptureScreens::watch(QScreen* screen)
{
    // Both callbacks raise the same signal, so listeners learn that something changed, not what.
    const auto changed = [this] { Q_EMIT screenChanged(); };
    detail::watchCaptureScreen(screen, this, changed, changed);
}

QString qtLayoutText(const QList<CaptureScreen>& screens, bool withScreenIds)
{
    QStringList lines;
    lines.reserve(screens.size());
    for (const CaptureScreen& screen : screens) {
        const QRect& g = screen.geometry;
        const QJsonObject object{
            {QStringLiteral("name"), screen.name},
            {QStringLiteral("rect"), QJsonArray{g.x(), g.y(), g.width(), g.height()}},
            {QStringLiteral("screenId"), withScreenIds ? screen.id : QString()},
        };
        lines.append(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
    // Makes the text independent of the order in which the screens are listed; no screens give an
    // empty text.
    std::sort(lines.begin(), lines.end());
    return lines.join(QLatin1Char('\n'));
}

QString layoutDigest(const QString& layoutText)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(layoutText.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString desktopRectText(const QRect& rect)
{
    return QStringLiteral("%1,%2 · %3×%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

void writeCaptureDiagnostic(const char* reason)
{
    // The reason is inserted without escaping, so it must not contain quotes, backslashes or
    // control characters. The overloads below build a JSON object, which escapes its values.
    writeLine(QByteArray(R"({"event":"capture-diagnostic","reason":")") + reason + "\"}");
}

void writeCaptureDiagnostic(const char* reason, const QString& before, const QString& after)
{
    const QJsonObject line{
        {QStringLiteral("after"), after},
        {QStringLiteral("before"), before},
        {QStringLiteral("event"), QStringLiteral("capture-diagnostic")},
        {QStringLiteral("reason"), QString::fromLatin1(reason)},
    };
    writeCaptureDiagnostic(line);
}

void writeCaptureDiagnostic(const QJsonObject& line)
{
    writeLine(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

} // namespace glimmora

#include "moc_layoutintegrity.cpp"
