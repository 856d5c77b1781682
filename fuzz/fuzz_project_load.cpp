// libFuzzer harness for loadProject: every input is written to a file and
// opened as a project. Beside the sanitizers it checks what a reader must
// guarantee: exactly one of a document and a message, a loaded document
// passes validation, and whatever was loaded saves and loads again.
//
// Project files are ZIPs whose members carry checksums and whose
// description names its pictures by SHA-256, so byte-level mutation alone
// rarely gets past the container. The custom mutator below therefore also
// works on the level of members and JSON values and, most of the time,
// repairs the digests afterwards, so that the deeper checks are reached.
//
// With GLIMMORA_FUZZ_WRITE_SEEDS=<dir> the program writes its seed
// projects to <dir> and exits.

#include "document/dimension.h"
#include "document/projectreader.h"
#include "document/projectwriter.h"
#include "document/validation.h"

#include <QByteArray>
#include <QHash>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QtEndian>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>

// Supplied by the libFuzzer runtime, which has no header for it. It changes the buffer in place
// and returns the new length, at most maxSize.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

using namespace glimmora;

namespace {

// Both paths are set once in LLVMFuzzerInitialize and reused for each input. This one is kept as
// encoded bytes because open and unlink take a plain C string.
QByteArray g_inputPath;
QString g_resavePath;

// ---------------------------------------------------------------------------
// Minimal stored ZIP: enough to rebuild an archive after its members changed.

struct Member {
    // Names stay raw bytes, since a mutated archive may hold names that are not valid text.
    QByteArray name;
    QByteArray data;
    // The Unix type and permission bits, by default a regular file. unzip overwrites this with
    // what the archive says, and the mutator swaps it to imitate other file types.
    quint32 mode = 0100600;
};

// The CRC-32 that ZIP headers carry. A member whose checksum does not match its data can be
// refused by a ZIP reader before its content is looked at, so zip computes this afresh after each
// mutation.
quint32 crc32(const QByteArray& data)
{
    // Built on the first call and kept, since this runs for each member of each rebuilt archive.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xffffffffu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// ZIP fields are little-endian whatever the host is, so the value is converted rather than copied
// from memory.
void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Writes the members uncompressed, in list order, and does not look at their names: duplicates and
// odd names go out as they are, which the mutator relies on. Each member gets a local header
// followed by its data, while its directory record is collected on the side and appended after the
// last member.
QByteArray zip(const QList<Member>& members)
{
    QByteArray out;
    QByteArray central;
    for (const Member& m : members) {
        const quint32 crc = crc32(m.data);
        // Taken before the header is written, because the directory record must point at the start
        // of the local header, not at the data.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        // Stored data has the same compressed and uncompressed size, so the length is written
        // twice, here and in the directory record. The values must agree in both places.
        put32(out, quint32(m.data.size()));
        put32(out, quint32(m.data.size()));
        put16(out, quint16(m.name.size()));
        put16(out, 0);
        out += m.name;
        out += m.data;

        put32(central, 0x02014b50);
        // The upper byte names Unix as the creating system. It tells readers that the attributes
        // written below hold a Unix mode.
        put16(central, (3 << 8) | 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(m.data.size()));
        put32(central, quint32(m.data.size()));
        put16(central, quint16(m.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The mode belongs in the upper 16 bits of the external attributes. Without it, symbolic
        // links and directories produced by the mutator would be read back as something else.
        put32(central, m.mode << 16);
        put32(central, offset);
        central += m.name;
    }
    // Must be read before the directory is appended, as the end record stores where the directory
    // begins.
    const quint32 directory = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(members.size()));
    put16(out, quint16(members.size()));
    put32(out, quint32(central.size()));
    put32(out, directory);
    put16(out, 0);
    return out;
}

// The members of any ZIP libarchive can read, or no value.
std::optional<QList<Member>> unzip(const uint8_t* data, size_t size)
{
    // The deleter frees the reader on each of the early returns below. libarchive reads straight
    // from the caller's buffer, so that buffer has to outlive this object.
    const std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(),
                                                                   archive_read_free);
    archive_read_support_format_zip(a.get());
    if (archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK)
        return std::nullopt;
    QList<Member> members;
    archive_entry* entry = nullptr;
    // Any status other than OK ends the loop, the normal end as well as a damaged header. Members
    // read before that point are kept, and input with no readable member gives an empty list
    // rather than no value, so callers test for both.
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        // Tested before the append: with 65 members the next header makes the function give up, so
        // no more than 65 come back.
        if (members.size() > 64)
            return std::nullopt;
        Member m;
        m.name = archive_entry_pathname(entry);
        m.mode = archive_entry_mode(entry);
        char piece[16384];
        la_ssize_t n;
        // The limit of 1 MiB applies to the bytes actually unpacked, so a small compressed member
        // that expands enormously is dropped early whatever size its header claims.
        while ((n = archive_read_data(a.get(), piece, sizeof piece)) > 0) {
            m.data.append(piece, qsizetype(n));
            if (m.data.size() > 1024 * 1024)
                return std::nullopt;
        }
        if (n < 0)
            return std::nullopt;
        members << m;
    }
    return members;
}

// ---------------------------------------------------------------------------
// JSON-level mutation.

using Path = QList<QJsonValue>; // strings: object keys, numbers: array positions

// Walks the tree depth first and records the path of each node it visits, the root as an empty
// path. `path` serves as a stack: a step is pushed before the recursion and popped after it, so
// the caller gets it back unchanged. `types`, if given, grows in step with `out`, so equal indices
// belong together. For {"a":[5]} the paths are (), (a) and (a, 0).
void collectPaths(const QJsonValue& node, Path& path, QList<Path>& out,
                  QList<QJsonValue::Type>* types = nullptr)
{
    out << path;
    if (types)
        *types << node.type();
    if (node.isObject()) {
        const QJsonObject object = node.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            path << QJsonValue(it.key());
            collectPaths(it.value(), path, out, types);
            path.removeLast();
        }
    } else if (node.isArray()) {
        const QJsonArray array = node.toArray();
        // Elements past the first 64 are not visited, which bounds the work on long arrays; they
        // stay in the document but are not picked as targets.
        for (qsizetype i = 0; i < array.size() && i < 64; ++i) {
            path << QJsonValue(double(i));
            collectPaths(array.at(i), path, out, types);
            path.removeLast();
        }
    }
}

