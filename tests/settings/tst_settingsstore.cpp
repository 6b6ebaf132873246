// The settings store against the disks a plant meets: a file written by
// version 1.0 (through QSettings) read back unchanged, saves coalesced,
// a full and a nearly full disk and a read-only folder (the old file stays
// whole, the failure is told, the change is written once it can be), and a
// process killed again and again while it saves.
//
// The small disks are tmpfs mounts in a mount namespace of the test's own,
// which needs root (as in CI); without it those cases are skipped.
#include "FileSave.h"
#include "SettingsStore.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool g_canMount = false;
QString g_noMount;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What QSettings reads from these bytes, under a name it has never seen
// (it keeps what it parsed of each path).
QVariantMap parsed(const QByteArray& bytes)
{
    static int n = 0;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("read%1.conf").arg(++n));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    QVariantMap values;
    const QSettings settings(path, QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// A tmpfs of a given size on a folder of its own, filled on demand.
class TinyDisk
{
public:
    explicit TinyDisk(int kib)
    {
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        mounted = g_canMount
                  && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TinyDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    qint64 freeBytes() const
    {
        struct statvfs st;
        return ::statvfs(QFile::encodeName(m_dir.path()).constData(), &st) == 0 ? qint64(st.f_bavail) * st.f_frsize
                                                                                 : -1;
    }
    // Fills the disk up to `left` bytes free (a page or so more or less).
    void fill(qint64 left)
    {
        const QByteArray filler = QFile::encodeName(path(QStringLiteral("filler")));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const QByteArray block(4096, 'x');
        while (freeBytes() > left && ::write(fd, block.constData(), size_t(qMin<qint64>(4096, freeBytes() - left))) > 0) {
        }
        ::close(fd);
    }
    void emptyFiller() { QFile::remove(path(QStringLiteral("filler"))); }
    bool setReadOnly(bool on)
    {
        return ::mount(nullptr, QFile::encodeName(m_dir.path()).constData(), nullptr,
                       MS_REMOUNT | (on ? MS_RDONLY : 0), nullptr)
               == 0;
    }

    bool mounted = false;

private:
    QTemporaryDir m_dir;
};

// A settings file of `kib` KiB or so, as a real one with many tiles and
// scenes grows.
void writeLarge(SettingsStore& store, int kib)
{
    for (int i = 0; i < kib * 4; ++i)
        store.setValue(QStringLiteral("bulk/%1").arg(i), QString(256, QChar(u'a' + i % 26)));
}

} // namespace

class tst_SettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void aFileOfVersion10ReadsBackTheSame();
    void everyKindOfValueReadsBackAsQtWritesIt_data();
    void everyKindOfValueReadsBackAsQtWritesIt();
    void changesAreSeenAtOnceAndSavedTogether();
    void twoCopiesOfTheProgramKeepEachOthersChanges();
    void aFullDiskKeepsTheFileWholeAndTheChange_data();
    void aFullDiskKeepsTheFileWholeAndTheChange();
    void aReadOnlyFolderIsToldAndTheNextChangeSaves();
    void aProcessKilledWhileSavingLeavesAWholeFile();
};

void tst_SettingsStore::aFileOfVersion10ReadsBackTheSame()
{
    // Written through the setters of the program at 95d9cfb: lists, texts
    // with accents, quotes and commas, a colour, the scenes' JSON, numbers.
    const QByteArray fixture = readFile(QStringLiteral(KORVANE_SETTINGS_FIXTURE));
    QVERIFY(fixture.contains("scenes=\"@ByteArray(["));
    const QVariantMap expected = parsed(fixture);
    QVERIFY(expected.size() > 40);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Korvane/DUV Edevezezova.conf"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Korvane"))));
    QFile::copy(QStringLiteral(KORVANE_SETTINGS_FIXTURE), path);
    {
        SettingsStore store(path);
        QCOMPARE(store.allKeys().size(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const QVariant got = store.value(it.key());
            QVERIFY2(got.metaType() == it.value().metaType() && got == it.value(), qPrintable(it.key()));
        }
        QCOMPARE(store.value(QStringLiteral("brand/titleColor")).value<QColor>(), QColor(10, 20, 30, 200));
        QCOMPARE(store.value(QStringLiteral("grid/colFr")).toStringList(), QStringList({"0.5", "0.25", "0.25"}));
        store.setValue(QStringLiteral("grid/cols"), 4);
        QVERIFY(store.flush(5000));
    }
    // Saved again, it reads as before but for the one change.
    QVariantMap afterSave = parsed(readFile(path));
    QCOMPARE(afterSave.take(QStringLiteral("grid/cols")).toInt(), 4);
    QVariantMap before = expected;
    before.remove(QStringLiteral("grid/cols"));
    QCOMPARE(afterSave, before);
}

