#pragma once

#include <QFile>

#include <algorithm>

namespace glimmora {

// A file for an upload that the network stack can read only once. Qt sends
// a request again on its own when the connection closes before the answer
// came; an upload that had already arrived complete would then create a
// second draft or a second cloud file. Once bytes have been read, the file
// refuses to go back, so such a second attempt fails instead and the
// connector reports the outcome as it is.
class ReadOnceFile final : public QFile
{
public:
    using QFile::QFile;

    bool seek(qint64 position) override
    {
        if (position < m_furthest)
            return false;
        return QFile::seek(position);
    }

    bool reset() override { return seek(0); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 read = QFile::readData(data, maxSize);
        if (read > 0)
            m_furthest = std::max(m_furthest, QFile::pos() + 1);
        return read;
    }

private:
    qint64 m_furthest = 0; // first position it may no longer seek back to
};

} // namespace glimmora