// Follows the path one step per call. A step that does not fit the node yields an undefined value
// instead of an error, because Qt converts a wrong type to an empty container.
QJsonValue valueAt(const QJsonValue& node, const Path& path, qsizetype from = 0)
{
    if (from == path.size())
        return node;
    const QJsonValue& step = path.at(from);
    if (step.isString())
        return valueAt(node.toObject().value(step.toString()), path, from + 1);
    return valueAt(node.toArray().at(qsizetype(step.toDouble())), path, from + 1);
}

// Replaces (or, for an undefined value, removes) the node at `path`.
QJsonValue replaced(const QJsonValue& node, const Path& path, const QJsonValue& value,
                    qsizetype from = 0)
{
    // The end of the path: the new value takes the node's place. With an empty path that is the
    // whole document.
    if (from == path.size())
        return value;
    const QJsonValue& step = path.at(from);
    if (step.isString()) {
        QJsonObject object = node.toObject();
        // Qt's JSON containers are values, so a changed child does not reach its parent by itself.
        // Each level changes its own copy and returns it, and the caller puts that copy back.
        // Removing (a, 0) from {"a":[5]} thus gives {"a":[]}.
        const QJsonValue child = replaced(object.value(step.toString()), path, value, from + 1);
        if (child.isUndefined())
            object.remove(step.toString());
        else
            object.insert(step.toString(), child);
        return object;
    }
    QJsonArray array = node.toArray();
    const qsizetype index = qsizetype(step.toDouble());
    // A position past the end leaves the array as it is.
    if (index >= array.size())
        return array;
    const QJsonValue child = replaced(array.at(index), path, value, from + 1);
    if (child.isUndefined())
        array.removeAt(index);
    else
        array.replace(index, child);
    return array;
}

// Values worth trying in any place, whatever type belongs there. Many numbers sit on or just
// beyond a limit in rangeOf, such as 1024 and 1025, 32768 and 32769, or 25 and 24.9. Others are
// finite but huge, so that arithmetic on them can overflow. The strings mix names, colours, member
// paths and lengths. The list is built once and shared.
const QList<QJsonValue>& interestingValues()
{
    static const QList<QJsonValue> values = [] {
        QList<QJsonValue> v;
        for (double d : {0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.0, 12.0, 24.9, 25.0, 100.0, 255.0,
                         256.0, 359.999, 360.0, 400.0, 1024.0, 1025.0, 2048.0, 32767.0, 32768.0,
                         32769.0, 65536.0, 8000.0, 8001.0, 999999.0, 1e6, 1e7, 1e7 + 1,
                         64e6, 9007199254740993.0, 1e300, -1e300, 1.7976931348623157e308,
                         -1.7976931348623157e308, 4.9e-324, 2147483647.0, 2147483648.0,
                         -2147483649.0, 9.3e18, -9.3e18})
            v << QJsonValue(d);
        v << QJsonValue(true) << QJsonValue(false) << QJsonValue(QJsonValue::Null)
          << QJsonValue(QJsonArray()) << QJsonValue(QJsonObject()) << QJsonValue(QString())
          << QJsonValue(QString(129, u'x')) << QJsonValue(QString(70, u'9'));
        for (const char* s :
             {"glimmora", "brimlet", "arrow", "line", "rectangle", "ellipse", "text", "highlight",
              "redaction", "pixelate", "step", "blur", "blur-smooth", "image", "spotlight",
              "dimension", "solid", "gradient", "blurred", "classic", "open", "stealth", "block",
              "outlined", "flat", "raised", "automatic", "outline", "outline-and-fill", "fill",
              "left", "right", "center", "justify", "architectural", "mechanical", "sRGB",
              "unknown", "#00000000", "#ffffffff", "#000000ff", "#FFFFFF80", "raster/original.png",
              "raster/background.png", "raster/objects/0.png", "raster/objects/1.png",
              "2 m", "2,24 m", "0 m", "1e308 m", "-1 m", "\xc3\x9f\xe2\x80\x9e"})
            v << QJsonValue(QString::fromUtf8(s));
        v << QJsonValue(QJsonArray{QJsonObject{{"x", 0}, {"y", 0}}, QJsonObject{{"x", 1e7}, {"y", -1e7}}});
        v << QJsonValue(QJsonObject{{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}});
        return v;
    }();
    return values;
}