void tst_SettingsStore::everyKindOfValueReadsBackAsQtWritesIt_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("true") << QVariant(true);
    QTest::newRow("int") << QVariant(-7);
    QTest::newRow("double") << QVariant(0.35);
    QTest::newRow("third") << QVariant(1.0 / 3);
    QTest::newRow("tiny") << QVariant(1e-5);
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("text") << QVariant(QStringLiteral("Plénière « 2 », \"a\" = b ; @x\n日本"));
    QTest::newRow("at sign first") << QVariant(QStringLiteral("@ByteArray(x)"));
    QTest::newRow("no list") << QVariant(QVariantList());
    QTest::newRow("one number") << QVariant(QVariantList{0.5});
    QTest::newRow("numbers") << QVariant(QVariantList{0.25, 0.75});
    QTest::newRow("one text") << QVariant(QStringList{QStringLiteral("a")});
    QTest::newRow("json bytes") << QVariant(QByteArray("[{\"name\":\"Débat\"}]"));
    QTest::newRow("colour") << QVariant(QColor(1, 2, 3, 4));
    QTest::newRow("nothing") << QVariant();
}

// Each value as the store saves it reads back exactly as the same value
// saved by QSettings itself.
void tst_SettingsStore::everyKindOfValueReadsBackAsQtWritesIt()
{
    QFETCH(QVariant, value);
    QTemporaryDir dir;
    const QString reference = dir.filePath(QStringLiteral("qt.conf"));
    {
        QSettings qt(reference, QSettings::IniFormat);
        qt.setValue(QStringLiteral("g/k"), value);
    }
    const QString path = dir.filePath(QStringLiteral("store.conf"));
    {
        SettingsStore store(path);
        store.setValue(QStringLiteral("g/k"), value);
        QVERIFY(store.flush(5000));
        QCOMPARE(store.error(), QString());
    }
    QCOMPARE(readFile(path), readFile(reference));
}

void tst_SettingsStore::changesAreSeenAtOnceAndSavedTogether()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.conf"));
    SettingsStore store(path);
    QSignalSpy ended(&store, &SettingsStore::saveEnded);
    for (int i = 1; i <= 100; ++i) {
        store.setValue(QStringLiteral("slots/0/alias"), QStringLiteral("Écran %1").arg(i));
        QCOMPARE(store.value(QStringLiteral("slots/0/alias")).toString(), QStringLiteral("Écran %1").arg(i));
    }
    QVERIFY(!store.isSaved());
    QVERIFY(ended.wait(5000));
    QCOMPARE(store.saveCount(), 1);
    QVERIFY(store.isSaved());
    QCOMPARE(parsed(readFile(path)).value(QStringLiteral("slots/0/alias")).toString(), QStringLiteral("Écran 100"));

    store.remove(QStringLiteral("slots"));
    QVERIFY(!store.contains(QStringLiteral("slots/0/alias")));
    QVERIFY(ended.wait(5000));
    QCOMPARE(readFile(path), QByteArray());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.conf"}));
}

