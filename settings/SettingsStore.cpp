/*
 * Keeps settings in a map on the GUI thread and has one worker thread write whole snapshots of it
 * to the INI file. Each change gets a serial number and starts a short timer; when it fires, a
 * numbered job goes into a one-place queue shared with the worker. The worker's outcome comes back
 * to the GUI thread, which marks serials as saved, drops the change records they cover, or arms a
 * retry. Closing flushes first, then cuts the worker's link to the store before stopping it.
 */
#include "SettingsStore.h"

#include "FileSave.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <pthread.h>

Q_LOGGING_CATEGORY(lcSettings, "korvane.settings")

namespace {

SettingsStore* g_instance = nullptr;
bool g_closedAtExit = false;

// As QSettings reads keys: no empty parts, no slash at either end.
QString normalized(const QString& key)
{
    // Without a slash there is nothing to normalize; otherwise "/a//b/" becomes "a/b", so both
    // spellings reach the same entry.
    if (!key.contains(QLatin1Char('/')))
        return key;
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

} // namespace

// The end of one save: `attempt` orders the saves and lets a repeated report be ignored, `serial`
// is the last change its snapshot held.
struct SettingsStore::Outcome
{
    quint64 attempt = 0;
    quint64 serial = 0;
    settings::SaveResult result;
};

// What the GUI thread and the saving thread share, under `mutex`. Held by
// both, so that a thread still writing at quit may be left to end alone.
struct SettingsStore::Shared
{
    struct Job
    {
        quint64 attempt = 0;
        quint64 serial = 0;
        QVariantMap values;
        settings::Changes changes;
    };

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    QString path;
    // The file as this store last read or saved it; the saving thread's.
    settings::FileStamp known;
    // One place, not a queue: a newer snapshot replaces one not yet taken, which loses nothing
    // because each holds every value and every change not yet confirmed.
    std::optional<Job> pending;
    bool busy = false;
    bool stop = false;
    std::optional<Outcome> last;
    SettingsStore* owner = nullptr; // null once the store is gone
};

SettingsStore& SettingsStore::instance()
{
    if (!g_instance) {
        const QSettings defaults;
        g_instance = new SettingsStore(defaults.fileName());
        // What QSettings finds beyond the program's own file is kept apart, so that it never
        // enters a snapshot.
        for (const QString& key : defaults.allKeys())
            if (!g_instance->m_values.contains(key))
                g_instance->m_fallbacks.insert(key, defaults.value(key));
        if (!g_closedAtExit) {
            qAddPostRoutine(closeInstance);
            g_closedAtExit = true;
        }
    }
    return *g_instance;
}

void SettingsStore::closeInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

SettingsStore::SettingsStore(const QString& path, QObject* parent)
    : QObject(parent), m_path(path), m_shared(std::make_shared<Shared>())
{
    settings::removeLeftovers(m_path);
    // Stamped before the file is read: if another writer replaces it in between, the stamp no
    // longer matches and the next save merges instead of overwriting.
    m_shared->known = settings::stampOf(m_path);
    {
        const QSettings file(m_path, QSettings::IniFormat);
        for (const QString& key : file.allKeys())
            m_values.insert(key, file.value(key));
    }
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(kCoalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &SettingsStore::startSave);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!isSaved())
            startSave();
    });
    m_shared->path = m_path;
    m_shared->owner = this;
    // Started last, so the worker sees `path`, `owner` and `known` already set; from here on
    // `known` is touched by the worker alone, without the lock.
    m_worker = std::thread(&SettingsStore::run, m_shared);
}

SettingsStore::~SettingsStore()
{
    if (!flush(kCloseMs))
        qCWarning(lcSettings).noquote() << (m_error.isEmpty() ? QStringLiteral("Réglages non enregistrés") : m_error)
                                        << "— les derniers changements sont perdus à la fermeture";
    bool idle = false;
    {
        std::lock_guard lock(m_shared->mutex);
        // Cleared under the mutex, under which the worker also tests it and posts its report, so
        // nothing is posted to a store already gone.
        m_shared->owner = nullptr;
        m_shared->stop = true;
        idle = !m_shared->busy && !m_shared->pending;
    }
    m_shared->wake.notify_all();
    // A save that hangs on its disk past the bound is left to end alone.
    if (idle && m_worker.joinable())
        m_worker.join();
    else if (m_worker.joinable())
        m_worker.detach();
}

QVariant SettingsStore::value(const QString& key, const QVariant& fallback) const
{
    const QString k = normalized(key);
    auto it = m_values.constFind(k);
    if (it != m_values.cend())
        return it.value();
    it = m_fallbacks.constFind(k);
    return it != m_fallbacks.cend() ? it.value() : fallback;
}

bool SettingsStore::contains(const QString& key) const
{
    const QString k = normalized(key);
    return m_values.contains(k) || m_fallbacks.contains(k);
}

QStringList SettingsStore::allKeys() const
{
    QStringList keys = m_values.keys();
    for (auto it = m_fallbacks.cbegin(); it != m_fallbacks.cend(); ++it)
        if (!m_values.contains(it.key()))
            keys.append(it.key());
    return keys;
}

