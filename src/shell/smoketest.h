#pragma once

#include <QString>

namespace glimmora {

class MainWindow;

// The checks of "--smoke-test" on the real editor window: the document holds
// the 800 x 500 test card, the window can be drawn, the card survives a
// project round trip in `directory` and its PNG export reads back at
// 800 x 500. 0 when all hold, else 1. Leaves "check.glimmora" and
// "check.png" in `directory`.
int smokeTestResult(MainWindow& window, const QString& directory);

// Runs the checks in a temporary directory of their own, removed again, and
// ends the event loop with their result.
void runSmokeTest(MainWindow& window);

} // namespace glimmora
