/*
 * Datagrams stay raw bytes until their turn, when runPass decodes one at a time into m_messages.
 * Each is charged to m_bytes on push and stays charged until its last message has run. m_next
 * keeps the place between passes.
 */
#include "OscQueue.h"

namespace {

// What a datagram costs the queue besides its bytes: empty datagrams count.
constexpr qsizetype kOverhead = 32;

qsizetype cost(const QByteArray& datagram)
{
    return datagram.size() + kOverhead;
}

} // namespace

bool OscQueue::push(QByteArray datagram)
{
    // A 68-byte datagram costs 100 here, so bytes() counts the overhead too.
    if (m_bytes + cost(datagram) > m_capacity)
        return false;
    m_bytes += cost(datagram);
    m_datagrams.push_back(std::move(datagram));
    return true;
}

bool OscQueue::runPass(const std::function<void(const OscMessage&)>& run, int maxMessages, int budgetMs)
{
    QElapsedTimer pass;
    pass.start();
    int ran = 0;
    while (ran < maxMessages && !pass.hasExpired(budgetMs)) {
        if (m_next >= m_messages.size()) {
            m_bytes -= m_currentBytes;
            m_currentBytes = 0;
            m_messages.clear();
            m_next = 0;
            if (m_datagrams.empty())
                return false;
            const QByteArray datagram = std::move(m_datagrams.front());
            m_datagrams.pop_front();
            m_currentBytes = cost(datagram);
            parseOsc(QByteArrayView(datagram), m_messages);
            // Back to the loop test: a datagram without messages spends time budget but none of
            // maxMessages.
            continue;
        }
        // A copy: the list may change while the message runs.
        const OscMessage message = m_messages.at(m_next++);
        run(message);
        ++ran;
    }
    // Releases a finished last datagram now, so isEmpty() is true on return.
    if (m_next >= m_messages.size() && m_datagrams.empty()) {
        m_bytes -= m_currentBytes;
        m_currentBytes = 0;
        m_messages.clear();
        m_next = 0;
        return false;
    }
    return true;
}
