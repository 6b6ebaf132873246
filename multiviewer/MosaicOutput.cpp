#include "MosaicOutput.h"

#include "AppController.h"
#include "Formats.h"
#include "Ndi.h"
#include "NdiReceiver.h"
#include "SettingsStore.h"
#include "Slot.h"
#include "VideoScaler.h"
#include "WorkerPool.h"

#include <algorithm>

namespace {

// Threads that draw the mosaic's pictures: a full 8 × 8 grid drawn in a
// fraction of a frame period, with cores left for the receivers.
int drawingWorkers()
{
    return std::clamp(int(std::thread::hardware_concurrency()) / 4, 2, 4);
}

} // namespace

MosaicOutput::MosaicOutput(AppController* app)
    : QObject(app), m_app(app), m_resolution(formats::kDefaultResolution), m_rate(formats::kDefaultRate),
      m_snapshot(std::make_shared<const Snapshot>())
{
    ndi::initialize();
    m_name = SettingsStore::instance().value(QStringLiteral("mosaic/name"), QStringLiteral("Korvane Multiviewer")).toString();
    connect(&m_timer, &QTimer::timeout, this, &MosaicOutput::takeSnapshot);
    connect(&m_sender, &NdiSender::errorChanged, this, &MosaicOutput::changed);
}

MosaicOutput::~MosaicOutput()
{
    stop();
}

void MosaicOutput::setName(const QString& name)
{
    if (m_running || name == m_name)
        return;
    m_name = name;
    SettingsStore::instance().setValue(QStringLiteral("mosaic/name"), name);
    emit changed();
}

void MosaicOutput::setResolution(int resolution)
{
    if (m_running || resolution == m_resolution || !formats::validResolution(resolution))
        return;
    m_resolution = resolution;
    emit changed();
}

void MosaicOutput::setRate(int rate)
{
    if (m_running || rate == m_rate || !formats::validRate(rate))
        return;
    m_rate = rate;
    emit changed();
}

void MosaicOutput::start()
{
    if (m_running)
        return;
    const formats::Resolution size = formats::kResolutions[size_t(m_resolution)];
    const formats::Rate rate = formats::kRates[size_t(m_rate)];
    m_stopRequested = false;
    m_running = true;
    takeSnapshot();
    m_timer.start(int(rate.denominator * 1000.0 / rate.numerator));
    m_sender.open(m_name.toUtf8());
    m_thread = std::thread(&MosaicOutput::run, this, size.width, size.height, rate.numerator, rate.denominator);
    emit changed();
}

void MosaicOutput::stop()
{
    m_timer.stop();
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
    m_sender.close();
    for (NdiReceiver* rx : std::as_const(m_heldReceivers))
        rx->releaseLatest();
    m_heldReceivers.clear();
    // The last snapshot's frames hold runtime frames and, through them,
    // their receiver instances, which stay connected to their sources
    // while they live: nothing of them is kept past a stop.
    std::shared_ptr<const Snapshot> old;
    {
        std::lock_guard lock(m_snapshotMutex);
        old = std::exchange(m_snapshot, std::make_shared<const Snapshot>());
    }
    old.reset();
    if (m_running) {
        m_running = false;
        emit changed();
    }
}

