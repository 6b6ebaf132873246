#include "FileSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace settings {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A file that stands for a link is written where the link points, as
// Qt's own saving does.
QString realTarget(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return QFileInfo(path).absoluteFilePath();
}

int makeFolder(const QString& folder)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(native(folder).toStdString()), error);
    return error.value();
}

int writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= size_t(n);
    }
    return 0;
}

int closeChecked(int fd)
{
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

// The replacement keeps the permissions the operator gave the old file.
void keepMode(const QString& from, int fd)
{
    struct stat st;
    if (::stat(native(from).constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
}

int syncFile(const QString& path, const QString& modeFrom)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    keepMode(modeFrom, fd);
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    const int closed = closeChecked(fd);
    return error ? error : closed;
}

// Makes the rename itself last. Some file systems cannot flush a folder
// (EINVAL): the rename then lasts as they make it last.
void syncFolder(const QString& folder)
{
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

int renameChecked(const QString& from, const QString& to)
{
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

void removeFile(const QString& path)
{
    ::unlink(native(path).constData());
}

std::atomic<quint64> g_writes{0};

// Names beside `target` that no other save uses: "<file>.<pid>.<tag>".
QString stemFor(const QString& target, quint64 tag)
{
    return target + QLatin1Char('.') + QString::number(::getpid()) + QLatin1Char('.') + QString::number(tag);
}

SaveResult failure(int error, const QString& folder)
{
    return SaveResult{false, errorReason(error), folder};
}

// Where a save writes: the file (a link's target) and its folder, made if
// it was missing.
struct Place
{
    explicit Place(const QString& path)
        : target(realTarget(path)), folder(QFileInfo(target).absolutePath()), error(makeFolder(folder))
    {
    }
    QString target;
    QString folder;
    int error;
};

// The last step of a save: the checked copy takes the file's place, unless
// an earlier step failed with `error`; a copy that cannot is removed.
SaveResult replaceWith(const QString& copy, const Place& place, int error)
{
    if (!error)
        error = renameChecked(copy, place.target);
    if (error) {
        removeFile(copy);
        return failure(error, place.folder);
    }
    syncFolder(place.folder);
    return SaveResult{};
}

// Qt does not say why its write failed: the same number of bytes written
// by hand in the same folder does.
int probeWrite(const QString& stem, qint64 size)
{
    const QString probe = stem + QStringLiteral(".p");
    const int fd = ::open(native(probe).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const QByteArray block(64 * 1024, '\0');
    int error = 0;
    for (qint64 left = size; left > 0 && !error; left -= block.size())
        error = writeAll(fd, block.constData(), size_t(qMin<qint64>(left, block.size())));
    if (!error && ::fsync(fd) != 0)
        error = errno;
    const int closed = closeChecked(fd);
    removeFile(probe);
    return error ? error : closed;
}

QStringList flat(const QVariant& v)
{
    if (!v.isValid())
        return {};
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList();
    if (v.metaType().id() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& item : v.toList())
            out.append(item.toString());
        return out;
    }
    return {v.toString()};
}

bool readsBack(const QString& path, const QVariantMap& values)
{
    const QSettings reader(path, QSettings::IniFormat);
    if (reader.status() != QSettings::NoError)
        return false;
    const QStringList keys = reader.allKeys();
    if (keys.size() != values.size())
        return false;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!reader.contains(it.key()) || !sameStored(it.value(), reader.value(it.key())))
            return false;
    }
    return true;
}

qint64 roughSize(const QVariantMap& values)
{
    qint64 size = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        size += it.key().size() + it.value().toString().toUtf8().size() + 8;
    return size;
}

} // namespace

QString errorReason(int error)
{
    switch (error) {
    case 0:
        return QStringLiteral("fichier incomplet à la relecture");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("disque plein");
    case EROFS:
        return QStringLiteral("disque en lecture seule");
    case EACCES:
    case EPERM:
        return QStringLiteral("accès refusé");
    case EIO:
        return QStringLiteral("erreur d'écriture du disque");
    case ENOTDIR:
    case EEXIST:
    case ENOENT:
        return QStringLiteral("dossier inaccessible");
    default:
        break;
    }
    const char* name = ::strerrorname_np(error);
    return QStringLiteral("erreur %1").arg(name ? QString::fromLatin1(name) : QString::number(error));
}

bool sameStored(const QVariant& written, const QVariant& read)
{
    if (written.metaType() == read.metaType())
        return written == read;
    return flat(written) == flat(read);
}

SaveResult writeFileAtomically(const QString& path, QByteArrayView bytes)
{
    const Place place(path);
    if (place.error)
        return failure(place.error, place.folder);
    const QString temporary = stemFor(place.target, ++g_writes + (quint64(1) << 63)) + QStringLiteral(".w");
    const int fd = ::open(native(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return failure(errno, place.folder);
    keepMode(place.target, fd);
    int error = writeAll(fd, bytes.data(), size_t(bytes.size()));
    if (!error && ::fsync(fd) != 0)
        error = errno;
    const int closed = closeChecked(fd);
    return replaceWith(temporary, place, error ? error : closed);
}

FileStamp stampOf(const QString& path)
{
    struct stat st;
    if (::stat(native(path).constData(), &st) != 0)
        return FileStamp{};
    return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                     qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

QVariantMap merged(const QVariantMap& onDisk, const QVariantMap& values, const Changes& changes)
{
    QVariantMap out = onDisk;
    for (const QString& tree : changes.trees) {
        const auto under = [&tree](const QString& key) {
            return tree.isEmpty() || key == tree || key.startsWith(tree + QLatin1Char('/'));
        };
        for (auto it = out.begin(); it != out.end();)
            it = under(it.key()) ? out.erase(it) : std::next(it);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (under(it.key()))
                out.insert(it.key(), it.value());
    }
    for (const QString& key : changes.keys) {
        const auto it = values.constFind(key);
        if (it != values.cend())
            out.insert(key, it.value());
        else
            out.remove(key);
    }
    return out;
}

namespace {

// The keys of the INI file at `target`, read from a copy under a name Qt
// has not seen (Qt keeps what it parsed of a file per path and checks
// only its date and size). False when it cannot be read whole.
bool readKeys(const QString& target, const QString& copy, QVariantMap& out)
{
    removeFile(copy);
    if (!QFile::copy(target, copy))
        return false;
    bool ok = false;
    {
        const QSettings reader(copy, QSettings::IniFormat);
        ok = reader.status() == QSettings::NoError;
        for (const QString& key : reader.allKeys())
            out.insert(key, reader.value(key));
    }
    removeFile(copy);
    return ok;
}

SaveResult writeIni(const Place& place, const QString& stem, const QVariantMap& values)
{
    // Qt writes no file at all for no keys; the empty file is what it
    // leaves when every key was removed.
    if (values.isEmpty())
        return writeFileAtomically(place.target, QByteArrayView());
    const QString written = stem + QStringLiteral(".w");
    // Read back under a name Qt has not seen: Qt keeps what it parsed of a
    // file per path, and would give back its memory instead of the disk.
    const QString checked = stem + QStringLiteral(".v");
    {
        QSettings writer(written, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            writer.setValue(it.key(), it.value());
        writer.sync();
    }
    const bool whole = QFileInfo::exists(written) && renameChecked(written, checked) == 0
                       && readsBack(checked, values);
    if (!whole) {
        removeFile(written);
        removeFile(checked);
        return failure(probeWrite(stem, qMax(QFileInfo(place.target).size(), roughSize(values))), place.folder);
    }
    return replaceWith(checked, place, syncFile(checked, place.target));
}

} // namespace

SaveResult saveIni(const QString& path, const QVariantMap& values, const Changes& changes, FileStamp& known,
                   quint64 tag)
{
    const Place place(path);
    if (place.error)
        return failure(place.error, place.folder);
    const QString stem = stemFor(place.target, tag);
    // Where the lock cannot be made (a full disk, a read-only folder) the
    // save goes on alone, and fails or not as it would have.
    QLockFile lock(place.target + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    lock.tryLock(2000);
    const FileStamp now = stampOf(place.target);
    QVariantMap onDisk;
    const bool replaced = now != known && now.size >= 0;
    const bool mergeWithDisk = replaced && readKeys(place.target, stem + QStringLiteral(".r"), onDisk);
    const SaveResult result = writeIni(place, stem, mergeWithDisk ? merged(onDisk, values, changes) : values);
    if (result.ok)
        known = stampOf(place.target);
    return result;
}

void removeLeftovers(const QString& path)
{
    const QFileInfo target(realTarget(path));
    QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + QLatin1Char('.');
    const QStringList names = folder.entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        // "<file>.<pid>.<tag>.<w|v|p|r>[…]"
        const QStringList parts = name.mid(prefix.size()).split(QLatin1Char('.'));
        if (parts.size() < 3 || !QStringList{"w", "v", "p", "r"}.contains(parts.at(2)))
            continue;
        bool pidOk = false, tagOk = false;
        const qint64 pid = parts.at(0).toLongLong(&pidOk);
        parts.at(1).toULongLong(&tagOk);
        if (!pidOk || !tagOk || pid <= 0)
            continue;
        const bool alive = pid != ::getpid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
        if (!alive)
            folder.remove(name);
    }
}

} // namespace settings
