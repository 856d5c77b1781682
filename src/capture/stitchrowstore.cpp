/*
 * Keeps rows of 32-bit pixels in one block that never moves, so images can share it without
 * copying while rows are added. Space for the full capacity is reserved up front, and claim hands
 * out new rows atomically.
 */
#include "capture/stitchrowstore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>

namespace glimmora::stitch {

namespace {

// Runs when the last QImage sharing the view's buffer goes away, dropping that view's hold on the
// store.
void releaseView(void* info)
{
    delete static_cast<std::shared_ptr<RowStore>*>(info);
}

} // namespace

std::shared_ptr<RowStore> RowStore::create(int width, int rows, int capacity)
{
    if (width <= 0 || rows <= 0)
        return {};
    capacity = std::max(capacity, rows);
    const qsizetype bytesPerLine = qsizetype(width) * 4;

    std::shared_ptr<RowStore> store(new RowStore);
    store->m_width = width;
    store->m_bytesPerLine = bytesPerLine;
    store->m_extent.store(rows);

    const size_t reserved = size_t(bytesPerLine) * size_t(capacity);
    // Reserves address space; pages take memory only once touched.
    void* mapped = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    if (mapped != MAP_FAILED) {
        store->m_data = static_cast<uchar*>(mapped);
        store->m_mappedBytes = reserved;
        store->m_capacity = capacity;
        return store;
    }
    // Without a reservation the store holds exactly the rows asked for.
    store->m_data = static_cast<uchar*>(std::malloc(size_t(bytesPerLine) * size_t(rows)));
    if (!store->m_data)
        return {};
    store->m_capacity = rows;
    return store;
}

RowStore::~RowStore()
{
    if (m_mappedBytes)
        munmap(m_data, m_mappedBytes);
    else
        std::free(m_data);
}

bool RowStore::claim(int from, int to)
{
    if (to > m_capacity || to < from)
        return false;
    // If two callers claim from row 500, the first moves the extent and the second gets false.
    int expected = from;
    return m_extent.compare_exchange_strong(expected, to);
}

QImage RowStore::view(int rows)
{
    auto* holder = new std::shared_ptr<RowStore>(shared_from_this());
    return QImage(static_cast<const uchar*>(m_data), m_width, rows, m_bytesPerLine, QImage::Format_ARGB32,
                  releaseView, holder);
}

// Unlike a view, this image is writable and holds no reference, so the store must outlive it.
QImage RowStore::canvas(int rows)
{
    return QImage(m_data, m_width, rows, m_bytesPerLine, QImage::Format_ARGB32);
}

} // namespace glimmora::stitch
