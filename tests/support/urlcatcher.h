#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace glimmora::test {

// Takes the place of the desktop's URL handler for the given schemes while
// it lives: every URL the program opens is recorded instead of reaching a
// browser or mail program, and `onOpen` may answer it (playing a sign-in).
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    explicit UrlCatcher(QStringList schemes = {QStringLiteral("https"), QStringLiteral("http"),
                                               QStringLiteral("mailto"), QStringLiteral("file")})
        : handled(std::move(schemes))
    {
        for (const QString& scheme : handled)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }

    ~UrlCatcher() override
    {
        for (const QString& scheme : handled)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;
    std::function<void(const QUrl&)> onOpen;

public Q_SLOTS:
    void open(const QUrl& url)
    {
        opened << url;
        if (onOpen)
            onOpen(url);
    }

private:
    QStringList handled;
};

} // namespace glimmora::test
