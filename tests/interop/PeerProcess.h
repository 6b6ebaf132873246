// Runs the bare NDI peer program (ndi_peer.cpp) from a Qt test and reads
// its report lines as they come, each with the moment it was read.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>

// Peer output flows one way: QProcess signals readable bytes, readLines() cuts them into words and
// appends each line to m_lines, and the wait and query methods search that list. Lines are never
// removed, so an index from waitFor(), or a size noted earlier, stays a valid starting point for
// later searches. Reading happens while an event loop runs or inside finished(). Destroying the
// object kills a peer that is still running.
struct PeerLine
{
    QStringList words;
    std::chrono::steady_clock::time_point at;
};

class PeerProcess
{
public:
    explicit PeerProcess(const QStringList& args)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
        // A peer goes with the test or benchmark that started it, also when
        // that one crashes or is killed: left running, it would keep sending
        // beside the next ones.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QString::fromLocal8Bit(qgetenv("KORVANE_NDI_PEER")), args);
    }
    ~PeerProcess() { kill(); }

    bool started() { return m_process.waitForStarted(5000); }

    // Waits (running the event loop) for a line that `match` accepts, at or
    // after line `from`; returns its index.
    std::optional<size_t> waitFor(const std::function<bool(const PeerLine&)>& match, int timeoutMs,
                                  size_t from = 0)
    {
        QElapsedTimer timer;
        timer.start();
        QSignalSpy output(&m_process, &QProcess::readyReadStandardOutput);
        for (;;) {
            for (size_t i = from; i < m_lines.size(); ++i)
                if (match(m_lines[i]))
                    return i;
            // Checked after the scan, so a timeout of 0 still searches the lines already read.
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0 || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            output.wait(int(left));
        }
    }
    std::optional<size_t> waitForWord(const QString& first, int timeoutMs, size_t from = 0)
    {
        return waitFor([&](const PeerLine& l) { return !l.words.isEmpty() && l.words[0] == first; }, timeoutMs,
                       from);
    }
    // Waits for the peer to end by itself.
    bool finished(int timeoutMs)
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
            return false;
        // Collects complete lines still buffered at exit, without needing another event loop pass.
        readLines();
        return true;
    }

    const std::vector<PeerLine>& lines() const { return m_lines; }
    std::vector<PeerLine> linesOf(const QString& first, size_t from = 0) const
    {
        std::vector<PeerLine> out;
        for (size_t i = from; i < m_lines.size(); ++i)
            if (!m_lines[i].words.isEmpty() && m_lines[i].words[0] == first)
                out.push_back(m_lines[i]);
        return out;
    }

    void signal(int sig) { ::kill(pid_t(m_process.processId()), sig); }
    qint64 processId() const { return m_process.processId(); }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        signal(SIGCONT);
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    void readLines()
    {
        while (m_process.canReadLine()) {
            // Names with spaces are split too: "connected HOST (Interop Cam)" gives four words.
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            m_lines.push_back({line.split(QLatin1Char(' ')), std::chrono::steady_clock::now()});
        }
    }

    QProcess m_process;
    std::vector<PeerLine> m_lines;
};
