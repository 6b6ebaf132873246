// The queue of OSC datagrams and its passes: the bounds count messages,
// each of a bundle included, the clock is read between messages, what a
// pass leaves runs next in order, and a full queue refuses datagrams.
#include "OscBuilder.h"
#include "OscQueue.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// A bundle of `count` messages /orn/enable/<n>, n from `first`.
QByteArray bundleOf(int count, int first = 0)
{
    QList<QByteArray> messages;
    for (int n = first; n < first + count; ++n)
        messages.append(OscBuilder::message("/orn/enable/" + QByteArray::number(n)));
    return OscBuilder::bundle(messages);
}

int numberOf(const OscMessage& message)
{
    return message.address.section(QLatin1Char('/'), -1).toInt();
}

} // namespace

class tst_OscQueue : public QObject
{
    Q_OBJECT

private slots:
    void aBundleRunsInPassesOfAtMostSoManyMessages();
    void theClockIsReadBetweenMessages();
    void aFullQueueRefusesDatagramsUntilThereIsRoom();
};

void tst_OscQueue::aBundleRunsInPassesOfAtMostSoManyMessages()
{
    OscQueue queue(1 << 20);
    QVERIFY(queue.push(bundleOf(700)));
    QVERIFY(queue.push(OscBuilder::message("/orn/clear")));
    QVERIFY(queue.push(bundleOf(10, 700)));
    QList<int> order;
    QList<int> perPass;
    bool more = true;
    while (more) {
        const qsizetype before = order.size();
        more = queue.runPass([&](const OscMessage& m) { order.append(m.address == QLatin1String("/orn/clear") ? -1 : numberOf(m)); },
                             256, 10000);
        perPass.append(int(order.size() - before));
    }
    QCOMPARE(perPass, (QList<int>{256, 256, 199}));
    QCOMPARE(order.size(), 711);
    for (int i = 0; i < 700; ++i)
        QCOMPARE(order.at(i), i);
    QCOMPARE(order.at(700), -1);
    QCOMPARE(order.last(), 709);
    QVERIFY(queue.isEmpty());
    QCOMPARE(queue.bytes(), 0);
}

void tst_OscQueue::theClockIsReadBetweenMessages()
{
    OscQueue queue(1 << 20);
    QVERIFY(queue.push(bundleOf(300)));
    // Each message holds the thread at least 1 ms: a pass of 20 ms stops
    // after 21 at most, whatever else the machine does meanwhile.
    const auto slow = [](const OscMessage&) {
        QElapsedTimer busy;
        busy.start();
        while (busy.nsecsElapsed() < 1000000) {
        }
    };
    int ran = 0;
    bool more = true;
    while (more) {
        int inPass = 0;
        more = queue.runPass([&](const OscMessage& m) { slow(m); ++inPass; }, 256, 20);
        QVERIFY2(inPass >= 1 && inPass <= 21, qPrintable(QString::number(inPass)));
        ran += inPass;
    }
    QCOMPARE(ran, 300);
}

void tst_OscQueue::aFullQueueRefusesDatagramsUntilThereIsRoom()
{
    const QByteArray big = bundleOf(2700);
    QVERIFY(big.size() > 60000 && big.size() < 65507); // one whole UDP datagram
    OscQueue queue(4 * (big.size() + 64));
    for (int i = 0; i < 4; ++i)
        QVERIFY(queue.push(big));
    QVERIFY(!queue.push(big));
    // Empty datagrams take room too: a flood of them cannot grow the queue.
    int empty = 0;
    while (queue.push(QByteArray()) && empty < 100000)
        ++empty;
    QVERIFY(empty < 100);
    int ran = 0;
    while (queue.runPass([&](const OscMessage&) { ++ran; }, 2700, 10000)) {
    }
    QCOMPARE(ran, 4 * 2700);
    QVERIFY(queue.push(big));
}

QTEST_APPLESS_MAIN(tst_OscQueue)
#include "tst_oscqueue.moc"
