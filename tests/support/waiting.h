#pragma once

// Waiting on real peers (compositor, browsers, players) in tests: poll a
// condition while the event loop runs, up to a deadline.

#include <QDeadlineTimer>
#include <QTest>

namespace glimmora::test {

template<typename Predicate>
bool waitFor(Predicate done, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace glimmora::test
