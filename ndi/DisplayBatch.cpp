#include "DisplayBatch.h"

#include "NdiReceiver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

namespace ndi {

namespace {

// Takes the frames while its window polishes: an item made dirty then is
// drawn in that same window frame and asks for none of its own. Made dirty
// any later (after the window's animations, say), it would ask for a second
// window frame, which the render loop draws again whole for nothing.
class PolishHook : public QQuickItem
{
public:
    explicit PolishHook(QQuickItem* parent) : QQuickItem(parent) { setObjectName(QStringLiteral("displayBatch")); }

protected:
    void updatePolish() override { DisplayBatch::instance()->flush(); }
};

} // namespace

DisplayBatch::DisplayBatch()
{
    m_holdOff.setSingleShot(true);
    m_holdOff.setTimerType(Qt::PreciseTimer);
    // Pictures that come faster than the screen refreshes are taken at the
    // end of each hold-off, which runs again as long as each one ends with
    // pictures waiting: they then need not wake this thread on their own,
    // which would only start the next hold-off (three wake-ups a window
    // frame instead of two: the pictures', the hold-off's end and the scene
    // graph's hand-over). A hold-off that ends with none waiting stops, and
    // the next picture wakes this thread again.
    connect(&m_holdOff, &QTimer::timeout, this, [this] {
        const bool window = showingWindow();
        bool ready = false;
        {
            std::lock_guard lock(m_mutex);
            ready = !m_ready.empty();
            m_wakeDue = ready && window;
        }
        if (!ready)
            return;
        schedule();
        if (window)
            m_holdOff.start(int(m_periodMs));
    });
}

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
        post = !std::exchange(m_wakeDue, true);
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
    m_hooks.removeIf([](const QPointer<QQuickItem>& h) { return h.isNull() || !h->window(); });
    if (!window
        || std::any_of(m_hooks.cbegin(), m_hooks.cend(), [window](const QPointer<QQuickItem>& h) {
               return h->window() == window;
           }))
        return;
    m_hooks.append(new PolishHook(window->contentItem())); // the window's item tree owns it
}

void DisplayBatch::wake()
{
    if (m_holdOff.isActive())
        return; // a window frame is already planned
    const bool window = showingWindow();
    const qint64 since = m_sinceScheduled.isValid() ? m_sinceScheduled.elapsed() : m_periodMs;
    const bool holdOff = window && since < m_periodMs;
    {
        std::lock_guard lock(m_mutex);
        // While the hold-off runs, frames that come need not wake this
        // thread: its end takes them along.
        m_wakeDue = holdOff && !m_ready.empty();
        if (m_ready.empty())
            return; // taken meanwhile
    }
    if (!window)
        flush(); // plain video sinks: no window frame to wait for
    else if (holdOff)
        m_holdOff.start(int(m_periodMs - since));
    else
        schedule();
}

bool DisplayBatch::showingWindow() const
{
    return std::any_of(m_hooks.cbegin(), m_hooks.cend(), [](const QPointer<QQuickItem>& hook) {
        return hook && hook->window() && hook->window()->isExposed();
    });
}

void DisplayBatch::schedule()
{
    m_sinceScheduled.start();
    // A showing window takes the frames in its next frame; without one
    // (frames for plain video sinks) they are handed over now.
    bool scheduled = false;
    double refresh = 0;
    for (const QPointer<QQuickItem>& hook : std::as_const(m_hooks)) {
        QQuickWindow* window = hook ? hook->window() : nullptr;
        if (window && window->isExposed()) {
            hook->polish();
            scheduled = true;
            if (window->screen())
                refresh = std::max(refresh, window->screen()->refreshRate());
        }
    }
    m_periodMs = qint64(1000.0 / std::clamp(refresh > 1 ? refresh : 60.0, 24.0, 240.0));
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
