#pragma once

#include "Formats.h"
#include "NdiSender.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <thread>

// Publishes one NDI source with a test pattern, a moving bar, a flash, the
// captions, optional logos and a tone, or the radio clock. Everything public
// runs on the GUI thread; the sender thread reads only the atomics and works
// on its own copies of the rest. While running, name, resolution, rate and
// showLogos are frozen; pattern and tone apply from the next frame. The NDI
// sender is made on the GUI thread at start: while the runtime refuses its
// name, the generator runs without sending, says why in error and tries the
// name again until it is free.
class MireGenerator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(int pattern READ pattern WRITE setPattern NOTIFY changed)
    Q_PROPERTY(int resolution READ resolution WRITE setResolution NOTIFY changed)
    Q_PROPERTY(int rate READ rate WRITE setRate NOTIFY changed)
    Q_PROPERTY(bool tone READ tone WRITE setTone NOTIFY changed)
    Q_PROPERTY(bool showLogos READ showLogos WRITE setShowLogos NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString error READ error NOTIFY runningChanged)

public:
    explicit MireGenerator(const QString& name, QObject* parent = nullptr);
    ~MireGenerator() override;

    QString name() const { return m_name; }
    int pattern() const { return m_pattern.load(); }
    int resolution() const { return m_resolution; }
    int rate() const { return m_rate; }
    bool tone() const { return m_tone.load(); }
    bool showLogos() const { return m_showLogos; }
    bool running() const { return m_running; }
    // Why a running generator is not on the network; else empty.
    QString error() const { return m_sender.error(); }

    // Values outside the pattern, resolution and rate tables are refused.
    void setName(const QString& name);
    void setPattern(int pattern);
    void setResolution(int resolution);
    void setRate(int rate);
    void setTone(bool tone);
    void setShowLogos(bool show);

    // Starts sending with the company (left) and client (right) logos; a
    // null image is no logo. Nothing when already running.
    void start(const QImage& left, const QImage& right);
    // Returns once the sender thread has ended and the NDI sender is closed.
    Q_INVOKABLE void stop();
    // Asks the sender thread to end after the frame in progress and returns
    // at once; stop() then waits for it.
    void requestStop() { m_stopRequested = true; }

signals:
    void changed();
    void runningChanged();

private:
    void run(QString name, int width, int height, int numerator, int denominator, QImage left, QImage right);

    QString m_name;
    std::atomic<int> m_pattern{0};
    int m_resolution = formats::kDefaultResolution;
    int m_rate = formats::kDefaultRate;
    std::atomic<bool> m_tone{true};
    bool m_showLogos = true;
    bool m_running = false;
    std::atomic<bool> m_stopRequested{false};
    // Video clocked: its sends pace the sender thread.
    NdiSender m_sender{true, false};
    std::thread m_thread;
};