// Names for the step of mutateJson that adds a key. The object it goes into is picked
// independently, so a familiar key also turns up where it does not belong.
const char* const kKeys[] = {
    "format", "version", "id", "canvas", "baseImage", "annotations", "metadata", "dimensionScale",
    "background", "crop", "width", "height", "path", "sha256", "colorSpace", "reference",
    "unitsPerPixel", "enabled", "kind", "color", "color2", "color3", "padding", "inset",
    "shadow", "radius", "alignment", "aspectWidth", "aspectHeight", "image", "offsetX",
    "offsetY", "bounds", "style", "stroke", "fill", "strokeWidth", "opacity", "dimension",
    "stepAppearance", "shapeAppearance", "arrowHeadStyle", "doubleHeaded", "curvedArrow",
    "rotationDegrees", "points", "text", "fontFamily", "fontSize", "textAlignment", "lineHeight",
    "bold", "italic", "underline", "strikeOut", "blockSize", "canvasOverlay", "sequenceValue",
    "vertical", "labelFraction", "input", "shortWitnessLines", "labelBackgroundEnabled",
    "labelBackgroundColor", "x", "y"};

// Declared ahead because mutateLeaf uses it for strings, while its definition stands further down
// with the container mutations.
QByteArray mutateBytes(QByteArray bytes, size_t maxSize);

QJsonValue anyInteresting(std::mt19937& random)
{
    const auto& values = interestingValues();
    return values.at(qsizetype(random() % quint32(values.size())));
}

// Numbers are compared as doubles, which the fuzzer's comparison tracing
// cannot see, so ranges are hit by trying magnitudes, factors and steps.
double mutateNumber(double value, std::mt19937& random)
{
    // Two of the six outcomes reach the default case.
    switch (random() % 6) {
    case 0: {
        const double factors[] = {-1, 2, 10, 1000, 1e6, 0.5, 0.1, 1e-3};
        return value * factors[random() % std::size(factors)];
    }
    case 1: {
        const double steps[] = {1, -1, 0.5, -0.5, 1e-9, 100, -100};
        return value + steps[random() % std::size(steps)];
    }
    case 2: { // a whole number of random magnitude, spread evenly over the decades
        // The division by 2^32 gives a fraction from 0 to just under 1, so the power runs from 1
        // to just under 1e10. A draw in the middle gives 10^5 = 100000. One result in four is made
        // negative.
        const double number = std::floor(std::pow(10.0, 10.0 * double(random()) / 4294967296.0));
        return random() % 4 == 0 ? -number : number;
    }
    case 3:
        return double(random()) / 4294967296.0;
    default:
        return anyInteresting(random).toDouble(value);
    }
}

// The range a reader allows for a numeric key, for trying values at and
// around its edges and anywhere inside.
std::optional<std::pair<double, double>> rangeOf(const QString& key)
{
    // Looked up by key name alone, so a width has the same range wherever it occurs. When a
    // reader's limit changes, the entry here should follow, or the edge values miss the edge.
    static const QHash<QString, std::pair<double, double>> ranges{
        {QStringLiteral("version"), {1, 1}},
        {QStringLiteral("width"), {1, 32768}},
        {QStringLiteral("height"), {1, 32768}},
        {QStringLiteral("padding"), {0, 1024}},
        {QStringLiteral("inset"), {0, 1024}},
        {QStringLiteral("radius"), {0, 1024}},
        {QStringLiteral("shadow"), {0, 100}},
        {QStringLiteral("alignment"), {0, 255}},
        {QStringLiteral("aspectWidth"), {0, 100}},
        {QStringLiteral("aspectHeight"), {0, 100}},
        {QStringLiteral("offsetX"), {-32768, 32768}},
        {QStringLiteral("offsetY"), {-32768, 32768}},
        {QStringLiteral("unitsPerPixel"), {0, 1e6}},
        {QStringLiteral("x"), {-1e7, 1e7}},
        {QStringLiteral("y"), {-1e7, 1e7}},
        {QStringLiteral("strokeWidth"), {0, 1024}},
        {QStringLiteral("opacity"), {0, 1}},
        {QStringLiteral("rotationDegrees"), {0, 360}},
        {QStringLiteral("fontSize"), {0, 2048}},
        {QStringLiteral("lineHeight"), {25, 400}},
        {QStringLiteral("blockSize"), {2, 256}},
        {QStringLiteral("sequenceValue"), {1, 999999}},
        {QStringLiteral("labelFraction"), {-10, 10}},
    };
    const auto it = ranges.constFind(key);
    if (it == ranges.constEnd())
        return std::nullopt;
    return *it;
}

