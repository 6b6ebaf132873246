#include "RouterEngine.h"

#include "RouterLog.h"
#include "SettingsStore.h"
#include "StoredNumbers.h"

#include <QQmlEngine>

#include <utility>

Q_LOGGING_CATEGORY(lcRouter, "korvane.router")

namespace {

constexpr int kTickMs = 500;

} // namespace

RouterEngine::RouterEngine(QObject* parent) : QObject(parent)
{
    QQmlEngine::setObjectOwnership(&m_previewReceiver, QQmlEngine::CppOwnership);

    const SettingsStore& settings = SettingsStore::instance();
    m_outputCount = qBound(1, settings.value(QStringLiteral("router/count"), 8).toInt(), kOutputs);
    m_viewerFull = settings.value(QStringLiteral("viewer/full"), false).toBool();
    m_viewerShown = settings.value(QStringLiteral("viewer/shown"), true).toBool();
    m_viewerWidth = stored::number(settings, QStringLiteral("viewer/width"), 420.0);
    loadScenes();

    for (int i = 0; i < kOutputs; ++i) {
        auto* output = new RouterOutput(i, this);
        QQmlEngine::setObjectOwnership(output, QQmlEngine::CppOwnership);
        // An output whose name the runtime refused, or lets go of at last,
        // is told apart from a live one at once, not at the next tick.
        connect(&output->m_sender, &NdiSender::stateChanged, this, &RouterEngine::refresh, Qt::QueuedConnection);
        m_allOutputs.append(output);
    }
    for (RouterOutput* output : std::as_const(m_allOutputs))
        apply(output);

    m_timer.setInterval(kTickMs);
    // Precise, so a fallback starts no later than the 2.5 s the loss rule allows.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RouterEngine::refresh);
    m_timer.start();
}

RouterEngine::~RouterEngine()
{
    // Asks everything to end before anything is waited for, so the threads wind down side by side
    // instead of one after the other.
    requestStop();
    for (RouterOutput* output : std::as_const(m_allOutputs)) {
        deactivateFallback(output);
        output->destroySender();
    }
    // Joins every receive thread, those of released receivers still ending
    // too, so no raw sink can call an output that the QObject base is about
    // to delete (the outputs were made first, so they go first).
    QList<NdiReceiver*> receivers = findChildren<NdiReceiver*>(Qt::FindDirectChildrenOnly);
    receivers.append(&m_previewReceiver);
    NdiReceiver::stopAll(receivers);
}

void RouterEngine::requestStop()
{
    m_closing = true;
    // Without its timer, refresh() cannot take the inputs now ending for lost ones and start
    // fallbacks.
    m_timer.stop();
    for (RouterOutput* output : std::as_const(m_allOutputs))
        output->requestGeneratorStop();
    for (NdiReceiver* receiver : std::as_const(m_receivers))
        receiver->requestStop();
    m_previewReceiver.requestStop();
}

QList<QObject*> RouterEngine::outputs() const
{
    QList<QObject*> list;
    list.reserve(m_outputCount);
    for (int i = 0; i < m_outputCount; ++i)
        list.append(m_allOutputs.at(i));
    return list;
}

// Null also for an output that exists but lies beyond the current count, so route() and
// routeAndEnable() leave those alone.
RouterOutput* RouterEngine::outputAt(int index) const
{
    return index >= 0 && index < m_outputCount ? m_allOutputs.at(index) : nullptr;
}

NdiReceiver* RouterEngine::receiverFor(const QString& source) const
{
    return m_receivers.value(source, nullptr);
}

void RouterEngine::route(int out, const QString& source)
{
    if (RouterOutput* output = outputAt(out))
        output->setSource(source);
}

void RouterEngine::routeAndEnable(int out, const QString& source)
{
    RouterOutput* output = outputAt(out);
    if (!output)
        return;
    // The source goes first, so the output is not enabled on its former one. An empty source
    // clears the input and leaves the enabled state as it was.
    output->setSource(source);
    if (!source.isEmpty())
        output->setEnabled(true);
}

void RouterEngine::clearAll()
{
    for (int i = 0; i < m_outputCount; ++i)
        m_allOutputs.at(i)->setSource(QString());
}

