#pragma once

// Real pointer and keyboard input on a test KWin: the glimmora_fakeinput
// tool, a client of the compositor speaking its fake-input protocol, driven
// one command at a time. The compositor must run with
// KWinCompositor::setFakeInputEnabled(true).

#include "support/builddirectory.h"
#include "support/kwincompositor.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QTest>

#include <linux/input-event-codes.h>

namespace glimmora::test {

class FakeInput
{
public:
    static QString toolPath() { return glimmora::test::buildDirectory() + QStringLiteral("/tests/support/glimmora_fakeinput"); }

    FakeInput() = default;
    ~FakeInput()
    {
        if (m_tool.state() != QProcess::NotRunning) {
            m_tool.closeWriteChannel();
            if (!m_tool.waitForFinished(2000))
                m_tool.kill();
            m_tool.waitForFinished(1000);
        }
    }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    // Connects to `kwin`; false with `error` set when it offers no fake input.
    bool start(const KWinCompositor& kwin, QString* error) { return start(kwin.clientEnvironment(), error); }
    // Connects to the compositor of a test that runs as its client (see
    // runAsKWinClient, with GLIMMORA_TEST_FAKE_INPUT set).
    bool startInThisSession(QString* error) { return start(QProcessEnvironment::systemEnvironment(), error); }
    // The same for a compositor whose client environment is `environment`,
    // such as the test's own in a runAsKWinClient test.
    bool start(const QProcessEnvironment& environment, QString* error)
    {
        m_tool.setProcessEnvironment(environment);
        m_tool.start(toolPath(), {});
        // A bound for a hang: a starved compositor can take many seconds
        // to answer the tool's first round trips.
        const QByteArray answer = readAnswer(60000);
        if (answer != "ready") {
            *error = QStringLiteral("the fake input tool did not start: ") + QString::fromUtf8(answer)
                + m_tool.errorString();
            return false;
        }
        return true;
    }

public:
    // Each returns once the compositor has handled the input.
    bool move(const QPoint& position) { return send(QStringLiteral("move %1 %2").arg(position.x()).arg(position.y())); }
    bool button(int code, bool pressed) { return send(QStringLiteral("button %1 %2").arg(code).arg(pressed ? 1 : 0)); }
    bool key(int code, bool pressed) { return send(QStringLiteral("key %1 %2").arg(code).arg(pressed ? 1 : 0)); }

    bool click(const QPoint& position, int code = BTN_LEFT)
    {
        return move(position) && pause() && button(code, true) && button(code, false) && pause();
    }

    // A press at `from`, a move through `steps` points and a release at `to`.
    bool drag(const QPoint& from, const QPoint& to, int steps = 12)
    {
        if (!move(from) || !pause() || !button(BTN_LEFT, true))
            return false;
        for (int i = 1; i <= steps; ++i) {
            if (!move(from + (to - from) * i / steps))
                return false;
            QTest::qWait(10);
        }
        return pause() && button(BTN_LEFT, false) && pause();
    }

    // Presses and releases `code` with the modifier keys `modifiers` held.
    bool tap(int code, std::initializer_list<int> modifiers = {})
    {
        for (int modifier : modifiers) {
            if (!key(modifier, true))
                return false;
        }
        bool ok = key(code, true) && key(code, false);
        for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
            ok = key(*it, false) && ok;
        return ok && pause();
    }

    // Types `text` on the compositor's default US keyboard layout: letters,
    // digits, space and a few signs.
    bool type(const QString& text)
    {
        for (const QChar c : text) {
            int code = 0;
            bool shift = false;
            if (!keyFor(c, &code, &shift))
                return false;
            if (!(shift ? tap(code, {KEY_LEFTSHIFT}) : tap(code)))
                return false;
        }
        return true;
    }

private:
    static bool keyFor(QChar c, int* code, bool* shift)
    {
        static const int letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                      KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                      KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
        static const int digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
        const char16_t u = c.unicode();
        *shift = false;
        if (u >= 'a' && u <= 'z') {
            *code = letters[u - 'a'];
        } else if (u >= 'A' && u <= 'Z') {
            *code = letters[u - 'A'];
            *shift = true;
        } else if (u >= '0' && u <= '9') {
            *code = digits[u - '0'];
        } else if (u == ' ') {
            *code = KEY_SPACE;
        } else if (u == '.') {
            *code = KEY_DOT;
        } else if (u == '-') {
            *code = KEY_MINUS;
        } else if (u == '/') {
            *code = KEY_SLASH;
        } else if (u == '_') {
            *code = KEY_MINUS;
            *shift = true;
        } else if (u == '~') {
            *code = KEY_GRAVE;
            *shift = true;
        } else {
            return false;
        }
        return true;
    }

    // Lets the client under the pointer see one input before the next.
    static bool pause()
    {
        QTest::qWait(30);
        return true;
    }

    bool send(const QString& command)
    {
        if (m_tool.state() != QProcess::Running)
            return false;
        m_tool.write(command.toUtf8() + '\n');
        // A bound for a hang: a compositor on two starved cores can take
        // seconds for one round trip.
        const QByteArray answer = readAnswer(30000);
        if (answer == "ok")
            return true;
        qWarning("the fake input tool did not do \"%s\": %s", qPrintable(command),
                 answer.isEmpty() ? "no answer" : answer.constData());
        return false;
    }

    QByteArray readAnswer(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!m_tool.canReadLine()) {
            if (m_tool.state() == QProcess::NotRunning && !m_tool.waitForReadyRead(0))
                return m_tool.readAll().trimmed();
            if (deadline.hasExpired())
                return {};
            m_tool.waitForReadyRead(20);
        }
        return m_tool.readLine().trimmed();
    }

    QProcess m_tool;
};

} // namespace glimmora::test