// Two copies of the program on one machine share the file, as they did
// through QSettings: each save writes what its copy changed over what the
// other left, never its whole memory back over the other's changes. A
// third writer goes through QSettings itself (as version 1.0 did).
void tst_SettingsStore::twoCopiesOfTheProgramKeepEachOthersChanges()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.conf"));
    {
        SettingsStore first(path);
        first.setValue(QStringLiteral("grid/cols"), 2);
        first.setValue(QStringLiteral("router/count"), 4);
        first.setValue(QStringLiteral("slots/0/alias"), QStringLiteral("Plateau"));
        first.setValue(QStringLiteral("slots/1/alias"), QStringLiteral("Régie"));
        QVERIFY(first.flush(5000));
    }
    SettingsStore viewer(path);
    SettingsStore router(path);
    viewer.setValue(QStringLiteral("grid/cols"), 3);
    QVERIFY(viewer.flush(5000));
    router.setValue(QStringLiteral("router/count"), 8);
    router.remove(QStringLiteral("slots/1"));
    QVERIFY(router.flush(5000));
    {
        QSettings older(path, QSettings::IniFormat);
        older.setValue(QStringLiteral("brand/project"), QStringLiteral("Plénière"));
    }
    viewer.setValue(QStringLiteral("slots/0/alias"), QStringLiteral("Tribune"));
    QVERIFY(viewer.flush(5000));

    const QVariantMap expected{{QStringLiteral("grid/cols"), QStringLiteral("3")},
                               {QStringLiteral("router/count"), QStringLiteral("8")},
                               {QStringLiteral("slots/0/alias"), QStringLiteral("Tribune")},
                               {QStringLiteral("brand/project"), QStringLiteral("Plénière")}};
    QCOMPARE(parsed(readFile(path)), expected);
    // Each copy still sees its own memory until it starts again.
    QCOMPARE(viewer.value(QStringLiteral("slots/1/alias")).toString(), QStringLiteral("Régie"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.conf"}));
}

void tst_SettingsStore::aFullDiskKeepsTheFileWholeAndTheChange_data()
{
    // Bytes left free; below zero, that many fewer than the file's size,
    // where Qt 6.4 writes a file cut short and reports no error.
    QTest::addColumn<qint64>("left");
    QTest::newRow("no room") << qint64(0);
    QTest::newRow("a few KB") << qint64(8 * 1024);
    QTest::newRow("all but the last KB") << qint64(-4096);
}

void tst_SettingsStore::aFullDiskKeepsTheFileWholeAndTheChange()
{
    QFETCH(qint64, left);
    TinyDisk disk(512);
    if (!disk.mounted)
        QSKIP(qPrintable(QStringLiteral("needs a tmpfs of its own: ") + g_noMount));
    const QString path = disk.path(QStringLiteral("Korvane/DUV Edevezezova.conf"));
    SettingsStore store(path);
    QSignalSpy errors(&store, &SettingsStore::errorChanged);
    writeLarge(store, 40);
    QVERIFY(store.flush(5000));
    const QByteArray whole = readFile(path);
    QVERIFY(whole.size() > 40 * 1024);

    disk.fill(left >= 0 ? left : whole.size() + left);
    store.setValue(QStringLiteral("slots/3/alias"), QStringLiteral("Tribune"));
    QVERIFY(!store.flush(5000));
    QCOMPARE(store.error(), QStringLiteral("Réglages non enregistrés : disque plein (%1)")
                                .arg(disk.path(QStringLiteral("Korvane"))));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(readFile(path), whole);
    QCOMPARE(store.value(QStringLiteral("slots/3/alias")).toString(), QStringLiteral("Tribune"));

    // Retried by itself once there is room again.
    disk.emptyFiller();
    QTRY_VERIFY_WITH_TIMEOUT(store.isSaved(), SettingsStore::kRetryMs + 5000);
    QCOMPARE(store.error(), QString());
    QCOMPARE(errors.count(), 2);
    QCOMPARE(parsed(readFile(path)).value(QStringLiteral("slots/3/alias")).toString(), QStringLiteral("Tribune"));
}

void tst_SettingsStore::aReadOnlyFolderIsToldAndTheNextChangeSaves()
{
    // Root writes through the permissions of a folder: a read-only mount
    // stands for it there.
    std::unique_ptr<TinyDisk> disk;
    QTemporaryDir plain;
    QString folder;
    if (::geteuid() == 0) {
        disk = std::make_unique<TinyDisk>(256);
        if (!disk->mounted)
            QSKIP(qPrintable(QStringLiteral("needs a tmpfs of its own: ") + g_noMount));
        folder = disk->path(QStringLiteral("Korvane"));
    } else {
        folder = plain.filePath(QStringLiteral("Korvane"));
    }
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/DUV Edevezezova.conf");
    SettingsStore store(path);
    store.setValue(QStringLiteral("ctl/httpOn"), true);
    QVERIFY(store.flush(5000));
    const QByteArray before = readFile(path);
    const auto writable = [&](bool on) {
        if (disk)
            return disk->setReadOnly(!on);
        return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | (on ? QFile::WriteOwner : QFile::Permissions()));
    };
    QVERIFY(writable(false));

    store.setValue(QStringLiteral("ctl/httpPort"), 8090);
    QVERIFY(!store.flush(5000));
    QCOMPARE(store.error(), QStringLiteral("Réglages non enregistrés : %1 (%2)")
                                .arg(disk ? QStringLiteral("disque en lecture seule") : QStringLiteral("accès refusé"),
                                     folder));
    QCOMPARE(readFile(path), before);

    QVERIFY(writable(true));
    QSignalSpy ended(&store, &SettingsStore::saveEnded);
    store.setValue(QStringLiteral("ctl/oscOn"), true);
    QVERIFY(ended.wait(SettingsStore::kRetryMs / 2));
    QVERIFY(store.isSaved());
    QCOMPARE(store.error(), QString());
    const QVariantMap saved = parsed(readFile(path));
    QCOMPARE(saved.value(QStringLiteral("ctl/httpPort")).toInt(), 8090);
    QCOMPARE(saved.value(QStringLiteral("ctl/oscOn")).toBool(), true);
}