void RouterEngine::disableAll()
{
    for (int i = 0; i < m_outputCount; ++i)
        m_allOutputs.at(i)->setEnabled(false);
}

void RouterEngine::setOutputCount(int count)
{
    count = qBound(1, count, kOutputs);
    if (count == m_outputCount)
        return;
    m_outputCount = count;
    SettingsStore::instance().setValue(QStringLiteral("router/count"), m_outputCount);
    for (RouterOutput* output : std::as_const(m_allOutputs))
        apply(output);
    emit outputsChanged();
    recomputeInputs();
    emit scenesChanged();
}

void RouterEngine::apply(RouterOutput* output, bool sourceChanged)
{
    QString wanted;
    if (output->enabled() && output->index() < m_outputCount) {
        output->syncSender();
        wanted = output->source();
    } else {
        output->destroySender();
    }

    // An output without an entry reads as an empty string, the same as `wanted` for a disabled
    // output or one without a source, so nothing is detached when nothing was attached.
    const bool reattach = m_attached.value(output) != wanted;
    if (reattach) {
        detach(output);
        if (!wanted.isEmpty()) {
            NdiReceiver* receiver = acquire(wanted);
            // The sinks keep the bare output pointer and are called from the receive thread, so an
            // output has to outlive the threads of the receivers that feed it.
            receiver->addRawSink(
                output->index(), [output](const NDIlib_video_frame_v2_t* f) { output->sendVideo(f); },
                [output](const NDIlib_audio_frame_v3_t* f) { output->sendAudio(f); });
            m_attached.insert(output, wanted);
            routerLog() << "sortie" << output->index() + 1 << "→" << wanted;
        }
    }
    // A rename alone waits for the finder: recomputing now would list the
    // output's old name, still on the finder's list, as an input.
    if (reattach || (sourceChanged && output->index() < m_outputCount))
        recomputeInputs();

    emit scenesChanged();
    refreshViewer();
}

void RouterEngine::detach(RouterOutput* output)
{
    // The fallback and the loss timer belong to the old source; clearing them here makes the next
    // source start with a fresh count.
    deactivateFallback(output);
    m_lostSince.remove(output);
    setLive(output, false);
    const auto it = m_attached.constFind(output);
    if (it == m_attached.cend())
        return;
    // Copied before erase(), which invalidates the iterator; the name is still needed to find the
    // receiver.
    const QString source = it.value();
    m_attached.erase(it);
    if (NdiReceiver* receiver = m_receivers.value(source, nullptr))
        receiver->removeRawSink(output->index());
    releaseIfUnused(source);
}

NdiReceiver* RouterEngine::acquire(const QString& source)
{
    if (NdiReceiver* receiver = m_receivers.value(source, nullptr))
        return receiver;
    auto* receiver = new NdiReceiver(this);
    QQmlEngine::setObjectOwnership(receiver, QQmlEngine::CppOwnership);
    // An input lost or back is acted on at once, not at the next tick: its
    // outputs fall back and return as its dot and its preview change.
    connect(receiver, &NdiReceiver::liveChanged, this, &RouterEngine::refresh, Qt::QueuedConnection);
    m_receivers.insert(source, receiver);
    receiver->start(source, true);
    ++m_receiversVersion;
    emit receiversChanged();
    return receiver;
}

void RouterEngine::releaseIfUnused(const QString& source)
{
    NdiReceiver* receiver = m_receivers.value(source, nullptr);
    if (!receiver || receiver->rawSinkCount() > 0)
        return;
    // Out of the table before it has stopped, so an acquire() of the same source meanwhile makes a
    // new receiver instead of getting the one that is ending.
    m_receivers.remove(source);
    ++m_receiversVersion;
    emit receiversChanged();
    receiver->deleteWhenStopped(); // the window goes on meanwhile
    if (receiver == m_viewerReceiver)
        refreshViewer();
}

void RouterEngine::setLive(RouterOutput* output, bool live)
{
    // refresh() calls this at every tick, so the signal is kept for real changes.
    if (output->m_live == live)
        return;
    output->m_live = live;
    emit output->stateChanged();
}