void MosaicOutput::takeSnapshot()
{
    auto next = std::make_shared<Snapshot>();
    std::vector<int> indices;
    const int focused = m_app->focused();
    if (focused < 0) {
        next->cols = m_app->cols();
        next->rows = m_app->rows();
        for (const QVariant& f : AppController::fractions(m_app->colFr(), next->cols))
            next->colFr.push_back(f.toDouble());
        for (const QVariant& f : AppController::fractions(m_app->rowFr(), next->rows))
            next->rowFr.push_back(f.toDouble());
        for (int i = 0; i < next->cols * next->rows; ++i)
            indices.push_back(i);
    } else {
        next->cols = next->rows = 1;
        next->colFr = next->rowFr = {1.0};
        indices.push_back(focused);
    }
    next->showLabels = m_app->showLabels();
    next->labelBold = m_app->labelBold();
    next->labelSize = m_app->labelSize();
    next->labelColor = m_app->labelColor();

    QList<NdiReceiver*> receivers;
    next->tiles.reserve(indices.size());
    for (int index : indices) {
        Slot* slot = m_app->slotAt(index);
        if (!slot)
            continue;
        NdiReceiver* rx = slot->receiver();
        receivers.append(rx);
        Tile tile;
        tile.name = slot->displayName();
        tile.hasSource = !slot->sourceName().isEmpty();
        tile.connected = slot->live(); // a frozen source is lost here as in its tile
        tile.frame = rx->latestFrame();
        tile.showClock = slot->showClock();
        tile.clockPos = slot->clockPos();
        tile.clockScale = slot->clockScale();
        next->tiles.push_back(std::move(tile));
    }

    // Retain before releasing, so a receiver that stays in the grid never
    // drops its kept frame.
    for (NdiReceiver* rx : std::as_const(receivers)) {
        if (!m_heldReceivers.contains(rx)) {
            rx->retainLatest();
            m_heldReceivers.append(rx);
        }
    }
    for (qsizetype i = m_heldReceivers.size() - 1; i >= 0; --i) {
        if (!receivers.contains(m_heldReceivers.at(i))) {
            m_heldReceivers.at(i)->releaseLatest();
            m_heldReceivers.removeAt(i);
        }
    }

    std::shared_ptr<const Snapshot> old;
    {
        std::lock_guard lock(m_snapshotMutex);
        old = std::exchange(m_snapshot, std::move(next));
    }
}

void MosaicOutput::run(int width, int height, int numerator, int denominator)
{
    ndi::nameThisThread("ndi-mosaic");
    // Nothing is drawn while the runtime refuses the name.
    while (!m_stopRequested.load() && !m_sender.waitOpen(std::chrono::milliseconds(100))) {
    }
    if (m_stopRequested.load())
        return;

    // Two pictures: while this thread sends one, the workers draw the
    // pictures of the other in bands of rows; this thread then lays the
    // overlays over them.
    mosaic::UyvyPicture canvases[2] = {mosaic::UyvyPicture(width, height), mosaic::UyvyPicture(width, height)};
    const mosaic::CanvasView views[2] = {mosaic::CanvasView(canvases[0]), mosaic::CanvasView(canvases[1])};
    mosaic::OverlayLayer overlays;
    // Left alone by this thread while the workers draw from them.
    std::shared_ptr<const Snapshot> snapshot;
    Layout layout;
    // Declared after what its jobs use: its threads end first.
    WorkerPool pool(drawingWorkers(), "ndi-mosaic-draw");
    const int bands = std::min(height, 3 * pool.workers());
    const auto startDrawing = [&](int index) {
        {
            std::lock_guard lock(m_snapshotMutex);
            snapshot = m_snapshot;
        }
        layout = layOut(*snapshot, width, height);
        pool.post(bands, [&, view = views[index]](int band) {
            drawPictures(view.rows(band * height / bands, (band + 1) * height / bands), *snapshot, layout);
        });
    };
    const auto finishDrawing = [&](int index) {
        pool.wait();
        drawOverlays(canvases[index], overlays, *snapshot, layout, QDateTime::currentDateTime());
        snapshot.reset();
    };

    NDIlib_video_frame_v2_t video =
        ndi::progressiveVideo(NDIlib_FourCC_video_type_UYVY, width, height, numerator, denominator);
    video.line_stride_in_bytes = int(views[0].bytesPerLine);
    int shown = 0;
    startDrawing(shown);
    finishDrawing(shown);
    while (!m_stopRequested.load()) {
        const int next = 1 - shown;
        startDrawing(next);
        // Synchronous and clocked: it paces this loop at the frame rate,
        // and the runtime is done with the picture once it returns.
        video.p_data = views[shown].bits;
        m_sender.sendVideo(&video);
        finishDrawing(next);
        shown = next;
    }
}
