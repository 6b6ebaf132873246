#pragma once

#include "NdiReceiver.h"
#include "NdiSender.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// One of the 64 tiles: what it shows, under which name, with which clock,
// its own receiver and the sender that re-sends its source unchanged.
class Slot : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY sourceNameChanged)
    Q_PROPERTY(QString alias READ alias WRITE setAlias NOTIFY aliasChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(NdiReceiver* receiver READ receiver CONSTANT)
    Q_PROPERTY(bool live READ live NOTIFY liveChanged)
    Q_PROPERTY(bool forwardEnabled READ forwardEnabled NOTIFY forwardChanged)
    Q_PROPERTY(QString outputName READ outputName WRITE setOutputName NOTIFY forwardChanged)
    Q_PROPERTY(QString effectiveOutputName READ effectiveOutputName NOTIFY forwardChanged)
    Q_PROPERTY(QString forwardError READ forwardError NOTIFY forwardChanged)
    Q_PROPERTY(bool showClock READ showClock WRITE setShowClock NOTIFY clockChanged)
    Q_PROPERTY(int clockPos READ clockPos WRITE setClockPos NOTIFY clockChanged)
    Q_PROPERTY(double clockScale READ clockScale WRITE setClockScale NOTIFY clockChanged)

public:
    Slot(int index, QObject* parent);
    ~Slot() override;

    int index() const { return m_index; }
    QString sourceName() const { return m_sourceName; }
    QString alias() const { return m_alias; }
    QString displayName() const;
    NdiReceiver* receiver() { return &m_receiver; }
    // The tile shows its source's pictures: its receiver is live (connected
    // and its last picture recent). A connected source that stopped sending
    // (a frozen sender) is shown lost, as the router's supervision sees it.
    bool live() const { return m_receiver.live(); }
    bool forwardEnabled() const { return m_forwardEnabled; }
    QString outputName() const { return m_outputName; }
    QString effectiveOutputName() const;
    // Why the re-send is not on the network although it is on; else empty.
    QString forwardError() const { return m_sender.error(); }
    bool showClock() const { return m_showClock; }
    int clockPos() const { return m_clockPos; }
    double clockScale() const { return m_clockScale; }

    void setSourceName(const QString& name);
    void setAlias(const QString& alias);
    void setForwardEnabled(bool on);
    void setOutputName(const QString& name);
    void setShowClock(bool on);
    void setClockPos(int pos);
    void setClockScale(double scale);

signals:
    void sourceNameChanged();
    void aliasChanged();
    void displayNameChanged();
    void forwardChanged();
    void clockChanged();
    void liveChanged();

private:
    static constexpr int kForwardSinkKey = -1;

    void syncForward();
    QString key(const char* name) const;

    int m_index;
    QString m_sourceName;
    QString m_alias;
    bool m_forwardEnabled = false;
    QString m_outputName;
    bool m_showClock = false;
    int m_clockPos = 2;
    double m_clockScale = 0.35;
    // The GUI thread renames it, the receive thread sends through it.
    // Unclocked, as a router output: the source paces it, so a stall of the
    // receive thread leaves no backlog behind (a clocked send holds every
    // frame for its period and never catches up).
    NdiSender m_sender{false, false};
    NdiReceiver m_receiver{nullptr};
};
