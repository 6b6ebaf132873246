// The OSC datagrams that reached the control server and wait for the GUI
// thread. They run message by message, a bundle's messages each counting,
// in passes that each hold the thread for a bounded time; what a pass
// leaves, the rest of a datagram included, waits for the next one, in
// order. The queue holds at most a given number of datagram bytes.
#pragma once

#include "Osc.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <deque>
#include <functional>

class OscQueue
{
public:
    explicit OscQueue(qsizetype capacityBytes) : m_capacity(capacityBytes) {}

    // False, and the datagram is not kept, when it would pass the capacity.
    bool push(QByteArray datagram);

    // Runs messages in order until `maxMessages` have run or `budgetMs`
    // has passed (the clock is read between messages). True when some are
    // left for another pass.
    bool runPass(const std::function<void(const OscMessage&)>& run, int maxMessages, int budgetMs);

    bool isEmpty() const { return m_bytes == 0; }
    // Bytes of the datagrams waiting, the one under way included.
    qsizetype bytes() const { return m_bytes; }

private:
    const qsizetype m_capacity;
    std::deque<QByteArray> m_datagrams;
    qsizetype m_bytes = 0;
    // The datagram under way: its messages, the next to run, its size.
    QList<OscMessage> m_messages;
    qsizetype m_next = 0;
    qsizetype m_currentBytes = 0;
};