// The child streams changes to its store and says which count each save
// put in the file; killed at any moment, the file is whole and holds at
// least the last count it said.
void tst_SettingsStore::aProcessKilledWhileSavingLeavesAWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Korvane/DUV Edevezezova.conf"));
    qint64 lastSaid = 0;
    for (int round = 0; round < 15; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--stream-changes"), path});
        QVERIFY(child.waitForStarted());
        // Killed after a few saves, at a moment of the clock's choosing.
        const int saves = 1 + QRandomGenerator::global()->bounded(2);
        QByteArray said;
        QVERIFY(QTest::qWaitFor(
            [&] {
                said += child.readAllStandardOutput();
                return said.count('\n') >= saves;
            },
            10000));
        QTest::qWait(QRandomGenerator::global()->bounded(SettingsStore::kCoalesceMs + 50));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(5000));
        said += child.readAllStandardOutput();
        for (const QByteArray& line : said.split('\n'))
            if (line.startsWith("saved "))
                lastSaid = qMax(lastSaid, line.mid(6).toLongLong());

        const QVariantMap file = parsed(readFile(path));
        const qint64 n = file.value(QStringLiteral("n")).toLongLong();
        QVERIFY2(n >= lastSaid, qPrintable(QStringLiteral("round %1: %2 < %3").arg(round).arg(n).arg(lastSaid)));
        QCOMPARE(file.value(QStringLiteral("copy/n")).toLongLong(), n);
        QCOMPARE(file.value(QStringLiteral("blob")).toString(), QString(3000, QChar(char16_t(u'a' + n % 26))));
    }
    // What a killed save left beside the file goes with the next start.
    { SettingsStore store(path); }
    QCOMPARE(QDir(dir.filePath(QStringLiteral("Korvane"))).entryList(QDir::Files | QDir::Hidden),
             QStringList({"DUV Edevezezova.conf"}));
}

// The child of the test above.
static int streamChanges(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    SettingsStore store(path);
    qint64 n = store.value(QStringLiteral("n")).toLongLong();
    QTimer change;
    QObject::connect(&change, &QTimer::timeout, [&] {
        ++n;
        store.setValue(QStringLiteral("n"), n);
        store.setValue(QStringLiteral("copy/n"), n);
        store.setValue(QStringLiteral("blob"), QString(3000, QChar(char16_t(u'a' + n % 26))));
    });
    QObject::connect(&store, &SettingsStore::saveEnded, [&] {
        static const QRegularExpression line(QStringLiteral("^n=(\\d+)$"), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(readFile(path)));
        if (store.error().isEmpty() && m.hasMatch()) {
            std::printf("saved %s\n", qPrintable(m.captured(1)));
            std::fflush(stdout);
        }
    });
    change.start(1);
    return app.exec();
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--stream-changes") == 0)
        return streamChanges(argc, argv);
    // Alone in its mount namespace, before any thread starts, the test may
    // mount small disks that nobody else sees.
    if (::geteuid() != 0)
        g_noMount = QStringLiteral("not root");
    else if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        g_noMount = QString::fromLocal8Bit(std::strerror(errno));
    else
        g_canMount = true;
    QCoreApplication app(argc, argv);
    tst_SettingsStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsstore.moc"
