#pragma once

// What a capture needs to tell whether the screens are still as they were
// when its desktop picture was taken, and the diagnostic lines it writes
// when they are not.

#include "capture/capturescreenwatch.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

namespace glimmora {

// One screen as the capture flow compares it.
struct CaptureScreen
{
    QString name;
    QRect geometry; // logical pixels
    QString id;     // identity of the platform's screen object; new when it is replaced
};

// The screens the application knows and the changes among them.
class CaptureScreens : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~CaptureScreens() override;

    virtual QList<CaptureScreen> screens() const = 0;

Q_SIGNALS:
    void screenAdded();
    void screenRemoved();
    // A screen's geometry, virtual geometry or dots per inch changed.
    void screenChanged();
};

// The application's own screens, each watched from the moment it is known.
class QtCaptureScreens final : public CaptureScreens
{
    Q_OBJECT

public:
    explicit QtCaptureScreens(QObject* parent = nullptr);

    QList<CaptureScreen> screens() const override;

private:
    void watch(QScreen* screen);
};

// One compact JSON object per screen ("name", "rect" as x, y, width, height,
// "screenId" or an empty string without identities), sorted and joined by
// line feeds without a final one.
QString qtLayoutText(const QList<CaptureScreen>& screens, bool withScreenIds);

// Lowercase hexadecimal SHA-256 of the text in UTF-8.
QString layoutDigest(const QString& layoutText);

// "x,y · width×height", the way capture messages name a desktop rectangle.
QString desktopRectText(const QRect& rect);

// Writes {"event":"capture-diagnostic","reason":…} as one line to standard
// error.
void writeCaptureDiagnostic(const char* reason);
// The same with "before" and "after" values; keys in alphabetical order.
void writeCaptureDiagnostic(const char* reason, const QString& before, const QString& after);
// Any diagnostic object as one compact line (keys in alphabetical order).
void writeCaptureDiagnostic(const QJsonObject& line);


} // namespace glimmora