double valueNear(std::pair<double, double> range, std::mt19937& random)
{
    const auto [low, high] = range;
    // A point anywhere in the range, used as it is and rounded down, so that keys holding whole
    // numbers get valid values too.
    const double inside = low + (high - low) * double(random()) / 4294967296.0;
    // Covers both edges, one step outside them, and fractions just inside. For lineHeight (25 to
    // 400) this offers 24, 25, 25.5, 212.5, 399, 399.5, 400 and 401 beside the two random ones.
    // For a range as narrow as 0 to 1 several candidates coincide.
    const double candidates[] = {low - 1,  low,        low + 0.5, (low + high) / 2, high - 1,
                                 high - 0.5, high,     high + 1,  std::floor(inside), inside};
    return candidates[random() % std::size(candidates)];
}

// Picks a new value in three stages: one time in four anything from the shared list, of any type;
// otherwise, for a key with a known range, half of the time a number near that range, even if the
// node holds another type; otherwise a change that keeps the node's type. Null, arrays, objects
// and undefined values have no such change and end at the last line.
QJsonValue mutateLeaf(const QJsonValue& current, std::mt19937& random, const QString& key = {})
{
    if (random() % 4 == 0)
        return anyInteresting(random);
    if (const auto range = rangeOf(key); range && random() % 2 == 0)
        return valueNear(*range, random);
    if (current.isDouble())
        return mutateNumber(current.toDouble(), random);
    if (current.isBool())
        return !current.toBool();
    if (current.isString()) {
        const QString text = current.toString();
        switch (random() % 4) {
        case 0:
            // Doubling stops at 256 characters, so a string reaches 510 at most this way and then
            // falls back to its first character. Repeated mutation cannot grow it without end
            // here.
            return text.size() < 256 ? QString(text + text) : text.left(1);
        case 1:
            // The + 1 allows the full length and avoids a division by zero for an empty string.
            return text.left(qsizetype(random() % quint32(text.size() + 1)));
        case 2:
            return text.toUpper();
        default: {
            // The byte mutator may break a UTF-8 sequence; fromUtf8 turns such bytes into
            // replacement characters, so the result is still a valid string.
            const QByteArray bytes = mutateBytes(text.toUtf8(), size_t(text.size()) + 16);
            return QString::fromUtf8(bytes);
        }
        }
    }
    return anyInteresting(random);
}

// Makes one change: it lists the nodes, picks a target, derives a new value from the old one and
// rebuilds the tree around it. Some combinations cannot be applied and return the document
// unchanged. mutateProject calls this several times in a row, and paths are collected anew in each
// call because the last change may have made them stale.
QJsonObject mutateJson(QJsonObject root, std::mt19937& random)
{
    QList<Path> paths;
    QList<QJsonValue::Type> types;
    Path path;
    collectPaths(root, path, paths, &types);
    QList<Path> leaves;
    QList<Path> numbers;
    // Relies on both lists having the same order. Leaves are all nodes that are not containers;
    // numbers are a part of them.
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (types[i] != QJsonValue::Object && types[i] != QJsonValue::Array)
            leaves << paths[i];
        if (types[i] == QJsonValue::Double)
            numbers << paths[i];
    }
    // `from` must not be empty, as the upper bound would then be -1. The branches below test their
    // lists first, and `paths` holds at least the root.
    const auto pick = [&random](const QList<Path>& from) {
        return from.at(std::uniform_int_distribution<qsizetype>(0, from.size() - 1)(random));
    };
    // Half of the time by key name first, so that a key that occurs once is
    // tried as often as one that every object has.
    QHash<QString, QList<Path>> byKey;
    for (const Path& p : leaves) {
        if (!p.isEmpty() && p.last().isString())
            byKey[p.last().toString()] << p;
    }
    // Five draws in ten go by key name, two to any number, two to any leaf and one to any node.
    // Only the last can pick an object or array. When a list is empty, its share falls through to
    // the next branch.
    const quint32 choice = random() % 10;
    Path target;
    if (!byKey.isEmpty() && choice < 5) {
        const QList<QString> keys = byKey.keys();
        target = pick(byKey.value(keys.at(qsizetype(random() % quint32(keys.size())))));
    } else if (!numbers.isEmpty() && choice < 7) {
        target = pick(numbers);
    } else if (!leaves.isEmpty() && choice < 9) {
        target = pick(leaves);
    } else {
        target = pick(paths);
    }
    // Used to look up the range. The root and array elements have no name, so they get an empty
    // one, which has no range.
    const QString key = !target.isEmpty() && target.last().isString() ? target.last().toString()
                                                                       : QString();
    const QJsonValue current = valueAt(root, target);
    QJsonValue next;
    switch (random() % 8) {
    case 0:
    case 1:
    case 2:
    case 3:
        next = mutateLeaf(current, random, key);
        break;
    case 4: // remove
        // The root cannot be removed. For other nodes an undefined value is the sign for
        // `replaced` to drop them.
        if (target.isEmpty())
            return root;
        next = QJsonValue(QJsonValue::Undefined);
        break;
    case 5: // add a key
        // Needs an object as the target. If the key exists already, insert overwrites its value.
        if (!current.isObject())
            return root;
        {
            QJsonObject object = current.toObject();
            object.insert(QLatin1StringView(kKeys[random() % std::size(kKeys)]),
                          mutateLeaf(anyInteresting(random), random));
            next = object;
        }
        break;
    case 6: // duplicate an element
        if (current.isArray() && !current.toArray().isEmpty()) {
            QJsonArray array = current.toArray();
            // Appends a copy of one element at the end. In the annotations array this yields two
            // objects with the same id.
            array.append(array.at(qsizetype(random() % quint32(array.size()))));
            next = array;
        } else {
            next = mutateLeaf(current, random);
        }
        break;
    default: // another node's value
        // The source may be a container or even an ancestor of the target, so this also moves
        // whole subtrees to wrong places and deepens the nesting.
        next = valueAt(root, pick(paths));
        break;
    }
    // If the root itself was replaced by something other than an object, toObject gives an empty
    // object, so callers can go on using the result.
    return replaced(root, target, next).toObject();
}

