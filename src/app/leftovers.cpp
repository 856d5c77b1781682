/*
 * Keeps small JSON records on disk that tie a path in use to the process using it, so that a later
 * run can tell abandoned work from work still going on. Writing starts at LeftoverRecord, which
 * stores the process id, its start time and the boot id through writeRecord and deletes the file
 * on release. The later run goes through staleRecords, which passes on only records with no living
 * owner or helper, and then cleans up or reports what they name. Both sides share g_directory, so
 * setDirectory has to come first.
 */
#include "app/leftovers.h"
#include "app/leftovers_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace glimmora {

namespace {

using leftovers::detail::Owner;

// While this is empty, writeRecord refuses to write and staleRecords finds nothing. It is read and
// set without a lock.
QString g_directory;

constexpr qint64 recordLimit = 64 * 1024;
const QLatin1String workFolderPrefix(".glimmora-video-");
constexpr qsizetype workFolderNameLength = 16 + 6; // the prefix and QTemporaryDir's six characters

// Gives an empty string when the file can't be opened, which for a process's stat file usually
// means that the process has ended.
QString readLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readLine(4096)).trimmed();
}

QString bootId()
{
    static const QString id = readLine(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return id;
}

QString kindName(LeftoverRecord::Kind kind)
{
    return kind == LeftoverRecord::Kind::Recording ? QStringLiteral("recording") : QStringLiteral("work-folder");
}

QJsonObject ownerObject(const Owner& owner)
{
    return {{QStringLiteral("pid"), owner.pid},
            {QStringLiteral("started"), owner.started},
            {QStringLiteral("boot"), owner.boot}};
}

// Missing keys turn into pid 0 and empty strings, which alive() counts as ended. A record without
// a helper is therefore judged by its owner alone.
Owner ownerFrom(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    return {object.value(QLatin1String("pid")).toInteger(), object.value(QLatin1String("started")).toString(),
            object.value(QLatin1String("boot")).toString()};
}

bool saveRecord(const QString& file, const QJsonObject& record)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Set before commit() renames the temporary file into place, so the record appears under its
    // final name with these permissions. A failed write also makes commit() return false.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
    return out.commit();
}

// A record file of the directory, or an empty object.
QJsonObject readRecord(const QFileInfo& file)
{
    if (!file.isFile() || file.isSymLink() || file.size() > recordLimit)
        return {};
    QFile in(file.absoluteFilePath());
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(in.readAll()).object();
}

// Records whose every owner has ended, with their files.
QList<std::pair<QString, QJsonObject>> staleRecords(const QString& kind)
{
    QList<std::pair<QString, QJsonObject>> stale;
    if (g_directory.isEmpty())
        return stale;
    const QFileInfoList files =
        QDir(g_directory).entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& file : files) {
        const QJsonObject record = readRecord(file);
        // An unreadable or oversized record comes back as an empty object, matches no kind and so
        // stays on disk untouched.
        if (record.value(QLatin1String("kind")).toString() != kind)
            continue;
        const Owner owner = ownerFrom(record.value(QLatin1String("owner")));
        const Owner helper = ownerFrom(record.value(QLatin1String("helper")));
        if (leftovers::detail::alive(owner) || leftovers::detail::alive(helper))
            continue;
        stale.append({file.absoluteFilePath(), record});
    }
    return stale;
}

// A regular file of this user, not a link, that holds anything.
bool holdsData(const QString& path)
{
    // lstat looks at the link itself, where stat would report on the file it points to.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)
        && info.st_uid == ::getuid() && info.st_size > 0;
}

} // namespace