void SettingsStore::setValue(const QString& key, const QVariant& value)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QString k = normalized(key);
    if (k.isEmpty())
        return;
    auto it = m_values.find(k);
    if (it != m_values.end()) {
        // The type is compared too, as QVariant can find values of different numeric types equal:
        // an int 1 replaced by a double 1.0 counts as a change.
        if (it.value().metaType() == value.metaType() && it.value() == value)
            return;
        it.value() = value;
    } else {
        m_values.insert(k, value);
    }
    // Must come before the insert: it advances the serial that the key is recorded with.
    changed();
    m_changedKeys.insert(k, m_changeSerial);
}

void SettingsStore::remove(const QString& key)
{
    const QString k = normalized(key);
    if (k.isEmpty()) {
        clear();
        return;
    }
    const QString under = k + QLatin1Char('/');
    bool removed = m_values.remove(k) > 0;
    // The map is sorted, so the keys under the prefix stand together. With its slash, removing "a"
    // takes "a/b" but leaves "ab".
    for (auto it = m_values.lowerBound(under); it != m_values.end() && it.key().startsWith(under);) {
        it = m_values.erase(it);
        removed = true;
    }
    if (removed) {
        changed();
        m_removedTrees.insert(k, m_changeSerial);
    }
}

void SettingsStore::clear()
{
    if (m_values.isEmpty())
        return;
    m_values.clear();
    changed();
    m_removedTrees.insert(QString(), m_changeSerial);
}

void SettingsStore::changed()
{
    ++m_changeSerial;
    // A running timer is not restarted, so a steady stream of changes cannot put the save off for
    // ever.
    if (!m_coalesce.isActive())
        m_coalesce.start();
}

void SettingsStore::startSave()
{
    m_coalesce.stop();
    m_retry.stop();
    m_queuedSerial = m_changeSerial;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->pending = Shared::Job{++m_attempts, m_changeSerial, m_values,
                                        settings::Changes{m_changedKeys.keys(), m_removedTrees.keys()}};
    }
    m_shared->wake.notify_one();
}

void SettingsStore::run(std::shared_ptr<Shared> shared)
{
    pthread_setname_np(pthread_self(), "settings-save");
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->stop || shared->pending; });
        // Tested on `pending`, not on `stop`: a job queued before the stop is still written.
        if (!shared->pending)
            return;
        Shared::Job job = std::move(*shared->pending);
        shared->pending.reset();
        shared->busy = true;
        lock.unlock();
        Outcome outcome{job.attempt, job.serial,
                        settings::saveIni(shared->path, job.values, job.changes, shared->known, job.attempt)};
        job = Shared::Job(); // let go of the snapshot outside the lock
        lock.lock();
        shared->busy = false;
        shared->last = outcome;
        if (SettingsStore* owner = shared->owner)
            QMetaObject::invokeMethod(owner, [owner, outcome] { owner->finished(outcome); }, Qt::QueuedConnection);
        shared->done.notify_all();
    }
}

void SettingsStore::finished(const Outcome& outcome)
{
    // An outcome can arrive twice, through flush and through the queued call; the second is
    // dropped here.
    if (outcome.attempt <= m_handledAttempt)
        return;
    m_handledAttempt = outcome.attempt;
    ++m_saveCount;
    if (outcome.result.ok) {
        m_savedSerial = qMax(m_savedSerial, outcome.serial);
        // Changes made while the save ran stay recorded: with key A at serial 5 and B at 6, a save
        // of serial 5 forgets A and keeps B for the next one.
        for (QHash<QString, quint64>* changes : {&m_changedKeys, &m_removedTrees})
            changes->removeIf([&](const QHash<QString, quint64>::iterator& it) { return it.value() <= m_savedSerial; });
        if (isSaved())
            m_retry.stop();
        if (!m_error.isEmpty()) {
            m_error.clear();
            qCInfo(lcSettings).noquote() << "réglages enregistrés de nouveau :" << m_path;
            emit errorChanged();
        }
    } else {
        const QString text = QStringLiteral("Réglages non enregistrés : %1 (%2)")
                                 .arg(outcome.result.reason, outcome.result.folder);
        // Retried later, or sooner by the next change.
        if (!m_coalesce.isActive())
            m_retry.start();
        if (text != m_error) {
            m_error = text;
            qCWarning(lcSettings).noquote() << text;
            emit errorChanged();
        }
    }
    emit saveEnded();
}

bool SettingsStore::flush(int ms)
{
    bool needed = false;
    {
        std::lock_guard lock(m_shared->mutex);
        const bool inFlight = m_shared->pending || m_shared->busy;
        // A save already under way with the latest serial is just waited for. If it has ended in
        // failure, nothing is in flight and the same serial is queued again.
        needed = !isSaved() && (m_queuedSerial != m_changeSerial || !inFlight);
    }
    if (needed)
        startSave();
    std::optional<Outcome> last;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->done.wait_for(lock, std::chrono::milliseconds(ms),
                                [&] { return !m_shared->pending && !m_shared->busy; });
        last = m_shared->last;
    }
    // Handled directly, since the queued call needs the event loop, which does not run during this
    // wait. After a timeout this may be an older outcome, and isSaved then stays false.
    if (last)
        finished(*last);
    return isSaved();
}
