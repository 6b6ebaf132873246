// The program's settings: every read and write goes through one store,
// which holds them in memory and saves them to Qt's INI file, where
// QSettings keeps them by default for the organisation and application
// names (so files of earlier versions read back unchanged).
//
// A change is seen by every reader at once and schedules a save; saves are
// coalesced (at most one per kCoalesceMs) and written by a thread of the
// store from a snapshot, so the GUI thread never waits on the disk. A save
// is atomic and checked (settings/FileSave.h). One that fails keeps the
// change in memory, is retried every kRetryMs and at the next change, and
// is reported: `error` holds a French line until a save succeeds, and one
// log line says it. Used on the GUI thread only.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <thread>

class SettingsStore : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCoalesceMs = 300;
    static constexpr int kRetryMs = 3000;

    // The program's store, made on first use from the file QSettings would
    // open now: set the application's names first. Lives until the
    // application object goes, which writes what is left.
    static SettingsStore& instance();
    // Writes what is left and closes the program's store, as at quit; the
    // next instance() reads the file again.
    static void closeInstance();

    explicit SettingsStore(const QString& path, QObject* parent = nullptr);
    // Writes what is not saved yet, waiting at most kCloseMs for it.
    ~SettingsStore() override;
    static constexpr int kCloseMs = 5000;

    QString fileName() const { return m_path; }

    QVariant value(const QString& key, const QVariant& fallback = QVariant()) const;
    bool contains(const QString& key) const;
    QStringList allKeys() const;
    void setValue(const QString& key, const QVariant& value);
    // The key and every key under it, as QSettings::remove.
    void remove(const QString& key);
    void clear();

    // "Réglages non enregistrés : …" while saves fail, else empty.
    QString error() const { return m_error; }
    // Saves attempted since the store was made.
    int saveCount() const { return m_saveCount; }
    // True when every change so far is on disk.
    bool isSaved() const { return m_savedSerial == m_changeSerial; }

    // Saves what is not saved yet and waits for it, at most `ms`. True when
    // every change is on disk. For quitting, and for tests.
    bool flush(int ms);

signals:
    void errorChanged();
    // A save ended, well or not.
    void saveEnded();

private:
    struct Shared;
    struct Outcome;

    void changed();
    void startSave();
    void finished(const Outcome& outcome);
    static void run(std::shared_ptr<Shared> shared);

    const QString m_path;
    QVariantMap m_values;
    // What the files under the system's and the organisation's names give
    // for keys the program's own file does not hold; never written.
    QVariantMap m_fallbacks;
    // What changed since the last save, with the serial of its last change:
    // a second copy of the program saving the same file keeps what this one
    // did not change (settings/FileSave.h).
    QHash<QString, quint64> m_changedKeys;
    QHash<QString, quint64> m_removedTrees;
    quint64 m_changeSerial = 0;
    quint64 m_queuedSerial = 0;
    quint64 m_savedSerial = 0;
    quint64 m_attempts = 0;
    quint64 m_handledAttempt = 0;
    int m_saveCount = 0;
    QString m_error;
    QTimer m_coalesce;
    QTimer m_retry;
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
};