namespace leftovers {

namespace detail {

// Reads the process's stat line and cuts it after the last closing bracket. If the process is gone
// or the line is too short, the result has pid 0, which writeRecord refuses as an owner and leaves
// out as a helper.
Owner ownerOf(qint64 pid)
{
    const QString stat = readLine(QStringLiteral("/proc/%1/stat").arg(pid));
    // The name in brackets may hold spaces and brackets itself.
    const qsizetype end = stat.lastIndexOf(QLatin1Char(')'));
    if (end < 0)
        return {};
    const QStringList fields = stat.mid(end + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // After the name come the state (field 3) and, as field 22, the start time.
    if (fields.size() < 20)
        return {};
    // Index 0 is field 3, so field 22 sits at index 22 - 3 = 19.
    return {pid, fields.at(19), bootId()};
}

// A pid alone proves nothing, because the kernel hands it out again. If a record says pid 4242
// started at 81234 and 4242 now shows 99001, the recorded process has ended. Start times count
// from boot, so they compare only within the same boot. For a process that is gone the start time
// reads empty and can't equal the recorded one.
bool alive(const Owner& owner)
{
    if (owner.pid <= 0 || owner.started.isEmpty() || owner.boot != bootId())
        return false;
    const Owner now = ownerOf(owner.pid);
    return now.started == owner.started;
}

QString writeRecord(LeftoverRecord::Kind kind, const QString& path, const Owner& owner, const Owner& helper)
{
    if (g_directory.isEmpty() || path.isEmpty() || owner.pid <= 0)
        return {};
    if (!QDir().mkpath(g_directory))
        return {};
    QFile::setPermissions(g_directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A fresh name per record lets setHelper write the replacement while the old file still
    // exists.
    const QString file =
        QDir(g_directory).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json"));
    // The path is stored absolute because the run that reads it may have another working
    // directory.
    QJsonObject record{{QStringLiteral("kind"), kindName(kind)},
                       {QStringLiteral("path"), QDir::cleanPath(QFileInfo(path).absoluteFilePath())},
                       {QStringLiteral("owner"), ownerObject(owner)}};
    if (helper.pid > 0)
        record.insert(QStringLiteral("helper"), ownerObject(helper));
    return saveRecord(file, record) ? file : QString();
}

} // namespace detail

void setDirectory(const QString& directory)
{
    g_directory = directory;
}

QString directory()
{
    return g_directory;
}

// Works on a list gathered beforehand, so deleting records doesn't disturb the loop. The record is
// dropped whether or not the folder went, so a folder is tried once and only real removals are
// counted.
int removeStaleWorkFolders()
{
    int removed = 0;
    for (const auto& [file, record] : staleRecords(kindName(LeftoverRecord::Kind::WorkFolder))) {
        const QString path = record.value(QLatin1String("path")).toString();
        const QString name = QFileInfo(path).fileName();
        struct stat info {};
        // Only what is still provably the folder this program made.
        if (QDir::isAbsolutePath(path) && name.startsWith(workFolderPrefix) && name.size() == workFolderNameLength
            && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode)
            && info.st_uid == ::getuid() && QDir(path).removeRecursively()) {
            ++removed;
        }
        QFile::remove(file);
    }
    return removed;
}

// A target that holds data wins and partial stays empty. Otherwise the partial files are tried
// from newest to oldest: with clip.mp4 missing, an empty clip.mp4.partial-b.ts and an older
// clip.mp4.partial-a.ts with data, the second is returned. The records are deleted on the way, so
// a second call doesn't report the same recordings again.
QList<InterruptedRecording> takeInterruptedRecordings()
{
    QList<InterruptedRecording> found;
    for (const auto& [file, record] : staleRecords(kindName(LeftoverRecord::Kind::Recording))) {
        const QString target = record.value(QLatin1String("path")).toString();
        InterruptedRecording recording;
        if (QDir::isAbsolutePath(target) && holdsData(target)) {
            recording.target = target;
        } else if (QDir::isAbsolutePath(target)) {
            // The helper could not finish it: the newest partial file that
            // holds anything.
            const QFileInfo info(target);
            const QFileInfoList partials = QDir(info.absolutePath())
                                               .entryInfoList({info.fileName() + QStringLiteral(".partial-*.ts")},
                                                              QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Time);
            for (const QFileInfo& partial : partials) {
                if (holdsData(partial.absoluteFilePath())) {
                    recording.target = target;
                    recording.partial = partial.absoluteFilePath();
                    break;
                }
            }
        }
        // An empty target means that nothing usable was found; the record still goes below.
        if (!recording.target.isEmpty())
            found.append(recording);
        QFile::remove(file);
    }
    return found;
}

} // namespace leftovers

// If the record can't be written, m_file stays empty: isActive() is false, and setHelper() and
// release() do nothing.
LeftoverRecord::LeftoverRecord(Kind kind, const QString& path)
    : m_file(leftovers::detail::writeRecord(kind, path, leftovers::detail::ownerOf(::getpid())))
    , m_kind(kind)
    , m_path(path)
{
}

LeftoverRecord::~LeftoverRecord()
{
    release();
}

// The source must end up without a file name, or its destructor would delete the record that now
// belongs to this object.
LeftoverRecord::LeftoverRecord(LeftoverRecord&& other) noexcept
    : m_file(std::exchange(other.m_file, QString()))
    , m_kind(other.m_kind)
    , m_path(std::exchange(other.m_path, QString()))
{
}

// The record held so far is released first, since its file name is about to be overwritten.
// Without the self check, a self-move would delete the object's own record.
LeftoverRecord& LeftoverRecord::operator=(LeftoverRecord&& other) noexcept
{
    if (this != &other) {
        release();
        m_file = std::exchange(other.m_file, QString());
        m_kind = other.m_kind;
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}

void LeftoverRecord::setHelper(qint64 pid)
{
    if (m_file.isEmpty() || pid <= 0)
        return;
    // A new record names both before the one without the helper goes.
    const QString replacement = leftovers::detail::writeRecord(m_kind, m_path, leftovers::detail::ownerOf(::getpid()),
                                                              leftovers::detail::ownerOf(pid));
    // The old record stays in force when the new one can't be written, so the work remains
    // recorded, though without its helper.
    if (replacement.isEmpty())
        return;
    QFile::remove(m_file);
    m_file = replacement;
}

// The name is cleared as the file is removed, so calling this again, as the destructor does after
// an explicit release, has no effect.
void LeftoverRecord::release()
{
    if (!m_file.isEmpty())
        QFile::remove(std::exchange(m_file, QString()));
}

RecordedTemporaryDir::RecordedTemporaryDir(const QString& templatePath)
    : QTemporaryDir(templatePath)
{
    // The record can be made only now, because the base class has just chosen the folder's final
    // name.
    if (isValid())
        m_record = LeftoverRecord(LeftoverRecord::Kind::WorkFolder, path());
}

// The base destructor would remove the folder too, but it runs after m_record is destroyed. A
// crash in between would then leave a folder that no record names, hence the explicit remove()
// here.
RecordedTemporaryDir::~RecordedTemporaryDir()
{
    // The folder goes first; only then its record.
    remove();
    m_record.release();
}

} // namespace glimmora
