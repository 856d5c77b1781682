/*
 * Sends the window's document through a project file and a PNG export, then checks the window and
 * the exported picture. The export runs first, but its outcome counts only after the checks on the
 * window. Each failed check gives the same result, 1, which runSmokeTest passes on as the exit
 * code.
 */
#include "shell/smoketest.h"

#include "document/documentstate.h"
#include "document/projectreader.h"
#include "document/projectwriter.h"
#include "document/rasterexport.h"
#include "studio/mainwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>

namespace glimmora {

namespace {

constexpr QSize testCardSize(800, 500);

// Save, read back and export; any failure only means the export failed.
bool roundTripExports(const DocumentState& state, const QDir& directory)
{
    const QString project = directory.filePath(QStringLiteral("check.glimmora"));
    if (!saveProject(project, state, nullptr))
        return false;
    const std::optional<DocumentState> loaded = loadProject(project);
    if (!loaded)
        return false;
    // The loaded copy is exported, not `state`, so the picture depends on what came back from the
    // project file.
    return exportRaster(directory.filePath(QStringLiteral("check.png")), *loaded, "PNG", Qt::white);
}

} // namespace

int smokeTestResult(MainWindow& window, const QString& directory)
{
    const QDir dir(directory);
    // An empty path would make QDir mean the current directory, so nothing is written then and the
    // result is 1.
    const bool exported = !directory.isEmpty() && roundTripExports(window.documentState(), dir);

    if (!window.hasImage() || window.documentState().baseImage.size() != testCardSize)
        return 1;
    if (window.grab().isNull())
        return 1;
    if (!exported)
        return 1;
    QImageReader reader(dir.filePath(QStringLiteral("check.png")));
    // A failed read gives a null image of size 0 x 0, which fails the comparison below.
    const QImage image = reader.read();
    return image.size() == testCardSize ? 0 : 1;
}

void runSmokeTest(MainWindow& window)
{
    QTemporaryDir directory;
    const int result = smokeTestResult(window, directory.isValid() ? directory.path() : QString());
    QCoreApplication::exit(result);
}

} // namespace glimmora