QString sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Returns the first match when names repeat, or null. The pointer leads into the list and must not
// be used after members were inserted or removed.
Member* memberNamed(QList<Member>& members, const QByteArray& name)
{
    for (Member& m : members) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

// Points every digest of the description at the bytes now in its member.
void repairDigests(QJsonObject& root, QList<Member>& members)
{
    // Works on a copy and returns it, so each caller below has to insert the result again. If no
    // member has the given path, the digest stays as it was, which leaves dangling references in
    // place for the reader to handle.
    const auto fix = [&members](QJsonObject object) {
        if (Member* m = memberNamed(members, object.value(u"path").toString().toUtf8()))
            object.insert(QStringLiteral("sha256"), sha256Hex(m->data));
        return object;
    };
    if (root.value(u"baseImage").isObject())
        root.insert(QStringLiteral("baseImage"), fix(root.value(u"baseImage").toObject()));
    if (root.value(u"background").isObject()) {
        QJsonObject background = root.value(u"background").toObject();
        if (background.value(u"image").isObject())
            background.insert(QStringLiteral("image"), fix(background.value(u"image").toObject()));
        root.insert(QStringLiteral("background"), background);
    }
    if (root.value(u"annotations").isArray()) {
        QJsonArray annotations = root.value(u"annotations").toArray();
        for (qsizetype i = 0; i < annotations.size(); ++i) {
            QJsonObject a = annotations.at(i).toObject();
            // Checked first so that annotations without a picture do not gain an image key, and
            // elements that are not objects are left alone.
            if (a.value(u"image").isObject()) {
                a.insert(QStringLiteral("image"), fix(a.value(u"image").toObject()));
                annotations.replace(i, a);
            }
        }
        root.insert(QStringLiteral("annotations"), annotations);
    }
}

QByteArray mutateBytes(QByteArray bytes, size_t maxSize)
{
    // The mutator works in place and may read the whole capacity.
    const size_t capacity = std::max<size_t>({maxSize, size_t(bytes.size()), 64});
    QByteArray buffer = bytes;
    buffer.resize(qsizetype(capacity));
    // Passes the real length and the full capacity; the return value is the new length, and the
    // resize after it cuts off the unused rest. The result can be longer than `maxSize` if the
    // input was, or if the minimum of 64 applied. mutateProject therefore checks the finished
    // archive again.
    const size_t size = LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(buffer.data()),
                                         size_t(bytes.size()), capacity);
    buffer.resize(qsizetype(size));
    return buffer;
}

