#pragma once

// The speed of the recording tests' moving bar, read back from a recorded
// file.

#include <QList>

#include <algorithm>
#include <utility>

namespace glimmora::test {

struct BarMotion
{
    double pixelsPerFrame = 0;
    int moves = 0; // the moves that count
};

// From where the frames of a recording show the bar's left edge (-1 where
// they show none). The window that draws the bar draws when it gets the
// CPU, on a starved machine a few times a second, and the frames between
// repeat its last picture: each move counts over the frames since the one
// before. Moves to the left (the wrap at the window's edge) and far beyond
// the others (the jump over a pause) are left out. How late a drawing
// reached the screen differs from one to the next, which makes single
// moves fast or slow: the speed is the distance of the other moves over
// all their frames, where that evens out.
inline BarMotion barMotion(const QList<int>& lefts)
{
    struct Move
    {
        int distance;
        int frames;
    };
    QList<Move> moves;
    int movedAt = -1;
    for (int i = 0; i < lefts.size(); ++i) {
        if (lefts[i] < 0 || (movedAt >= 0 && lefts[i] == lefts[movedAt]))
            continue;
        if (movedAt >= 0 && lefts[i] > lefts[movedAt])
            moves.append({lefts[i] - lefts[movedAt], i - movedAt});
        movedAt = i;
    }
    BarMotion motion;
    if (moves.isEmpty())
        return motion;
    QList<double> speeds;
    for (const Move& move : std::as_const(moves))
        speeds.append(double(move.distance) / move.frames);
    std::sort(speeds.begin(), speeds.end());
    const double median = speeds.at(speeds.size() / 2);
    int distance = 0;
    int frames = 0;
    for (const Move& move : std::as_const(moves)) {
        const double speed = double(move.distance) / move.frames;
        if (speed < median / 2 || speed > median * 2)
            continue;
        distance += move.distance;
        frames += move.frames;
        ++motion.moves;
    }
    motion.pixelsPerFrame = double(distance) / frames;
    return motion;
}

} // namespace glimmora::test
