// The pictures and the tone of a test-pattern generator, without the NDI
// sender: the generator's thread drives them, the tests and the benchmark
// use them directly.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <vector>

class QDateTime;
class QPainter;

// Draws frame after frame into one picture that it keeps. The background of
// a kind is drawn once, with the captions that do not change (name, format)
// and the logos; each frame then restores only what the previous frame drew
// over it (bar, flash, timecode) and draws those again. Not thread-safe: one
// renderer per thread.
class MireRenderer
{
public:
    MireRenderer(int width, int height, int numerator, int denominator, const QString& name,
                 const QImage& leftLogo, const QImage& rightLogo);

    // Frame n of the run, pattern `kind`; the clock pattern shows `now`. The
    // picture (32-bit RGB, BGRX in memory) stays valid until the next call.
    const QImage& render(quint64 n, int kind, const QDateTime& now);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int framesPerSecond() const { return m_fps; }

    // Whole frames per second of a rate: rounded, at least 1.
    static int framesPerSecond(int numerator, int denominator);
    // "HH:MM:SS:FF" after n frames at fps frames per timecode second.
    static QString timecode(quint64 n, int fps);
    // "1920×1080 · 29.97 i/s"
    static QString formatLine(int width, int height, int numerator, int denominator);

    // Geometry shared with the tests.
    static QPointF namePoint(int width, int height) { return {width / 2.0, 0.3 * height}; }
    static QPointF timecodePoint(int width, int height) { return {width / 2.0, 0.42 * height}; }
    static QPointF formatPoint(int width, int height) { return {width / 2.0, 0.56 * height}; }
    static QRectF clockRect(int width, int height) { return {0.02 * width, 0.15 * height, 0.96 * width, 0.7 * height}; }
    // The widest the name's text may be: its box (padded by 0.3 of the
    // caption size on each side) keeps 4 % of the picture's width clear on
    // either edge.
    static int nameWidth(int width, int captionSize) { return std::max(0, int(0.92 * width - 0.6 * captionSize)); }

private:
    void buildBackground(int kind);
    // The name on one line, elided at its end to fit nameWidth.
    QString captionName(const QFont& painterFont) const;
    void restore(const QRect& rect);
    QRect drawTimecode(QPainter& painter, const QString& text);
    struct Glyph
    {
        QImage image; // the ink only, premultiplied
        QPoint at;    // where it goes in the frame
        bool drawn = false;
    };
    const Glyph& glyph(int slot, int index);

    const int m_width;
    const int m_height;
    const int m_fps;
    const int m_captionSize;
    const QString m_name;
    const QString m_format;
    const QImage m_leftLogo;
    const QImage m_rightLogo;

    QImage m_background;
    QImage m_frame;
    int m_kind = -1;         // kind drawn in m_background
    bool m_frameValid = false; // m_frame is m_background plus the rects below
    std::vector<QRect> m_dirty;
    qint64 m_clockSecond = -1;

    // Timecode glyphs above the painter's glyph-cache size are drawn as
    // outlines, which costs milliseconds a frame; with a fixed-pitch font each
    // character slot has a fixed position, so each character is drawn once
    // per slot and composed from then on.
    QFont m_timecodeFont;
    bool m_fixedPitch = false;
    double m_advance = 0;
    double m_textWidth = 0;
    double m_penX = -1;     // pen of the first character, as the glyphs were drawn
    double m_baseline = -1;
    double m_ascent = 0;
    double m_descent = 0;
    static constexpr int kSlots = 11;
    std::array<std::array<Glyph, 11>, kSlots> m_glyphs; // by slot, then "0".."9", ":"
};

// The 48 kHz stereo tone that goes with the frames: a 1 kHz sine at 0.1 full
// scale, a 2 kHz beep at 0.316 on the first frame of every second, with a
// phase that runs on across frames and pitch changes.
class MireTone
{
public:
    static constexpr int kSampleRate = 48000;

    MireTone(int numerator, int denominator);

    // Samples in the next frame, so that 48 kHz is kept exactly on average
    // (1601 or 1602 at 29.97 i/s).
    int nextFrameSamples();
    int maxFrameSamples() const;

    // Writes `samples` samples to both channels of the planar buffer
    // (channel 0, then channel 1 right after it). Silence leaves the phase.
    void fill(float* planar, int samples, bool beep, bool audible);

    double phase() const { return m_phase; }

private:
    const qint64 m_numerator;
    const qint64 m_perFrame; // 48000 × denominator
    qint64 m_remainder = 0;
    double m_phase = 0.0;
};
