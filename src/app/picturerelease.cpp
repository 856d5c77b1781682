#include "app/picturerelease.h"

#include <QMimeData>
#include <QThreadPool>

#include <utility>

namespace glimmora {

namespace {

class PictureMimeData final : public QMimeData
{
public:
    explicit PictureMimeData(const QImage& picture) { setImageData(picture); }

    ~PictureMimeData() override
    {
        // The clipboard deletes its data on the GUI thread, when the next
        // copy replaces it or another program takes the clipboard.
        QImage picture = qvariant_cast<QImage>(imageData());
        removeFormat(QStringLiteral("application/x-qt-image"));
        releaseOnPool(std::move(picture));
    }
};

} // namespace

void releaseOnPool(QImage picture)
{
    if (picture.sizeInBytes() < largePicture)
        return;
    // Emptied in the job, so that the picture goes on the pool's thread
    // whatever becomes of the job's copy of it.
    QThreadPool::globalInstance()->start([picture = std::move(picture)]() mutable { picture = QImage(); });
}

QMimeData* pictureMimeData(const QImage& picture)
{
    return new PictureMimeData(picture);
}

} // namespace glimmora
