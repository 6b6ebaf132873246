/*
 * Keeps one output's settings, lets either its route or its fallback stream through to its sender,
 * and generates a fallback picture with silence on a thread of its own. A setter stores the new
 * value, saves it, signals and then hands the output to the engine, which calls back to open the
 * sender or start and end the fallback. Both streams end in the same sender, and m_fallbackActive
 * decides which of them passes. The generator runs while that flag is set and m_generation still
 * holds the number it was started with, so raising the number ends it.
 */
#include "RouterOutput.h"

#include "FallbackPicture.h"
#include "RouterEngine.h"
#include "SettingsStore.h"

#include <chrono>
#include <vector>

namespace {

// Index 0 gives "ORN Out 1": indexes count from 0, the names shown from 1.
QString defaultName(int index)
{
    return QStringLiteral("ORN Out %1").arg(index + 1);
}

// Index 2 with key "name" gives "router/2/name", so settings follow an output's position and
// survive a change of its name.
QString settingKey(int index, const char* key)
{
    return QStringLiteral("router/%1/%2").arg(index).arg(QLatin1String(key));
}

constexpr int kFallbackSampleRate = 48000;
constexpr int kFallbackChannels = 2;
// 48000 samples a second / 25 frames = 1920 samples for each picture.
constexpr int kFallbackSamples = 1920; // one 25/1 frame: 40 ms
constexpr auto kFallbackPeriod = std::chrono::milliseconds(40);

} // namespace

// Fills the members directly instead of through the setters, so loading neither writes the
// settings back nor calls the engine.
RouterOutput::RouterOutput(int index, RouterEngine* engine)
    : QObject(engine), m_index(index), m_engine(engine)
{
    ndi::initialize();
    const SettingsStore& settings = SettingsStore::instance();
    m_name = settings.value(settingKey(index, "name"), defaultName(index)).toString();
    m_source = settings.value(settingKey(index, "source"), QString()).toString();
    m_enabled = settings.value(settingKey(index, "on"), false).toBool();
    m_fallbackMode = settings.value(settingKey(index, "fbMode"), QStringLiteral("black")).toString();
    m_fallbackSource = settings.value(settingKey(index, "fbSource"), QString()).toString();
    connect(&m_sender, &NdiSender::errorChanged, this, &RouterOutput::stateChanged);
}

RouterOutput::~RouterOutput()
{
    // The generator uses members of this object, and destroying a joinable std::thread terminates
    // the program, so it is joined here, before any member goes.
    m_fallbackActive = false;
    stopGenerator();
}

void RouterOutput::persist(const char* key, const QVariant& value) const
{
    SettingsStore::instance().setValue(settingKey(m_index, key), value);
}

void RouterOutput::setName(const QString& name)
{
    // Trimmed before the comparison: adding only spaces around the current name changes nothing,
    // and a blank name becomes the default one.
    QString value = name.trimmed();
    if (value.isEmpty())
        value = defaultName(m_index);
    if (value == m_name)
        return;
    m_name = value;
    persist("name", m_name);
    emit changed();
    m_engine->apply(this);
}

void RouterOutput::setSource(const QString& source)
{
    if (source == m_source)
        return;
    m_source = source;
    persist("source", m_source);
    emit changed();
    m_engine->apply(this, true);
}

void RouterOutput::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    persist("on", m_enabled);
    emit changed();
    m_engine->apply(this);
}

void RouterOutput::setFallbackMode(const QString& mode)
{
    if (mode == m_fallbackMode)
        return;
    m_fallbackMode = mode;
    persist("fbMode", m_fallbackMode);
    emit changed();
    m_engine->fallbackConfigChanged(this);
}

void RouterOutput::setFallbackSource(const QString& source)
{
    if (source == m_fallbackSource)
        return;
    m_fallbackSource = source;
    persist("fbSource", m_fallbackSource);
    emit changed();
    m_engine->fallbackConfigChanged(this);
}

void RouterOutput::syncSender()
{
    if (m_enabled)
        m_sender.open(m_name.toUtf8());
    else
        m_sender.close();
}

void RouterOutput::destroySender()
{
    m_sender.close();
}

// A frame passes only if its stream matches the flag: with the fallback active, route frames
// (false) are dropped and fallback frames (true) are sent. The flag is atomic because receive
// threads read it while the GUI thread changes it.
void RouterOutput::send(const NDIlib_video_frame_v2_t* frame, bool fallback)
{
    if (m_fallbackActive == fallback)
        m_sender.sendVideo(frame);
}

void RouterOutput::send(const NDIlib_audio_frame_v3_t* frame, bool fallback)
{
    if (m_fallbackActive == fallback)
        m_sender.sendAudio(frame);
}

void RouterOutput::sendVideo(const NDIlib_video_frame_v2_t* frame)
{
    send(frame, false);
}