// Unpacks the input, applies one kind of change to its members, usually repairs the digests and
// packs it again. Input that cannot be unpacked, or lacks what the chosen change needs, gets
// libFuzzer's plain byte mutation instead. The choices made here come from `seed` alone. `data`
// stays untouched until the final copy, so falling back is possible at any point before it.
size_t mutateProject(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::mt19937 random(seed);
    const auto rawMutation = [&] { return LLVMFuzzerMutate(data, size, maxSize); };
    // One time in eight the archive's raw bytes are mutated. zip writes consistent headers, so
    // damaged ones would otherwise hardly be tried.
    if (random() % 8 == 0)
        return rawMutation();
    std::optional<QList<Member>> parsed = unzip(data, size);
    if (!parsed || parsed->isEmpty())
        return rawMutation();
    QList<Member>& members = *parsed;
    // May be null, since the input need not have a description. The last case of the switch can
    // change the list and make this pointer stale, which is why it is looked up again afterwards.
    Member* description = memberNamed(members, "document.json");

    switch (random() % 10) {
    case 0:
    case 1: // the description's text
        if (!description)
            return rawMutation();
        description->data = mutateBytes(description->data, size_t(description->data.size()) * 2 + 64);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: { // a few JSON values
        if (!description)
            return rawMutation();
        // An earlier mutation of the text may have left something that is no longer JSON, and then
        // there are no nodes to work on.
        const QJsonDocument json = QJsonDocument::fromJson(description->data);
        if (!json.isObject())
            return rawMutation();
        QJsonObject root = json.object();
        // One to four changes; the count is drawn once, before the loop starts.
        for (unsigned n = 1 + random() % 4; n > 0; --n)
            root = mutateJson(root, random);
        description->data = QJsonDocument(root).toJson(QJsonDocument::Compact);
        break;
    }
    case 7: { // a picture's bytes
        // Any member can be hit, the description included. The list was checked not to be empty,
        // so the remainder is defined.
        Member& m = members[qsizetype(random() % quint32(members.size()))];
        m.data = mutateBytes(m.data, size_t(m.data.size()) + 256);
        break;
    }
    default: { // the member list itself
        // Mixes plausible names with near misses: other letter case, a leading zero, a very high
        // number and bare folders.
        static const char* const names[] = {
            "document.json", "raster/original.png", "raster/background.png", "preview.png",
            "raster/objects/0.png", "raster/objects/1.png", "raster/objects/2.png",
            "raster/objects/10.png", "raster/objects/9999.png", "raster/objects/01.png",
            "Document.json", "raster/", "raster/objects/"};
        const qsizetype pick = qsizetype(random() % quint32(members.size()));
        switch (random() % 5) {
        case 0:
            // May remove the only member. zip then writes an archive with nothing but an end
            // record.
            members.removeAt(pick);
            break;
        case 1:
            // Leaves two members with the same name and content.
            members.insert(qsizetype(random() % quint32(members.size())), members.at(pick));
            break;
        case 2:
            members[pick].name = names[random() % std::size(names)];
            break;
        case 3: {
            // Same content under another name, which may be one that exists already or one that
            // the description does not mention.
            Member extra = members.at(pick);
            extra.name = names[random() % std::size(names)];
            members << extra;
            break;
        }
        default: {
            // Beside regular files these are a symbolic link, a directory and a FIFO, types that a
            // document's members would not normally have.
            const quint32 modes[] = {0100600, 0120777, 040755, 010600, 0100000};
            members[pick].mode = modes[random() % std::size(modes)];
            break;
        }
        }
        break;
    }
    }

    // Mostly keep the digests right, so that the checks behind them run.
    description = memberNamed(members, "document.json");
    // Seven times in ten. In the rest, digests that no longer match stay, so that the reader's
    // digest check is exercised too.
    if (description && random() % 10 < 7) {
        const QJsonDocument json = QJsonDocument::fromJson(description->data);
        // A description broken by the text mutation is left as it is, as there is no object to
        // repair.
        if (json.isObject()) {
            QJsonObject root = json.object();
            repairDigests(root, members);
            description->data = QJsonDocument(root).toJson(QJsonDocument::Compact);
        }
    }
    const QByteArray out = zip(members);
    // The caller's buffer has room for `maxSize` bytes only. An archive that grew too large is
    // dropped and the original input mutated instead.
    if (size_t(out.size()) > maxSize)
        return rawMutation();
    std::memcpy(data, out.constData(), size_t(out.size()));
    return size_t(out.size());
}

// ---------------------------------------------------------------------------
// Seeds: small valid projects that together use every key.

QImage tiny(QSize size, quint32 seed)
{
    // The loops set all pixels, so the image needs no fill. The seed shifts red and sets blue and
    // alpha, so pictures of equal size differ; alpha lies between 200 and 249, which keeps the
    // pixels slightly transparent.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(int((x * 40 + seed * 17) & 0xff), int((y * 60) & 0xff),
                                       int((seed * 91) & 0xff), 200 + int(seed % 50)));
    return image;
}

// Gives the fields that all seed annotations share. Callers add what the kind needs, such as
// points or a picture, and choose ids that are unique within their document.
Annotation shape(AnnotationKind kind, const QString& id)
{
    Annotation a;
    a.id = id;
    a.kind = kind;
    a.bounds = QRectF(1, 1, 4, 3);
    return a;
}

