/*
 * Finds how far a page moved up between two frames when its blocks landed at two neighbouring
 * shifts, and a row at which the frames can be joined. matchRasterScrollRows reduces both frames
 * to row records with describe, derives candidate shifts from three anchor rows and runs align on
 * each with either phase as the main one. align links matching rows into a graph of paths and
 * accepts it only if every patterned row of the overlap has exactly one phase; rasterScrollCut
 * then looks for a plain band for the seam. A doubtful pair gives an empty result, not a best
 * guess.
 */
#include "capture/rowmatch.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace glimmora::detail {

namespace {

struct Edge {
    int target = 0;
    int row = -1; // row of the new frame that the edge consumes
    // Set for matched rows with a pattern only. A uniform row can fit at several places, so it
    // says nothing about the phase.
    bool counted = false;
};

// One state of the alignment: row h of the new frame is next and the content
// lies at phase b. No node ever needs more than three edges.
struct Node {
    Edge edges[4];
    int edgeCount = 0;
    bool reached = false;
    bool reachesEnd = false;

    void add(int target, bool counted, int row) { edges[edgeCount++] = Edge{target, row, counted}; }
};

const QRgb* rowPixels(const QImage& image, int y)
{
    return reinterpret_cast<const QRgb*>(image.constScanLine(y));
}

bool identicalRows(const QImage& a, int ra, const QImage& b, int rb)
{
    // Compares a's width for both rows at four bytes per pixel, so both images must have the same
    // width and a 32-bit format. Padding behind the pixels stays out of it.
    return std::memcmp(a.constScanLine(ra), b.constScanLine(rb), size_t(a.width()) * 4) == 0;
}

bool rowOfColour(const QImage& image, int y, QRgb colour)
{
    const QRgb* line = rowPixels(image, y);
    for (int x = 0; x < image.width(); ++x) {
        if (line[x] != colour)
            return false;
    }
    return true;
}

// Rows [from, to] are all uniform with `colour`.
bool uniformBand(const std::vector<RasterRow>& rows, int from, int to, quint32 colour)
{
    for (int y = from; y <= to; ++y) {
        if (!rows[size_t(y)].uniform || rows[size_t(y)].first != colour)
            return false;
    }
    return true;
}

bool uniformRows(const std::vector<RasterRow>& rows, int from, int to)
{
    for (int y = from; y <= to; ++y) {
        if (!rows[size_t(y)].uniform)
            return false;
    }
    return true;
}

// Phase 0 stands for shift s and phase 1 for s + 1; v names the main phase, whose shift f = s + v
// is the one reported. With height 1000, s = 200 and v = 1, f is 201 and the overlap g has 799
// rows.
RasterMatch align(const QImage& previous, const QImage& current, const std::vector<RasterRow>& prevRows,
                  const std::vector<RasterRow>& curRows, int s, int v)
{
    const int height = current.height();
    const int f = s + v;
    const int g = height - f;
    std::vector<Node> nodes(size_t(2 * g + 2));

    for (int h = 0; h <= g; ++h) {
        for (int b = 0; b < 2; ++b) {
            Node& node = nodes[size_t(2 * h + b)];
            const int u = s + h + b;
            // Row u of the previous frame counted from the start of the overlap, as u - f equals h
            // - v + b. Outside 0..g the state has no counterpart in the previous frame.
            const int m = h - v + b;
            if (m < 0 || m > g)
                continue;
            // The hash sorts out most pairs cheaply; equal hashes prove nothing, so the bytes
            // decide.
            if (h < g && m < g && prevRows[size_t(u)].hash == curRows[size_t(h)].hash
                && identicalRows(previous, u, current, h))
                node.add(2 * (h + 1) + b, !curRows[size_t(h)].uniform, h);
            // Phase 0 to 1 skips one row of the previous frame and uses none of the new one. Seven
            // rows of one colour around it are required, so the dropped row cannot be told from
            // its neighbours.
            if (b == 0 && m < g && m > 2 && u + 3 < height
                && uniformBand(prevRows, u - 3, u + 3, prevRows[size_t(u)].first))
                node.add(2 * h + 1, false, -1);
            // Phase 1 to 0 is the reverse: row h of the new frame is used up without a partner,
            // again only in the middle of seven equal rows.
            if (b == 1 && h < g && h > 2 && h + 3 < g
                && uniformBand(curRows, h - 3, h + 3, curRows[size_t(h)].first))
                node.add(2 * (h + 1), false, h);
            // Covers a line of colour c that is one row thick in one frame and two in the other,
            // between the same plain bands. Both frames use up two rows, so the phase stays as it
            // was.
            if (h + 1 < g && m + 1 < g && m > 2 && h > 2 && u + 4 < height && h + 4 < g) {
                const quint32 a = prevRows[size_t(u - 1)].first;
                const quint32 bb = prevRows[size_t(u + 2)].first;
                const quint32 c = prevRows[size_t(u)].first;
                const bool exchange = a != c && bb != c && uniformRows(prevRows, u - 3, u + 4)
                    && uniformRows(curRows, h - 3, h + 4) && uniformBand(prevRows, u - 3, u - 1, a)
                    && uniformBand(curRows, h - 3, h - 1, a) && uniformBand(prevRows, u + 2, u + 4, bb)
                    && uniformBand(curRows, h + 2, h + 4, bb) && curRows[size_t(h)].first == c
                    && ((prevRows[size_t(u + 1)].first == c && curRows[size_t(h + 1)].first == a)
                        || (prevRows[size_t(u + 1)].first == a && curRows[size_t(h + 1)].first == c));
                if (exchange)
                    node.add(2 * (h + 2) + b, false, h);
            }
        }
    }

    // Start is h = 0 at phase v, which is row f of the previous frame; end is h = g at phase v,
    // where both frames run out together.
    const size_t start = size_t(v);
    const size_t end = size_t(2 * g + v);
    nodes[start].reached = true;
    // One pass in index order is enough, because each edge leads to a node with a higher index.
    // The backward pass below relies on the same order.
    for (Node& node : nodes) {
        if (!node.reached)
            continue;
        for (int e = 0; e < node.edgeCount; ++e)
            nodes[size_t(node.edges[e].target)].reached = true;
    }
    if (!nodes[end].reached)
        return {};
    nodes[end].reachesEnd = true;
    for (size_t i = nodes.size(); i-- > 0;) {
        Node& node = nodes[i];
        for (int e = 0; e < node.edgeCount && !node.reachesEnd; ++e)
            node.reachesEnd = nodes[size_t(node.edges[e].target)].reachesEnd;
    }

    std::vector<quint8> marks(size_t(g), 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        if (!node.reached)
            continue;
        for (int e = 0; e < node.edgeCount; ++e) {
            const Edge& edge = node.edges[e];
            // Only edges on a complete path from start to end leave a mark; bit 0 stands for phase
            // 0 and bit 1 for phase 1.
            if (edge.counted && nodes[size_t(edge.target)].reachesEnd)
                marks[size_t(edge.row)] |= quint8(1u << (i % 2));
        }
    }
    int counts[2] = {0, 0};
    for (int r = 0; r < g; ++r) {
        if (curRows[size_t(r)].uniform)
            continue;
        const quint8 mark = marks[size_t(r)];
        // Mark 0 means that no complete path matches this patterned row, 3 that it fits at both
        // phases. Either one rejects the whole pair.
        if (mark != 1 && mark != 2)
            return {};
        ++counts[mark - 1];
    }
    // Both phases need at least eight patterned rows, so a pair with one single shift is not
    // matched here. The main phase also needs twice the rows of the other: 40 against 20 passes,
    // 40 against 21 does not.
    if (counts[0] < 8 || counts[1] < 8 || counts[v] < 2 * counts[1 - v])
        return {};
    const int cut = rasterScrollCut(previous, current, f, 0, g);
    if (cut < 0)
        return {};
    return RasterMatch{true, f, cut, counts[0], counts[1]};
}

} // namespace

