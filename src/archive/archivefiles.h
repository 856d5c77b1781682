#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

struct stat;

// File rules of the capture archive. Every read and write of the archive
// directory goes through these helpers; none of them trusts what it finds on
// disk. They hold no state and may run on any thread.
//
// The archive root is canonicalised once when the store opens
// (canonicalArchiveRoot); from then on links are refused only at the root
// itself and below it. Links above the root (a home directory on another
// disk, a linked ~/.local) are the user's own layout, not something planted
// in the archive.
namespace glimmora::archive {

inline constexpr qint64 MetadataLimit = 65536;        // manifests and library metadata
inline constexpr qint64 VideoProjectLimit = 4194304;  // stored video edit projects
inline constexpr qint64 CopyChunk = 1048576;          // per read while copying
inline constexpr int OriginLimit = 512;               // "application" and "website"
inline constexpr int LabelLimit = 512;                // manifest "label"
inline constexpr int TagCountLimit = 64;
inline constexpr int TagLengthLimit = 128;
inline constexpr int ThumbnailWidth = 960;
inline constexpr int ThumbnailHeight = 640;

// The lock file an open store holds in its root.
inline constexpr QLatin1StringView StoreLockName(".store.lock");

// Entry ids: UTC "yyyyMMddTHHmmsszzz", "-", a lower-case UUID without braces.
bool validId(const QString& id);
QString newEntryId();

// The clean absolute form of `path` with every existing directory above its
// last component resolved (missing ancestors are created first). The last
// component is kept as written, so a root that is itself a link stays a link
// and is refused by safeRoot.
QString canonicalArchiveRoot(const QString& path);

// True when `path` (made clean and absolute) is `root` or lies below it and
// no existing element from `path` up to `root`, `root` included, is a
// symbolic link. A dangling link counts as a link; a missing element does not.
bool noLinksInside(const QString& root, const QString& path);

// The root is a real directory (not a link) whose canonical path is exactly
// `root`.
bool safeRoot(const QString& root);

// Creates the root when missing and gives it mode 0700; on false `*error`
// holds the complete message.
bool ensureRoot(const QString& root, QString* error);

// `path` is not a symbolic link and is absent or a regular file.
bool safeFile(const QString& path);

// The element at `path` itself is a symbolic link (dangling ones included).
bool isLink(const QString& path);

QString pathFor(const QString& root, const QString& id, const QString& suffix);
QString libraryMetadataPath(const QString& root, const QString& id);
QString videoDirectory(const QString& root, const QString& id);

bool isMediaAssetName(const QString& name);
bool supportedVideoSuffix(const QString& suffix);

// SHA-256 cut to 16 bytes, as 32 lower-case hexadecimal digits.
QString shortDigest(const QByteArray& bytes);

// The valid asset names listed in the project's "archiveAssets", each once.
QStringList archiveAssets(const QJsonObject& project);

// Rewrites the "path" of every media clip in `project` ("mediaTracks" →
// "clips") with `rewrite`, which gets a non-empty path and returns its
// replacement or an empty string to refuse. False when "mediaTracks" is not
// an array or a rewrite refused; `project` is then left as it was.
bool rewriteClipPaths(QJsonObject& project, const std::function<QString(const QString& path)>& rewrite);

// Atomic single-file writers for paths inside `root`: mode 0600 before the
// first byte, no in-place fallback, links and non-regular targets refused.
bool writeObject(const QString& root, const QString& path, const QJsonObject& object);
bool writeBytes(const QString& root, const QString& path, const QByteArray& bytes);
bool writeThumbnail(const QString& root, const QString& path, const QImage& image);

// `image` scaled to fit 960 by 640 pixels, never enlarged.
QImage thumbnailPicture(const QImage& image);

// Reads a regular file inside `root` of at most `maxBytes` bytes into
// `*bytes` without following a link at any element below the root.
bool readFileInside(const QString& root, const QString& path, qint64 maxBytes, QByteArray* bytes);

// The JSON object of a regular, link-free file inside `root` of at most
// `maxBytes` bytes; an empty object for anything else.
QJsonObject readObject(const QString& root, const QString& path, qint64 maxBytes);

// An open directory of the archive. Everything looked up through it is
// one name inside it, taken without following a link, so a link planted
// below the root cannot redirect the lookup, and the kernel resolves one
// name instead of the whole path (listings touch thousands of files).
class DirectoryHandle {
public:
    DirectoryHandle() = default;
    // The root after safeRoot accepted it; invalid when it is no longer a
    // directory of its own.
    static DirectoryHandle openRoot(const QString& root);
    ~DirectoryHandle();
    DirectoryHandle(DirectoryHandle&& other) noexcept;
    DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    bool isValid() const { return m_fd >= 0; }
    // A subdirectory that is no link; invalid otherwise.
    DirectoryHandle child(const QString& name) const;
    // lstat of one name: false when it is missing.
    bool stat(const QString& name, struct ::stat* info) const;
    // The size of a regular file, -1 for anything else.
    qint64 regularFileSize(const QString& name) const;
    // A regular file of at most `maxBytes` bytes. `*size` (when given)
    // becomes the size of any regular file of that name, -1 for anything else.
    bool read(const QString& name, qint64 maxBytes, QByteArray* bytes, qint64* size = nullptr) const;
    QJsonObject readObject(const QString& name, qint64 maxBytes) const;
    // Every name in the directory except "." and ".." that `keep` (when
    // given) accepts; `keep` sees the raw name before it is decoded.
    QStringList names(const std::function<bool(const char*)>& keep = {}) const;
    // Removes the tree (or file) `name` in this directory; see
    // removeTreeInside.
    bool removeTree(const QString& name) const;
    // Opens (creating with mode 0600) the regular file `name` and takes an
    // exclusive lock on it without waiting, held until the descriptor is
    // closed: the descriptor, or -1 with errno EWOULDBLOCK when another
    // holder has it.
    int openLocked(const QString& name) const;

private:
    explicit DirectoryHandle(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};

// The manifest of a valid video entry, else an empty object. `rootChecked`
// skips the root test when the caller has just made it.
QJsonObject videoManifest(const QString& root, const QString& id, bool rootChecked = false);
// The same for the entry directory `entry` (already opened without links).
QJsonObject videoManifest(const DirectoryHandle& entry);

// The bytes of a video entry's own files (media, manifest, project,
// thumbnail, cursor sidecar and asset copies).
qint64 ownedVideoBytes(const QString& root, const QString& id, const QJsonObject& manifest);
qint64 ownedVideoBytes(const DirectoryHandle& entry, const QJsonObject& manifest);

// Tag rules: at most 64 tags of at most 128 UTF-16 units after trimming, no
// control characters; blanks and repeats are dropped. Appends to `*out`.
bool normalizeTags(const QStringList& tags, QStringList* out);

// No code unit of Unicode category Cc.
bool hasNoControlCharacters(const QString& text);

// What the reader hands on of stored text: bidirectional embedding, override
// and isolate marks dropped, other control characters and line breaks made
// spaces, cut to `limit` UTF-16 units (never inside a surrogate pair).
QString cleanedArchiveText(const QString& text, int limit);
// `text` without the bidirectional marks above.
QString withoutBidiControls(const QString& text);

// The name of the hidden directory a removed video entry is moved to before
// it is emptied, and the test for such names and for the writers' staging
// directories (both are cleared when the store opens).
QString newTrashName();
bool isLeftoverName(const QString& name);

// Removes a directory tree inside `root` without following any link: links
// and special files are unlinked, never their targets. One walk through
// directory handles, so any depth costs what its entries cost and needs no
// path longer than one name. False when anything stays behind.
bool removeTreeInside(const QString& root, const QString& path);

} // namespace glimmora::archive