void RouterEngine::refresh()
{
    if (m_closing)
        return; // no fallback starts while the router stops
    for (int i = 0; i < m_outputCount; ++i) {
        RouterOutput* output = m_allOutputs.at(i);
        const bool shouldRun = output->enabled() && !output->source().isEmpty();
        NdiReceiver* receiver = m_receivers.value(output->source(), nullptr);

        // An input is lost when its receiver is not live: not connected, or
        // no picture for a while (a frozen source stays connected at 0 fps),
        // as its dot, the preview and the tiles show it.
        const qint64 sinceVideo = receiver ? receiver->msSinceVideo() : -1;
        if (shouldRun && receiver) {
            // Live only on the network: an input that flows into an output
            // the runtime refused to publish is not lost, but not live either.
            const bool healthy = receiver->liveNow();
            setLive(output, healthy && output->publishing());
            if (healthy) {
                m_lostSince.remove(output);
                if (output->m_inFallback)
                    deactivateFallback(output);
                continue;
            }
        } else {
            setLive(output, false);
            if (!shouldRun) {
                m_lostSince.remove(output);
                if (output->m_inFallback)
                    deactivateFallback(output);
                continue;
            }
        }

        auto lost = m_lostSince.find(output);
        if (lost == m_lostSince.end()) {
            lost = m_lostSince.insert(output, QElapsedTimer());
            lost->start();
        }
        if (output->m_inFallback || output->fallbackMode() == QLatin1String("none"))
            continue;
        // Counted from the last picture when there was one, so the fallback
        // comes 2.0 to 2.5 s after it, killed or frozen.
        if ((sinceVideo >= 0 ? sinceVideo : lost->elapsed()) >= NdiReceiver::kPictureLossMs)
            activateFallback(output);
    }
}

void RouterEngine::activateFallback(RouterOutput* output)
{
    if (output->m_inFallback)
        return;
    const QString mode = output->fallbackMode();
    if (mode == QLatin1String("none"))
        return;
    output->setFallbackActive(true);
    const QString fallbackSource = output->fallbackSource();
    if (mode == QLatin1String("bars")) {
        output->startGenerator(true, QStringLiteral("SIGNAL PERDU \u2013 %1").arg(sourcePart(output->source())));
    } else if (mode == QLatin1String("source") && !fallbackSource.isEmpty()
               && fallbackSource != output->source()) {
        // The fallback source may already be the input of another output; both then share one
        // receiver.
        NdiReceiver* receiver = acquire(fallbackSource);
        receiver->addRawSink(
            output->index() + kFallbackKey,
            [output](const NDIlib_video_frame_v2_t* f) { output->sendFallbackVideo(f); },
            [output](const NDIlib_audio_frame_v3_t* f) { output->sendFallbackAudio(f); });
        m_fallbackAttached.insert(output, fallbackSource);
    } else {
        // Also reached in "source" mode when no source is named or when it is the lost input
        // itself, which has nothing to send.
        output->startGenerator(false, QString());
    }
    routerLog() << "sortie" << output->index() + 1 << "en secours :" << mode;
    if (!output->m_inFallback) {
        output->m_inFallback = true;
        emit output->stateChanged();
    }
}

// Does nothing for an output that is not in fallback, which detach() and the destructor rely on.
// The sink has to be removed under the same key, index plus kFallbackKey, that activateFallback()
// used.
void RouterEngine::deactivateFallback(RouterOutput* output)
{
    const auto it = m_fallbackAttached.constFind(output);
    if (it != m_fallbackAttached.cend()) {
        const QString source = it.value();
        m_fallbackAttached.erase(it);
        if (NdiReceiver* receiver = m_receivers.value(source, nullptr))
            receiver->removeRawSink(output->index() + kFallbackKey);
        releaseIfUnused(source);
    }
    if (output->m_inFallback) {
        output->endFallback();
        output->m_inFallback = false;
        routerLog() << "sortie" << output->index() + 1 << "revient à son entrée";
        emit output->stateChanged();
    }
}

// Only ends the fallback in progress. The loss timer stays, so if the input is still lost the next
// refresh() starts a fallback with the new settings, unless the mode is now "none".
void RouterEngine::fallbackConfigChanged(RouterOutput* output)
{
    if (output->m_inFallback)
        deactivateFallback(output);
}
