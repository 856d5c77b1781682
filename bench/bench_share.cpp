// Times a quick cloud share of a large, busy document, from the share
// command to the first byte of the upload reaching a loopback pCloud,
// against exportRaster of the same document alone, in the same run.
// Goal: the share within 1.6 times the export (its fingerprint renders the
// document once more).

#include "busydocument.h"
#include "document/rasterexport.h"
#include "share/cloudsharedialog.h"
#include "share/pcloudauth.h"
#include "share/pcloudprovider.h"
#include "share/sharefingerprint.h"
#include "document/render.h"
#include "support/fakeshareservices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace glimmora;

namespace {

constexpr int kRuns = 5;

// Answers from memory on the next event-loop turn, as the wallet would;
// every run signs in afresh so no earlier link is reused.
class MemoryStore final : public CredentialStore
{
public:
    QString token;

    void read(const QString&, std::function<void(CredentialResult)> callback) override
    {
        CredentialResult result;
        result.credential.accessToken = token;
        result.credential.apiHost = QStringLiteral("eapi.pcloud.com");
        QTimer::singleShot(0, this, [callback, result] { callback(result); });
    }
    void write(const QString&, const CloudCredential&, std::function<void(CredentialResult)> callback) override
    {
        QTimer::singleShot(0, this, [callback] { callback({}); });
    }
    void remove(const QString&, std::function<void(CredentialResult)> callback) override
    {
        QTimer::singleShot(0, this, [callback] { callback({}); });
    }
};

// The machine is shared: the fastest run of each step is the one least
// disturbed.
double fastest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The link records of the runs go to a throw-away place.
    QTemporaryDir profile;
    qputenv("XDG_DATA_HOME", QFile::encodeName(profile.path()));
    QApplication app(argc, argv);

    const DocumentState state = bench::busyDocument();
    test::FakePCloud pcloud;
    test::RedirectingNetworkManager network;
    pcloud.routeOn(network);
    MemoryStore store;

    QElapsedTimer clock;
    double firstByteMs = -1;
    QEventLoop waiting;
    pcloud.server.setHeadObserver([&](const test::HttpRequest& request) {
        if (test::requestPath(request) == "/uploadfile" && firstByteMs < 0) {
            firstByteMs = clock.nsecsElapsed() / 1e6;
            waiting.quit();
        }
    });

    std::vector<double> exportTimes, shareTimes, renderTimes, fingerprintTimes;
    const QString exportPath = profile.filePath(QStringLiteral("export.png"));
    for (int run = 0; run < kRuns; ++run) {
        QString error;
        QElapsedTimer exportClock;
        exportClock.start();
        if (!exportRaster(exportPath, state, "PNG", Qt::white, &error)) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
            return 1;
        }
        const double exported = exportClock.nsecsElapsed() / 1e6;
        ShareContent probe;
        probe.document = state;
        QElapsedTimer stepClock;
        stepClock.start();
        (void)renderDocument(state, &error);
        renderTimes.push_back(stepClock.nsecsElapsed() / 1e6);
        stepClock.start();
        (void)shareContentFingerprint(probe, nullptr);
        fingerprintTimes.push_back(stepClock.nsecsElapsed() / 1e6);

        store.token = QStringLiteral("bench-token-%1").arg(run);
        firstByteMs = -1;
        clock.start();
        // What the editor's share command does: a copy of the document
        // into a quick-share dialog.
        ShareContent content;
        content.document = state;
        auto* provider = new PCloudProvider(&network, 120000);
        auto* auth = new PCloudAuth(nullptr, 0);
        auto* dialog = new CloudShareDialog(std::move(content), &store, nullptr, provider,
                                            QStringLiteral("AbCdEf12345"), CloudShareDialog::Mode::QuickShare, auth);
        provider->setParent(dialog);
        auth->setParent(dialog);
        QObject::connect(dialog, &CloudShareDialog::quickShareFailed, &waiting, [&](const QString& message) {
            std::fprintf(stderr, "share failed: %s\n", qPrintable(message));
            waiting.quit();
        });
        QTimer::singleShot(120000, &waiting, &QEventLoop::quit);
        waiting.exec();
        if (firstByteMs < 0)
            return 1;
        // Let the upload finish before the next round.
        QEventLoop finishing;
        QObject::connect(dialog, &CloudShareDialog::linkReady, &finishing, &QEventLoop::quit);
        QTimer::singleShot(60000, &finishing, &QEventLoop::quit);
        finishing.exec();
        delete dialog;

        exportTimes.push_back(exported);
        shareTimes.push_back(firstByteMs);
    }

    std::printf("document %dx%d, %lld annotations, fastest of %d runs\n", bench::kSize.width(),
                bench::kSize.height(), qlonglong(state.annotations.size()), kRuns);
    std::printf("renderDocument                   %8.1f ms\n", fastest(renderTimes));
    std::printf("shareContentFingerprint          %8.1f ms\n", fastest(fingerprintTimes));
    std::printf("exportRaster PNG                 %8.1f ms\n", fastest(exportTimes));
    std::printf("quick share to first upload byte %8.1f ms  %.2fx export (goal <= 1.60x)\n", fastest(shareTimes),
                fastest(shareTimes) / fastest(exportTimes));
    return 0;
}