// Four documents of a few pixels: a bare one, one with many kinds and a picture background, one
// with many inserted pictures, and one with a gradient and two dimensions. Small files leave the
// fuzzer more room to mutate and run faster.
QList<DocumentState> seedDocuments()
{
    QList<DocumentState> seeds;

    DocumentState minimal;
    minimal.id = QStringLiteral("minimal");
    minimal.baseImage = tiny({2, 2}, 1);
    seeds << minimal;

    DocumentState rich;
    rich.id = QStringLiteral("rich");
    rich.baseImage = tiny({8, 6}, 2);
    rich.baseImage.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // Lies inside the 8 x 6 picture, reaching 7 across and 5 down.
    rich.crop = QRect(1, 1, 6, 4);
    rich.background.enabled = true;
    rich.background.kind = BackgroundKind::Image;
    rich.background.image = tiny({3, 2}, 3);
    rich.background.aspectWidth = 4;
    rich.background.aspectHeight = 3;
    rich.background.offsetX = 2;
    rich.background.padding = 4;
    Annotation arrow = shape(AnnotationKind::Arrow, QStringLiteral("a"));
    arrow.points = {{1, 1}, {5, 4}, {2, 5}};
    arrow.curvedArrow = true;
    arrow.doubleHeaded = true;
    arrow.arrowHeadStyle = ArrowHeadStyle::Open;
    Annotation line = shape(AnnotationKind::Line, QStringLiteral("l"));
    line.points = {{0, 0}, {3, 3}};
    Annotation rectangle = shape(AnnotationKind::Rectangle, QStringLiteral("r"));
    rectangle.shapeAppearance = ShapeAppearance::Outline;
    rectangle.rotationDegrees = 30;
    rectangle.canvasOverlay = true;
    Annotation text = shape(AnnotationKind::Text, QStringLiteral("t"));
    text.text = QStringLiteral("Hi");
    text.textAlignment = Qt::AlignRight;
    text.bold = true;
    Annotation redaction = shape(AnnotationKind::Redaction, QStringLiteral("x"));
    redaction.fill = Qt::black;
    Annotation pixelate = shape(AnnotationKind::Pixelate, QStringLiteral("p"));
    pixelate.blockSize = 4;
    Annotation step = shape(AnnotationKind::Step, QStringLiteral("s"));
    step.sequenceValue = 2;
    step.stepAppearance = StepAppearance::Flat;
    Annotation image = shape(AnnotationKind::Image, QStringLiteral("i"));
    image.image = tiny({2, 3}, 4);
    Annotation dimension = shape(AnnotationKind::Dimension, QStringLiteral("d"));
    dimension.points = {{1, 5}, {7, 5}, {1, 3}};
    dimension.dimensionInput = QStringLiteral("3 cm");
    dimension.dimensionStyle = 1;
    dimension.dimensionLabelBackgroundEnabled = true;
    // Has to happen before the annotations are assigned below, as the list takes copies. The
    // measured span is 6 pixels for 3 cm, or half a centimetre per pixel.
    prepareDimension(dimension, rich);
    calibrateDimension(rich, dimension);
    rich.annotations = {arrow, line, rectangle, text, redaction, pixelate, step, image,
                        shape(AnnotationKind::Ellipse, QStringLiteral("e")),
                        shape(AnnotationKind::Blur, QStringLiteral("b")),
                        shape(AnnotationKind::Spotlight, QStringLiteral("o")), dimension};
    // Index 9 is the blur in the list above. Inserting an annotation before it would give the
    // block size to another object.
    rich.annotations[9].blockSize = 6;
    seeds << rich;

    DocumentState pictures;
    pictures.id = QStringLiteral("pictures");
    pictures.baseImage = tiny({4, 4}, 5);
    for (int n = 0; n < 12; ++n) {
        // Numbers 3, 7 and 11 become highlights, so nine pictures remain with gaps between them
        // and the position of an annotation differs from its count among the pictures.
        Annotation a = shape(n % 4 == 3 ? AnnotationKind::Highlight : AnnotationKind::Image,
                             QStringLiteral("o%1").arg(n));
        if (a.kind == AnnotationKind::Image)
            a.image = tiny({1 + n % 3, 1 + n % 2}, quint32(n));
        pictures.annotations << a;
    }
    seeds << pictures;

    DocumentState gradient;
    gradient.id = QStringLiteral("gradient");
    gradient.baseImage = tiny({5, 3}, 6);
    gradient.background.enabled = true;
    gradient.background.kind = BackgroundKind::Gradient;
    gradient.background.alignment = Qt::AlignRight | Qt::AlignBottom;
    Annotation vertical = shape(AnnotationKind::Dimension, QStringLiteral("v"));
    vertical.points = {{1, 0}, {1, 3}, {3, 0}};
    vertical.dimensionVertical = true;
    vertical.dimensionShortWitnessLines = true;
    Annotation reference = shape(AnnotationKind::Dimension, QStringLiteral("w"));
    reference.points = {{0, 1}, {4, 1}, {0, 2}};
    reference.dimensionInput = QStringLiteral("2 m");
    prepareDimension(reference, gradient);
    calibrateDimension(gradient, reference);
    // Prepared after the calibration, because this dimension has no input of its own and the
    // document must carry its scale by then. The reference sets it with 2 m over 4 pixels.
    prepareDimension(vertical, gradient);
    gradient.annotations = {reference, vertical};
    seeds << gradient;
    return seeds;
}