void RouterOutput::sendAudio(const NDIlib_audio_frame_v3_t* frame)
{
    send(frame, false);
}

void RouterOutput::sendFallbackVideo(const NDIlib_video_frame_v2_t* frame)
{
    send(frame, true);
}

void RouterOutput::sendFallbackAudio(const NDIlib_audio_frame_v3_t* frame)
{
    send(frame, true);
}

void RouterOutput::wakeGenerator()
{
    // Raised before the notification, so that the woken generator finds its number outdated and
    // leaves its wait.
    ++m_generation;
    {
        // Taken so the generator cannot miss the wake-up between its test
        // and its wait; released before the join.
        std::lock_guard lock(m_wakeMutex);
    }
    m_wake.notify_all();
}

void RouterOutput::requestGeneratorStop()
{
    // Leaves the thread joinable, so a later stopGenerator still joins it.
    if (m_generatorThread.joinable())
        wakeGenerator();
}

void RouterOutput::stopGenerator()
{
    wakeGenerator();
    if (m_generatorThread.joinable())
        m_generatorThread.join();
}

void RouterOutput::startGenerator(bool bars, const QString& slate)
{
    // Assigning to a joinable std::thread terminates the program, so a previous run is joined
    // first. If the number was 4, stopping makes it 5 and the new run gets 6.
    if (m_generatorThread.joinable())
        stopGenerator();
    const int run = ++m_generation;
    m_generatorThread = std::thread([this, run, bars, slate] { runGenerator(run, bars, slate); });
}

void RouterOutput::endFallback()
{
    // Cleared before the join: the generator tests this flag before each send, and route frames
    // may pass from here on.
    m_fallbackActive = false;
    stopGenerator();
}

// The slate is taken by value, since the thread outlives the call that started it. The picture and
// the silence are locals that the frames point into, so they must live until the loop ends.
void RouterOutput::runGenerator(int run, bool bars, QString slate)
{
    ndi::nameThisThread("ndi-fallback");
    const auto running = [&] { return m_fallbackActive && m_generation == run; };

    const QImage picture = routing::fallbackPicture(bars, slate);
    NDIlib_video_frame_v2_t video;
    video.xres = picture.width();
    video.yres = picture.height();
    video.FourCC = NDIlib_FourCC_video_type_BGRX;
    video.frame_rate_N = 25;
    video.frame_rate_D = 1;
    video.picture_aspect_ratio = 16.0f / 9.0f;
    video.frame_format_type = NDIlib_frame_format_type_progressive;
    video.timecode = NDIlib_send_timecode_synthesize;
    // Read-only: the SDK takes a non-const pointer but never writes to it.
    video.p_data = const_cast<uint8_t*>(picture.constBits());
    video.line_stride_in_bytes = int(picture.bytesPerLine());
    video.p_metadata = nullptr;
    video.timestamp = 0;

    // Planar float: 1920 samples x 2 channels = 3840 values, each channel 1920 x 4 = 7680 bytes
    // after the one before.
    std::vector<float> silence(size_t(kFallbackSamples) * kFallbackChannels, 0.0f);
    NDIlib_audio_frame_v3_t audio;
    audio.sample_rate = kFallbackSampleRate;
    audio.no_channels = kFallbackChannels;
    audio.no_samples = kFallbackSamples;
    audio.timecode = NDIlib_send_timecode_synthesize;
    audio.FourCC = NDIlib_FourCC_audio_type_FLTP;
    audio.p_data = reinterpret_cast<uint8_t*>(silence.data());
    audio.channel_stride_in_bytes = kFallbackSamples * int(sizeof(float));
    audio.p_metadata = nullptr;
    audio.timestamp = 0;

    // Paced on absolute deadlines, so the sends themselves do not slow the
    // advertised 25 frames per second down.
    auto deadline = std::chrono::steady_clock::now();
    while (running()) {
        // A null picture has no data; the silence is then sent alone. The flag is tested again
        // before each send, as the fallback may end between the two.
        if (video.p_data && m_fallbackActive)
            m_sender.sendVideo(&video);
        if (m_fallbackActive)
            m_sender.sendAudio(&audio);
        deadline += kFallbackPeriod;
        const auto now = std::chrono::steady_clock::now();
        // With a deadline of 40 ms, waking at 70 keeps it and the next one is 80, which catches
        // up; at 100 it is more than one period late and restarts from 100.
        if (deadline < now - kFallbackPeriod)
            deadline = now; // far behind (a stalled machine): no burst to catch up
        std::unique_lock lock(m_wakeMutex);
        // The predicate makes a spurious wake-up go back to waiting, so only the deadline or the
        // end of the run leaves the pause.
        m_wake.wait_until(lock, deadline, [&] { return !running(); });
    }
}
