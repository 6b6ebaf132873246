#include "DisplayBatch.h"

#include "NdiReceiver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQuickWindow>

#include <algorithm>

namespace ndi {

DisplayBatch* DisplayBatch::instance()
{
    static DisplayBatch* const batch = [] {
        auto* b = new DisplayBatch;
        if (QCoreApplication::instance())
            b->moveToThread(QCoreApplication::instance()->thread());
        return b;
    }();
    return batch;
}

void DisplayBatch::markReady(NdiReceiver* receiver)
{
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        m_ready.push_back(receiver);
        post = !std::exchange(m_wakePosted, true);
    }
    if (post)
        QMetaObject::invokeMethod(this, [this] { wake(); }, Qt::QueuedConnection);
}

void DisplayBatch::forget(NdiReceiver* receiver)
{
    std::lock_guard lock(m_mutex);
    m_ready.erase(std::remove(m_ready.begin(), m_ready.end(), receiver), m_ready.end());
}

void DisplayBatch::watch(QQuickWindow* window)
{
    m_windows.removeIf([](const QPointer<QQuickWindow>& w) { return w.isNull(); });
    if (m_windows.contains(window))
        return;
    m_windows.append(window);
    // Emitted on the GUI thread after polishing and before synchronising.
    connect(window, &QQuickWindow::afterAnimating, this, &DisplayBatch::flush, Qt::DirectConnection);
}

void DisplayBatch::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_wakePosted = false;
    }
    // A showing window takes the frames at its next frame; without one
    // (frames for plain video sinks) they are handed over now.
    bool scheduled = false;
    for (const QPointer<QQuickWindow>& window : std::as_const(m_windows)) {
        if (window && window->isExposed()) {
            window->update();
            scheduled = true;
        }
    }
    if (!scheduled)
        flush();
}

void DisplayBatch::flush()
{
    std::vector<NdiReceiver*> ready;
    {
        std::lock_guard lock(m_mutex);
        if (m_ready.empty())
            return;
        ready.swap(m_ready);
    }
    ++m_passes;
    // Guarded before any sink runs: a sink may delete a receiver.
    QList<QPointer<NdiReceiver>> receivers;
    receivers.reserve(qsizetype(ready.size()));
    for (NdiReceiver* r : ready)
        receivers.append(r);
    for (const QPointer<NdiReceiver>& r : std::as_const(receivers))
        if (r)
            r->takeLatest();
}

} // namespace ndi