void writeSeeds(const QString& directory)
{
    QDir().mkpath(directory);
    int n = 0;
    // The counter makes names unique and sortable, as in seed-1-minimal.glimmora. A failed save
    // ends the program with status 1, so an incomplete set does not pass for a finished one.
    for (const DocumentState& state : seedDocuments()) {
        QString error;
        const QString path = QDir(directory).filePath(QStringLiteral("seed-%1-%2.glimmora").arg(++n).arg(state.id));
        if (!saveProject(path, state, &error)) {
            std::fprintf(stderr, "seed %s: %s\n", qPrintable(state.id), qPrintable(error));
            std::exit(1);
        }
    }
}

} // namespace

// libFuzzer calls this once before the first input. Platform and application come first, since
// writing the seeds already lays out dimensions; the file paths follow, as only fuzzing needs
// them.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Must be set before the application is created, which picks its platform plugin then.
    // Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QGuiApplication keeps referring to argc and argv for as long as it lives.
    static int qtArgc = 1;
    static char name[] = "fuzz_project_load";
    static char* qtArgv[] = {name, nullptr};
    // Dimension labels need fonts, which need an application. Kept for the
    // life of the process.
    static QGuiApplication* application = new QGuiApplication(qtArgc, qtArgv);
    Q_UNUSED(application);
    // The program itself allows 256 MB per picture.
    QImageReader::setAllocationLimit(256);
    // Nearly every input is refused, each with a warning of the project
    // reader; the harness checks the refusals itself.
    QLoggingCategory::setFilterRules(QStringLiteral("glimmora.document.warning=false"));

    const QByteArray seeds = qgetenv("GLIMMORA_FUZZ_WRITE_SEEDS");
    if (!seeds.isEmpty()) {
        writeSeeds(QString::fromLocal8Bit(seeds));
        std::exit(0);
    }

    // On Linux /dev/shm is held in memory, which spares the disk a write per input. The process id
    // in the name keeps parallel fuzzers from overwriting each other's files.
    const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    const QString stem = QStringLiteral("%1/glimmora-fuzz-%2").arg(base).arg(getpid());
    g_inputPath = (stem + QStringLiteral(".glimmora")).toLocal8Bit();
    g_resavePath = stem + QStringLiteral("-resaved.glimmora");
    // Runs on a normal exit but not after abort, so after a failed check the files of that input
    // remain.
    std::atexit([] {
        unlink(g_inputPath.constData());
        unlink(g_resavePath.toLocal8Bit().constData());
    });
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed)
{
    // The size returned must not exceed `maxSize`; mutateProject keeps to that on its own path and
    // passes the same limit to LLVMFuzzerMutate.
    return mutateProject(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // All inputs use the same file, so it is truncated first; otherwise the tail of a longer
    // earlier input would stay behind the new one.
    const int fd = open(g_inputPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        std::abort();
    // write may take only part of the data, hence the loop. Empty input skips it and leaves an
    // empty file. Failing to write aborts, as the check would otherwise run on the wrong bytes.
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += size_t(n);
    }
    close(fd);

    QString error;
    const std::optional<DocumentState> state = loadProject(QString::fromLocal8Bit(g_inputPath), &error);
    // Equal sides are the two forbidden results: a document together with a message, or neither. A
    // refusal with a message and a document without one both pass.
    if (state.has_value() == !error.isEmpty()) {
        std::fprintf(stderr, "loadProject gave %s and the message \"%s\"\n",
                     state ? "a document" : "no document", qPrintable(error));
        std::abort();
    }
    // A refusal with a message is a correct outcome, and the checks below need a document.
    if (!state)
        return 0;

    QString problem;
    // validDimensionScale takes no message argument, so if only that check fails, the line printed
    // gives no reason from it.
    if (!validateDocument(*state, &problem) || !validDimensionScale(*state)) {
        std::fprintf(stderr, "a loaded document is invalid: %s\n", qPrintable(problem));
        std::abort();
    }
    // What was read can be written and read again, unchanged in size.
    if (!saveProject(g_resavePath, *state, &problem)) {
        std::fprintf(stderr, "a loaded document cannot be saved: %s\n", qPrintable(problem));
        std::abort();
    }
    const std::optional<DocumentState> again = loadProject(g_resavePath, &problem);
    // Compares the number of annotations and the pixels of the base picture. Other fields are not
    // compared, so a value that changes on the way through the file is not noticed here.
    if (!again || again->annotations.size() != state->annotations.size()
        || again->baseImage != state->baseImage) {
        std::fprintf(stderr, "a saved document cannot be read back: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
