#pragma once

// What a PulseAudio sink plays, recorded from its monitor by parec as raw
// mono samples, so a test can tell when something sounded on the test's
// own clock.
//
// The samples are placed on that clock from their end: the last one is
// taken as heard when the recorder was told to stop. That holds for a
// recorder that stops at once, as parec does (it asks for 20 ms blocks and
// ends on SIGTERM without reading on). FFmpeg does not: 7.1 (Debian 13)
// goes on recording for about half a second after SIGTERM or 'q', which put
// every sound that much before the time it was played.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace glimmora::test {

class SinkRecording
{
public:
    static constexpr int sampleRate = 16000;

    ~SinkRecording()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Starts recording `monitor` of the server at `serverAddress` into `path`.
    bool start(const QString& serverAddress, const QString& monitor, const QString& path)
    {
        m_path = path;
        const QString parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
        if (parec.isEmpty())
            return false;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.setStandardOutputFile(path, QIODevice::Truncate);
        m_process.start(parec, {QStringLiteral("--server=") + serverAddress, QStringLiteral("--device=") + monitor,
                                QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                QStringLiteral("--rate=%1").arg(sampleRate), QStringLiteral("--channels=1"),
                                QStringLiteral("--latency-msec=20")});
        m_clock.start();
        return m_process.waitForStarted(5000);
    }

    // Milliseconds on the recording's clock, which started with the recorder.
    qint64 elapsed() const { return m_clock.elapsed(); }

    // The largest magnitude (of 32768) the recorder has written so far;
    // it writes in blocks of 20 ms, so what it heard last may still be missing.
    int loudestSoFar() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray samples = file.readAll();
        int loudest = 0;
        for (qsizetype i = 0; i + 1 < samples.size(); i += 2) {
            std::int16_t sample = 0;
            std::memcpy(&sample, samples.constData() + i, 2);
            loudest = std::max(loudest, std::abs(int(sample)));
        }
        return loudest;
    }

    // Ends the recording and reads it. The recorder began a little after
    // the clock, as it connected to the server: the samples lack that lead.
    bool finish()
    {
        const qint64 stopped = m_clock.elapsed();
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            return false;
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        m_samples = file.readAll();
        m_leadMs = std::max<qint64>(0, stopped - qint64(m_samples.size() / 2) * 1000 / sampleRate);
        return !m_samples.isEmpty();
    }

    // The largest magnitude (of 32768) between two times of the clock.
    int peak(qint64 fromMs, qint64 toMs) const
    {
        const qint64 count = m_samples.size() / 2;
        const qint64 first = std::clamp<qint64>((fromMs - m_leadMs) * sampleRate / 1000, 0, count);
        const qint64 last = std::clamp<qint64>((toMs - m_leadMs) * sampleRate / 1000, first, count);
        int loudest = 0;
        for (qint64 i = first; i < last; ++i) {
            std::int16_t sample = 0;
            std::memcpy(&sample, m_samples.constData() + i * 2, 2);
            loudest = std::max(loudest, std::abs(int(sample)));
        }
        return loudest;
    }

    // The samples between two times of the clock (after finish()).
    QList<std::int16_t> samples(qint64 fromMs, qint64 toMs) const
    {
        const qint64 count = m_samples.size() / 2;
        const qint64 first = std::clamp<qint64>((fromMs - m_leadMs) * sampleRate / 1000, 0, count);
        const qint64 last = std::clamp<qint64>((toMs - m_leadMs) * sampleRate / 1000, first, count);
        QList<std::int16_t> result(last - first);
        std::memcpy(result.data(), m_samples.constData() + first * 2, size_t(result.size()) * 2);
        return result;
    }

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    QString m_path;
    QByteArray m_samples;
    qint64 m_leadMs = 0;
};

} // namespace glimmora::test