std::vector<RasterRow> describe(const QImage& image)
{
    std::vector<RasterRow> rows(size_t(std::max(image.height(), 0)));
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = rowPixels(image, y);
        quint64 hash = 0x14650fb0739d0383ull;
        bool uniform = true;
        const quint32 first = image.width() > 0 ? line[0] : 0;
        for (int x = 0; x < image.width(); ++x) {
            hash = (hash ^ quint32(line[x])) * 0x100000001b3ull;
            uniform = uniform && line[x] == first;
        }
        // A row of one translucent colour does not count as uniform, so it can neither carry a
        // phase change nor be left out as plain.
        rows[size_t(y)] = RasterRow{hash, uniform && qAlpha(first) == 255, first};
    }
    return rows;
}

RasterMatch matchRasterScrollRows(const QImage& previous, const QImage& current, qint64 budget)
{
    if (previous.isNull() || previous.size() != current.size() || previous.format() != QImage::Format_ARGB32
        || current.format() != QImage::Format_ARGB32)
        return {};
    const int width = current.width();
    const int height = current.height();
    // Checked before anything is allocated per row. A frame of 1000 rows needs 145000 + 65536 =
    // 210536 bytes.
    if (budget < 145 * qint64(height) + 65536 || qint64(width) * height > 4000000)
        return {};

    const std::vector<RasterRow> prevRows = describe(previous);
    const std::vector<RasterRow> curRows = describe(current);

    std::vector<int> anchors;
    // Anchors come from the first 128 rows, and each shift tried below leaves an overlap of at
    // least 128 rows, so they lie inside it.
    for (int r = 0; r < std::min(height, 128); ++r) {
        if (!curRows[size_t(r)].uniform)
            anchors.push_back(r);
    }
    if (anchors.size() < 8)
        return {};

    // Shifts that explain all three anchor rows, at either phase.
    std::vector<int> hits(size_t(height), 0);
    const int picks[3] = {anchors.front(), anchors[anchors.size() / 2], anchors.back()};
    for (int pick = 0; pick < 3; ++pick) {
        const int a = picks[pick];
        std::vector<bool> offsets(size_t(height), false);
        for (int p = 1; a + p < height; ++p) {
            if (prevRows[size_t(a + p)].hash != curRows[size_t(a)].hash || !identicalRows(previous, a + p, current, a))
                continue;
            // A row found p rows lower in the previous frame may be at phase 0 of s = p or at
            // phase 1 of s = p - 1. A find at 200 therefore marks 199 and 200.
            for (int offset : {p - 1, p}) {
                if (offset > 0 && offset < height - 127)
                    offsets[size_t(offset)] = true;
            }
        }
        // The flags count once per anchor, however often its row repeats, so three hits mean three
        // different picks agreed.
        for (int offset = 0; offset < height; ++offset) {
            if (offsets[size_t(offset)])
                ++hits[size_t(offset)];
        }
    }
    std::vector<int> candidates;
    for (int offset = 0; offset < height; ++offset) {
        if (hits[size_t(offset)] == 3)
            candidates.push_back(offset);
    }
    // Limits the work of align: a frame of 2000 × 1000 pixels may have at most 8 candidates, and
    // none may have more than 16.
    if (candidates.empty() || candidates.size() > 16
        || qint64(width) * qint64(candidates.size()) * height > 16000000)
        return {};

    RasterMatch match;
    for (int s : candidates) {
        for (int v = 0; v < 2; ++v) {
            // An offset of height - 128 passes the filter above but leaves only 127 rows once v is
            // 1.
            if (height - (s + v) <= 127)
                continue;
            const RasterMatch found = align(previous, current, prevRows, curRows, s, v);
            if (!found.found)
                continue;
            if (match.found)
                return {}; // two explanations: no seam can be trusted
            match = found;
        }
    }
    return match;
}

int rasterScrollCut(const QImage& previous, const QImage& current, int shift, int start, int limit)
{
    if (previous.isNull() || previous.size() != current.size() || shift <= 0)
        return -1;
    const QImage prev = previous.format() == QImage::Format_ARGB32
        ? previous
        : previous.convertToFormat(QImage::Format_ARGB32);
    const QImage cur = current.format() == QImage::Format_ARGB32
        ? current
        : current.convertToFormat(QImage::Format_ARGB32);
    const int height = cur.height();
    // The rows around the seam must exist, so the search never starts above row 1.
    int r = start == INT_MAX ? 1 : std::max(start + 1, 1);
    // A shift of the full height or more makes the bound zero or negative, so the loop does not
    // run and the result is -1.
    const int bound = std::min(limit, height - shift);
    for (; r + 1 < bound; ++r) {
        const QRgb colour = rowPixels(cur, r)[0];
        if (qAlpha(colour) != 255)
            continue;
        bool plain = true;
        for (int d = -1; plain && d <= 1; ++d)
            plain = rowOfColour(cur, r + d, colour) && rowOfColour(prev, shift + r + d, colour);
        if (plain)
            return r;
    }
    return -1;
}

} // namespace glimmora::detail
