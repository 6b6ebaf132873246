#include "NdiFinder.h"
#include "TestSender.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// The finder sees every sender of the process; keep to this test's own.
QStringList ours(const NdiFinder& finder, const QString& tag)
{
    QStringList list;
    for (const QString& name : finder.sources())
        if (name.contains(tag))
            list << name;
    return list;
}

} // namespace

class tst_NdiFinder : public QObject
{
    Q_OBJECT

private slots:
    void listsSourcesInNaturalOrderIgnoringCase();
    void signalsOnlyRealChanges();
    void destructionEndsTheThreadWithinAWait();
};

void tst_NdiFinder::listsSourcesInNaturalOrderIgnoringCase()
{
    TestSender a(QStringLiteral("Sort Cam 10"));
    TestSender b(QStringLiteral("Sort cam 2"));
    TestSender c(QStringLiteral("Sort Cam 1"));
    NdiFinder finder;
    QTRY_COMPARE(ours(finder, QStringLiteral("Sort ")).size(), 3);
    QCOMPARE(ours(finder, QStringLiteral("Sort ")),
             (QStringList{c.fullName(), b.fullName(), a.fullName()}));
}

void tst_NdiFinder::signalsOnlyRealChanges()
{
    NdiFinder finder;
    QSignalSpy spy(&finder, &NdiFinder::sourcesChanged);
    auto leaving = std::make_unique<TestSender>(QStringLiteral("Change leaving"));
    TestSender staying(QStringLiteral("Change staying"));
    QTRY_COMPARE(ours(finder, QStringLiteral("Change ")).size(), 2);

    // Passes go on every 500 ms; an unchanged list emits nothing.
    spy.clear();
    QTest::qWait(1200);
    QCOMPARE(spy.count(), 0);

    // A source that leaves is gone at the next pass, with one signal.
    QElapsedTimer timer;
    timer.start();
    leaving.reset();
    QVERIFY(spy.wait(1000));
    QVERIFY(timer.elapsed() < 700);
    QCOMPARE(ours(finder, QStringLiteral("Change ")), QStringList{staying.fullName()});
    QTest::qWait(600);
    QCOMPARE(spy.count(), 1);
}

void tst_NdiFinder::destructionEndsTheThreadWithinAWait()
{
    auto finder = std::make_unique<NdiFinder>();
    QTest::qWait(100); // the thread is waiting for changes now
    QElapsedTimer timer;
    timer.start();
    finder.reset();
    QVERIFY(timer.elapsed() < 700);
}

QTEST_MAIN(tst_NdiFinder)
#include "tst_ndifinder.moc"
