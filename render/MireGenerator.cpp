/*
 * The setters, start and stop run on the GUI thread, while run loops on a thread of its own,
 * drawing a frame, sending it, then sending the sound of the same length. Start hands the frozen
 * settings over as arguments; pattern, tone and the stop request cross through atomics. The
 * blocking video send sets the pace, so the loop has no timer.
 */
#include "MireGenerator.h"

#include "Formats.h"
#include "MireRenderer.h"
#include "Ndi.h"
#include "Patterns.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcRender, "korvane.render")

MireGenerator::MireGenerator(const QString& name, QObject* parent) : QObject(parent), m_name(name)
{
    ndi::initialize();
    // The error property notifies through runningChanged, so a new sender error has to raise it
    // even when m_running stays the same.
    connect(&m_sender, &NdiSender::errorChanged, this, &MireGenerator::runningChanged);
}

MireGenerator::~MireGenerator()
{
    // Destroying a std::thread that is still joinable would terminate the program.
    stop();
}

void MireGenerator::setName(const QString& name)
{
    if (name == m_name || m_running)
        return;
    m_name = name;
    emit changed();
}

void MireGenerator::setPattern(int pattern)
{
    if (!patterns::validKind(pattern) || pattern == m_pattern.load())
        return;
    m_pattern.store(pattern);
    emit changed();
}

void MireGenerator::setResolution(int resolution)
{
    if (!formats::validResolution(resolution) || resolution == m_resolution || m_running)
        return;
    m_resolution = resolution;
    emit changed();
}

void MireGenerator::setRate(int rate)
{
    if (!formats::validRate(rate) || rate == m_rate || m_running)
        return;
    m_rate = rate;
    emit changed();
}

void MireGenerator::setTone(bool tone)
{
    if (tone == m_tone.load())
        return;
    m_tone.store(tone);
    emit changed();
}

void MireGenerator::setShowLogos(bool show)
{
    if (show == m_showLogos || m_running)
        return;
    m_showLogos = show;
    emit changed();
}

void MireGenerator::start(const QImage& left, const QImage& right)
{
    if (m_running)
        return;
    const formats::Resolution size = formats::kResolutions[m_resolution];
    const formats::Rate rate = formats::kRates[m_rate];
    // Cleared before the thread exists: left set by an earlier stop, it would end the new loop at
    // once.
    m_stopRequested = false;
    m_running = true;
    if (qEnvironmentVariableIsSet("ORN_DEBUG"))
        qCInfo(lcRender).noquote() << "mire démarrée :" << ('"' + m_name + '"') << size.width << 'x' << size.height
                                   << formats::rateText(rate.numerator, rate.denominator) << "i/s";
    emit runningChanged();
    m_sender.open(m_name.toUtf8());
    // std::thread copies its arguments, so run never touches m_name or the caller's images.
    m_thread = std::thread(&MireGenerator::run, this, m_name, size.width, size.height, rate.numerator,
                           rate.denominator, m_showLogos ? left : QImage(), m_showLogos ? right : QImage());
}

void MireGenerator::stop()
{
    // The order matters: flag, join, then close, so that the thread is no longer using the sender
    // when it closes.
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
    m_sender.close();
    if (m_running) {
        m_running = false;
        emit runningChanged();
    }
}

void MireGenerator::run(QString name, int width, int height, int numerator, int denominator, QImage left,
                        QImage right)
{
    ndi::nameThisThread("ndi-mire");
    MireRenderer renderer(width, height, numerator, denominator, name, left, right);
    MireTone tone(numerator, denominator);
    // Two channels one after the other, sized for the longest frame, so the loop never
    // reallocates.
    std::vector<float> samples(size_t(2 * tone.maxFrameSamples()));
    const int fps = renderer.framesPerSecond();

    NDIlib_video_frame_v2_t video = ndi::progressiveVideo(NDIlib_FourCC_video_type_BGRX, width, height, numerator, denominator);

    NDIlib_audio_frame_v3_t audio;
    audio.sample_rate = MireTone::kSampleRate;
    audio.no_channels = 2;
    audio.timecode = NDIlib_send_timecode_synthesize;
    audio.FourCC = NDIlib_FourCC_audio_type_FLTP;
    audio.p_data = reinterpret_cast<uint8_t*>(samples.data());
    audio.p_metadata = nullptr;

    // Frame n carries the time of the first frame sent plus n frame
    // periods, as its burnt-in timecode counts frames: a frame sent late (a
    // busy machine) keeps its place, where the runtime's synthesized
    // timecode would jump to the clock. The sound's timecodes are
    // synthesized to match.
    qint64 start = 0;
    // Timecodes count 100 ns units. At 30000/1001, ticks is 10,010,000,000 and frame 30001 lies
    // 10,010,000,000 + 333,666 units after the start. Splitting n into quotient and remainder
    // keeps the products small and rounds each frame afresh, without accumulating error.
    const qint64 ticks = qint64(10'000'000) * std::max(1, denominator);
    const qint64 rate = std::max(1, numerator);

    quint64 n = 0;
    while (!m_stopRequested.load()) {
        // Nothing is drawn while the runtime refuses the name; the count
        // starts with the first frame that goes out.
        if (!m_sender.waitOpen(std::chrono::milliseconds(100)))
            continue;
        if (n == 0)
            start = QDateTime::currentMSecsSinceEpoch() * 10000;
        // Read once per frame, so picture and sound follow the same pattern.
        const int kind = m_pattern.load();
        const QImage& frame = renderer.render(n, kind, QDateTime::currentDateTime());
        // The send is synchronous and clocked: it paces this loop.
        video.timecode = start + qint64(n) / rate * ticks + qint64(n) % rate * ticks / rate;
        // Points into the renderer's own image, which the next render overwrites; the synchronous
        // send is done with it by then.
        video.p_data = const_cast<uint8_t*>(frame.constBits());
        video.line_stride_in_bytes = int(frame.bytesPerLine());
        m_sender.sendVideo(&video);

        // Called for silent frames too, as it carries the fractional sample over to the next
        // frame.
        const int count = tone.nextFrameSamples();
        const bool audible = kind != int(patterns::Kind::RadioClock) && m_tone.load();
        // The beep falls on the frames where the renderer draws its flash: 0, 30, 60 at 29.97.
        tone.fill(samples.data(), count, n % quint64(fps) == 0, audible);
        audio.no_samples = count;
        // The right channel starts right after count left samples, so the stride follows a count
        // that can vary between frames.
        audio.channel_stride_in_bytes = count * int(sizeof(float));
        m_sender.sendAudio(&audio);
        ++n;
    }
}
