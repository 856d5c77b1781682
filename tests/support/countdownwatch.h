#pragma once

// Judging a countdown "3", "2", "1" that a test watched. Each number shows
// for a second of the clock, so a test held up for longer than that (a
// loaded machine) misses one; what it saw must still count down from 3.

#include <QString>
#include <QStringList>

namespace glimmora::test {

// Whether `seen`, read with at most `longestGapMs` between two looks, is
// what a countdown from 3 shows: all three numbers when the looks came
// within half a second, else the numbers it showed, from 3 on, in order
// and none twice. `why` describes a countdown that is not.
inline bool countsDownFromThree(const QStringList& seen, qint64 longestGapMs, QString* why)
{
    const QStringList numbers{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")};
    bool countsDown = longestGapMs < 500 ? seen == numbers : !seen.isEmpty() && seen.first() == numbers.first();
    qsizetype next = 0;
    for (const QString& number : seen) {
        const qsizetype at = numbers.indexOf(number, next);
        countsDown = countsDown && at >= 0;
        next = at + 1;
    }
    if (!countsDown && why)
        *why = QStringLiteral("the countdown read %1, with up to %2 ms between two looks")
                   .arg(seen.join(QLatin1Char(' ')))
                   .arg(longestGapMs);
    return countsDown;
}

} // namespace glimmora::test
