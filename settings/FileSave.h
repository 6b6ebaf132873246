// Writing a file so that it is either the old one or the whole new one:
// a new copy beside it in the same folder, every write and the flush
// checked, then renamed over it. What failed is told in French, from the
// error the system gave.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace settings {

struct SaveResult
{
    bool ok = true;
    // What went wrong, in French, and the folder it happened in: empty
    // when ok.
    QString reason;
    QString folder;
};

// The French words for a system error number ("disque plein" for ENOSPC).
QString errorReason(int error);

// Writes `bytes` to `path` through a temporary copy in the same folder
// (created if needed). The old file stays whole until the rename, and
// keeps its permissions.
SaveResult writeFileAtomically(const QString& path, QByteArrayView bytes);

// Which file a path held when it was last seen: another writer's rename
// gives it another inode, which a date to the kernel's tick could miss.
struct FileStamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1; // -1: no file
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const QString& path);

// The keys a process changed since its last save: each of `keys` set or
// removed, each of `trees` removed with every key under it ("" for all);
// `values` tells what each now holds.
struct Changes
{
    QStringList keys;
    QStringList trees;
};

// The file another writer left, with this process's changes on top: what
// it did not change keeps the other writer's values, as QSettings merges.
QVariantMap merged(const QVariantMap& onDisk, const QVariantMap& values, const Changes& changes);

// Saves `values` as Qt's INI file at `path`: Qt writes a temporary copy in
// the same folder, which is read back whole and compared with what it was
// given before it is flushed and renamed over `path`. Qt's own status is
// not trusted: Qt 6.4 reports no error for a file cut short on a full disk.
// `known` is the file as this process last read or saved it: when another
// writer (a second copy of the program) has replaced it since, its keys are
// read and `changes` applied on top instead. Under QSettings' own lock
// file, so writers through QSettings take turns with it. On success `known`
// is the new file. `tag` makes the temporary names unique within the
// process. Any thread.
SaveResult saveIni(const QString& path, const QVariantMap& values, const Changes& changes, FileStamp& known,
                   quint64 tag);

// Whether `read` is what Qt's INI file gives back for a value set as
// `written`: the file keeps numbers and booleans as text and lists of
// texts as string lists.
bool sameStored(const QVariant& written, const QVariant& read);

// Removes the temporary copies that a process killed during a save left
// beside `path`; those of a process still running are kept.
void removeLeftovers(const QString& path);

} // namespace settings
