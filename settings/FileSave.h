// Writing a file so that it is either the old one or the whole new one:
// a new copy beside it in the same folder, every write and the flush
// checked, then renamed over it. What failed is told in French, from the
// error the system gave.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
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

// Saves `values` as Qt's INI file at `path`: Qt writes a temporary copy in
// the same folder, which is read back whole and compared with `values`
// before it is flushed and renamed over `path`. Qt's own status is not
// trusted: Qt 6.4 reports no error for a file cut short on a full disk.
// `tag` makes the temporary names unique within the process. Any thread.
SaveResult saveIni(const QString& path, const QVariantMap& values, quint64 tag);

// Whether `read` is what Qt's INI file gives back for a value set as
// `written`: the file keeps numbers and booleans as text and lists of
// texts as string lists.
bool sameStored(const QVariant& written, const QVariant& read);

// Removes the temporary copies that a process killed during a save left
// beside `path`; those of a process still running are kept.
void removeLeftovers(const QString& path);

} // namespace settings
