// The preview: which receiver the preview panels show, and their settings.
#include "RouterEngine.h"
#include "SettingsStore.h"

#include <cmath>

// Works out the wanted receiver from the viewer's state, then changes only what differs, so it can
// be called after any change. Without a panel on screen nothing is wanted, and the preview
// reception stops.
void RouterEngine::refreshViewer()
{
    if (m_closing)
        return;
    QString wantedPreview;
    NdiReceiver* chosen = nullptr;
    if (m_viewerPanels > 0) {
        if (m_viewerKind == QLatin1String("input") && !m_viewerInput.isEmpty()) {
            // Never a second reception of a source the router already has.
            chosen = m_receivers.value(m_viewerInput, nullptr);
            // Once the router has its own receiver for the source, wantedPreview stays empty and
            // the preview's reception is stopped below.
            if (!chosen) {
                wantedPreview = m_viewerInput;
                chosen = &m_previewReceiver;
            }
        } else if (m_viewerKind == QLatin1String("output")) {
            const RouterOutput* output = outputAt(m_viewerOutput);
            // An output that is off or has no source shows nothing; otherwise its route's receiver
            // is shown, even during a fallback.
            if (output && output->enabled() && !output->source().isEmpty())
                chosen = m_receivers.value(output->source(), nullptr);
        }
    }

    if (wantedPreview != m_previewSource) {
        m_previewReceiver.stop();
        m_previewSource = wantedPreview;
        if (!m_previewSource.isEmpty())
            m_previewReceiver.start(m_previewSource, m_viewerFull);
    }
    // Going from one previewed input to another keeps the same receiver object, so this signal
    // stays silent; viewInput has already sent its own.
    if (chosen != m_viewerReceiver) {
        m_viewerReceiver = chosen;
        emit viewerChanged();
    }
}

void RouterEngine::viewInput(const QString& source)
{
    m_viewerKind = QStringLiteral("input");
    m_viewerInput = source;
    m_viewerShown = true; // shown now, but the saved choice decides at the next start
    emit viewerChanged();
    refreshViewer();
}

void RouterEngine::viewOutput(int index)
{
    m_viewerKind = QStringLiteral("output");
    m_viewerOutput = index;
    m_viewerShown = true;
    emit viewerChanged();
    refreshViewer();
}

void RouterEngine::closeViewer()
{
    // An empty kind matches neither branch of refreshViewer, so no receiver is chosen; the last
    // input and output stay stored.
    m_viewerKind.clear();
    emit viewerChanged();
    refreshViewer();
}

void RouterEngine::viewerAppeared()
{
    // Counted, not flagged: when one of two panels goes, the other keeps its picture.
    ++m_viewerPanels;
    refreshViewer();
}

void RouterEngine::viewerDisappeared()
{
    m_viewerPanels = qMax(0, m_viewerPanels - 1);
    refreshViewer();
}

void RouterEngine::setViewerFull(bool full)
{
    if (full == m_viewerFull)
        return;
    m_viewerFull = full;
    SettingsStore::instance().setValue(QStringLiteral("viewer/full"), m_viewerFull);
    // Only the preview's own reception takes the new setting; a shared receiver being viewed is
    // left as it is.
    if (!m_previewSource.isEmpty())
        m_previewReceiver.start(m_previewSource, m_viewerFull);
    emit viewerChanged();
}

void RouterEngine::setViewerShown(bool shown)
{
    if (shown == m_viewerShown)
        return;
    m_viewerShown = shown;
    SettingsStore::instance().setValue(QStringLiteral("viewer/shown"), m_viewerShown);
    emit viewerChanged();
}

void RouterEngine::setViewerDetached(bool detached)
{
    if (detached == m_viewerDetached)
        return;
    // Not saved, unlike the shown state and the width.
    m_viewerDetached = detached;
    emit viewerChanged();
}

void RouterEngine::setViewerWidth(double width)
{
    if (!std::isfinite(width))
        return;
    // Bounded before the comparison: at 760, a request for 900 becomes 760 again and is neither
    // saved nor signalled.
    width = qBound(300.0, width, 760.0);
    if (qFuzzyCompare(width, m_viewerWidth))
        return;
    m_viewerWidth = width;
    SettingsStore::instance().setValue(QStringLiteral("viewer/width"), m_viewerWidth);
    emit viewerChanged();
}
