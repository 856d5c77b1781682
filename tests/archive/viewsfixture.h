#pragma once

// Helpers of the archive view tests: modal dialogs answered from the event
// loop, and archives with entries of chosen times, tags and origins.

#include "archivefixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace glimmora::test {

// Runs `act` on the first modal dialog (or popup menu) that opens while
// `trigger` runs, then closes it if `act` left it open.
inline void answerModal(const std::function<void()>& trigger, const std::function<void(QWidget*)>& act,
                        bool popup = false)
{
    auto done = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act, popup, done] {
        QWidget* shown = popup ? QApplication::activePopupWidget() : QApplication::activeModalWidget();
        if (!shown || *done)
            return;
        *done = true;
        timer->stop();
        act(shown);
        if (shown->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(shown))
                dialog->reject();
            else
                shown->close();
        }
    });
    timer->start();
    trigger();
    delete timer;
    QVERIFY2(*done, "no dialog opened");
}

inline void clickButtonText(QWidget* dialog, const QString& text)
{
    const QList<QAbstractButton*> buttons = dialog->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no button %1").arg(text)));
}

// Library metadata of version 1 with `tags` and the origin texts.
inline QJsonObject library(const QStringList& tags, const QString& application = {},
                           const QString& website = {})
{
    QJsonObject metadata{{QStringLiteral("version"), 1}, {QStringLiteral("tags"), QJsonArray::fromStringList(tags)}};
    if (!application.isEmpty())
        metadata.insert(QStringLiteral("application"), application);
    if (!website.isEmpty())
        metadata.insert(QStringLiteral("website"), website);
    return metadata;
}

// An image entry (its project bytes are never parsed by the views) with
// optional library metadata.
inline void makeEntry(const QString& root, const QString& id, const QJsonObject& metadata = {})
{
    makeImageEntry(root, id, false);
    if (!metadata.isEmpty())
        writeLibrary(root, id, metadata);
}

// A plain double click as the user makes it: a click, then the double click.
inline void doubleClick(QWidget* viewport, QPoint pos)
{
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pos);
}

// Shows `widget` as the active window, so that its shortcuts answer keys.
inline bool showActive(QWidget& widget)
{
    widget.show();
    widget.activateWindow();
    return QTest::qWaitForWindowActive(&widget);
}

inline QSet<QString> asSet(const QStringList& list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

} // namespace glimmora::test
