#pragma once

#include <QImage>

#include <atomic>
#include <memory>

namespace glimmora::stitch {

// Pixel rows of a growing stitched image (QImage::Format_ARGB32), reserved up
// to a fixed capacity so that rows can be appended without moving the rows
// before them. Address space is reserved without committing memory: a row
// costs memory only once it is written.
//
// Several stitcher copies may hold views of one store. The rows a view shows
// are never written again; only one copy may grow the store past a given
// height (claim), every other copy moves to a store of its own.
class RowStore : public std::enable_shared_from_this<RowStore>
{
public:
    // A store for `width` columns holding room for at least `rows` rows and
    // preferably `capacity`; null when not even `rows` can be had.
    static std::shared_ptr<RowStore> create(int width, int rows, int capacity);

    ~RowStore();
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    int width() const { return m_width; }
    int capacity() const { return m_capacity; }
    qsizetype bytesPerLine() const { return m_bytesPerLine; }
    const uchar* data() const { return m_data; }
    uchar* row(int y) { return m_data + qsizetype(y) * m_bytesPerLine; }

    // Takes rows [from, to) for writing when nobody has grown the store past
    // `from` yet.
    bool claim(int from, int to);

    // Takes rows up to `to` for a store that nobody else uses any more.
    void claimAll(int to) { m_extent.store(to); }

    // A read-only image of the first `rows` rows that keeps the store alive;
    // writing to it detaches it from the store.
    QImage view(int rows);

    // A writable image of the first `rows` rows for painting a store that no
    // view shows yet; it must not outlive the store.
    QImage canvas(int rows);

private:
    RowStore() = default;

    uchar* m_data = nullptr;
    size_t m_mappedBytes = 0; // 0: the rows came from malloc
    int m_width = 0;
    int m_capacity = 0;
    qsizetype m_bytesPerLine = 0;
    std::atomic<int> m_extent{0};
};

} // namespace glimmora::stitch
