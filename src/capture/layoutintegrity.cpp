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
#include <cmath>
#include <cstdio>
#include <memory>

namespace glimmora {
namespace {

void writeLine(QByteArray line)
{
    // One write per line, so that lines of other writers never interleave.
    line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

bool nearlyEqual(qreal a, qreal b)
{
    return std::abs(a - b) <= 1e-6 * std::max({qreal(1), std::abs(a), std::abs(b)});
}

struct ScreenValues
{
    QRect geometry;
    QRect virtualGeometry;
    qreal logicalDpi = 0;
    qreal physicalDpi = 0;
    qreal devicePixelRatio = 0;

    static ScreenValues of(const QScreen* screen)
    {
        return {screen->geometry(), screen->virtualGeometry(), screen->logicalDotsPerInch(),
                screen->physicalDotsPerInch(), screen->devicePixelRatio()};
    }

    bool sameAs(const ScreenValues& other) const
    {
        return geometry == other.geometry && virtualGeometry == other.virtualGeometry
            && nearlyEqual(logicalDpi, other.logicalDpi) && nearlyEqual(physicalDpi, other.physicalDpi)
            && nearlyEqual(devicePixelRatio, other.devicePixelRatio);
    }
};

} // namespace

CaptureScreens::~CaptureScreens() = default;

QtCaptureScreens::QtCaptureScreens(QObject* parent)
    : CaptureScreens(parent)
{
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit screenAdded();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { emit screenRemoved(); });
}

QList<CaptureScreen> QtCaptureScreens::screens() const
{
    QList<CaptureScreen> result;
    for (const QScreen* screen : QGuiApplication::screens()) {
        result.append({screen->name(), screen->geometry(),
                       QString::number(reinterpret_cast<quintptr>(screen), 16)});
    }
    return result;
}

void QtCaptureScreens::watch(QScreen* screen)
{
    const auto changed = [this] { emit screenChanged(); };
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
    writeLine(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

namespace detail {

QList<QMetaObject::Connection> watchCaptureScreen(QScreen* screen, QObject* context,
                                                  std::function<void()> geometryChanged,
                                                  std::function<void()> dpiChanged)
{
    if (!screen)
        return {};
    auto known = std::make_shared<ScreenValues>(ScreenValues::of(screen));
    const auto check = [screen, known](const std::function<void()>& notify) {
        const ScreenValues now = ScreenValues::of(screen);
        if (now.sameAs(*known))
            return;
        *known = now;
        writeCaptureDiagnostic("qt_layout_notification");
        if (notify)
            notify();
    };
    const auto onGeometry = [check, geometryChanged] { check(geometryChanged); };
    const auto onDpi = [check, dpiChanged] { check(dpiChanged); };
    return {
        QObject::connect(screen, &QScreen::geometryChanged, context, onGeometry),
        QObject::connect(screen, &QScreen::virtualGeometryChanged, context, onGeometry),
        QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, context, onDpi),
        QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, context, onDpi),
    };
}

} // namespace detail

} // namespace glimmora
