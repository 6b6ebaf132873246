#pragma once

#include "NdiReceiver.h"
#include "RouterOutput.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

// The NDI routing matrix: 16 outputs, of which the first outputCount are in
// use, each fed by a receiver shared by every output that routes the same
// source (or falls back to it). A 500 ms supervision, and any input turning
// live or lost, switch an output to its fallback after 2 s without a live
// input, and back when it returns.
//
// Lives on the GUI thread and takes no lock: receive threads only call the
// outputs' send paths, which guard their senders themselves. The outputs
// outlive every receive thread (see the destructor).
class RouterEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> outputs READ outputs NOTIFY outputsChanged)
    Q_PROPERTY(int outputCount READ outputCount WRITE setOutputCount NOTIFY outputsChanged)
    Q_PROPERTY(QStringList inputs READ inputs NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList scenes READ scenes NOTIFY scenesChanged)
    Q_PROPERTY(int receiversVersion READ receiversVersion NOTIFY receiversChanged)
    Q_PROPERTY(QString viewerKind READ viewerKind NOTIFY viewerChanged)
    Q_PROPERTY(QString viewerInput READ viewerInput NOTIFY viewerChanged)
    Q_PROPERTY(int viewerOutput READ viewerOutput NOTIFY viewerChanged)
    Q_PROPERTY(NdiReceiver* viewerReceiver READ viewerReceiver NOTIFY viewerChanged)
    Q_PROPERTY(bool viewerFull READ viewerFull WRITE setViewerFull NOTIFY viewerChanged)
    Q_PROPERTY(bool viewerShown READ viewerShown WRITE setViewerShown NOTIFY viewerChanged)
    Q_PROPERTY(bool viewerDetached READ viewerDetached WRITE setViewerDetached NOTIFY viewerChanged)
    Q_PROPERTY(double viewerWidth READ viewerWidth WRITE setViewerWidth NOTIFY viewerChanged)

public:
    static constexpr int kOutputs = 16;
    static constexpr int kFallbackKey = 1000; // raw-sink key offset of a fallback source

    explicit RouterEngine(QObject* parent = nullptr);
    ~RouterEngine() override;

    QList<QObject*> outputs() const;
    int outputCount() const { return m_outputCount; }
    void setOutputCount(int count);
    QStringList inputs() const { return m_inputs; }
    QVariantList scenes() const;
    int receiversVersion() const { return m_receiversVersion; }

    Q_INVOKABLE RouterOutput* outputAt(int index) const;
    Q_INVOKABLE NdiReceiver* receiverFor(const QString& source) const;
    Q_INVOKABLE void route(int out, const QString& source);
    Q_INVOKABLE void routeAndEnable(int out, const QString& source);
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void disableAll();
    Q_INVOKABLE void saveScene(const QString& name);
    Q_INVOKABLE void recallScene(int index);
    Q_INVOKABLE void updateScene(int index);
    Q_INVOKABLE void renameScene(int index, const QString& name);
    Q_INVOKABLE void deleteScene(int index);
    Q_INVOKABLE void viewInput(const QString& source);
    Q_INVOKABLE void viewOutput(int index);
    Q_INVOKABLE void closeViewer();
    Q_INVOKABLE void viewerAppeared();
    Q_INVOKABLE void viewerDisappeared();
    // "MACHINE (name)" split into its two parts; names of another form give
    // themselves as the source part and no machine.
    Q_INVOKABLE static QString sourcePart(const QString& full);
    Q_INVOKABLE static QString machinePart(const QString& full);

    // The finder's source list, handed over on the GUI thread.
    void setDiscovered(const QStringList& sources);

    QString viewerKind() const { return m_viewerKind; }
    QString viewerInput() const { return m_viewerInput; }
    int viewerOutput() const { return m_viewerOutput; }
    NdiReceiver* viewerReceiver() const { return m_viewerReceiver; }
    bool viewerFull() const { return m_viewerFull; }
    bool viewerShown() const { return m_viewerShown; }
    bool viewerDetached() const { return m_viewerDetached; }
    double viewerWidth() const { return m_viewerWidth; }
    void setViewerFull(bool full);
    void setViewerShown(bool shown);
    void setViewerDetached(bool detached);
    void setViewerWidth(double width);

    // Called by the outputs' setters; sourceChanged when it is the source
    // that changed, which the input list follows even for an output off.
    void apply(RouterOutput* output, bool sourceChanged = false);
    void fallbackConfigChanged(RouterOutput* output);

    // The routing of the outputs in use, as scene output entries.
    QVariantList currentState() const;

    // For shut-down: asks every thread of the router (shared receivers,
    // preview, fallback generators) to end, without waiting; the router
    // then does nothing more, and its destructor joins them.
    void requestStop();

signals:
    void outputsChanged();
    void inputsChanged();
    void scenesChanged();
    void receiversChanged();
    void viewerChanged();

private:
    void detach(RouterOutput* output);
    NdiReceiver* acquire(const QString& source);
    void releaseIfUnused(const QString& source);
    void refresh();
    void setLive(RouterOutput* output, bool live);
    void activateFallback(RouterOutput* output);
    void deactivateFallback(RouterOutput* output);
    void recomputeInputs();
    void loadScenes();
    bool sceneActive(const QVariantMap& scene) const;
    void persistScenes() const;
    void refreshViewer();

    QList<RouterOutput*> m_allOutputs;
    int m_outputCount = 8;
    QMap<QString, NdiReceiver*> m_receivers;
    QHash<RouterOutput*, QString> m_attached;
    QHash<RouterOutput*, QString> m_fallbackAttached;
    QHash<RouterOutput*, QElapsedTimer> m_lostSince;
    QStringList m_discovered;
    QStringList m_inputs;
    QList<QVariantMap> m_storedScenes;
    int m_receiversVersion = 0;
    QTimer m_timer;
    QString m_viewerKind;
    QString m_viewerInput;
    QString m_previewSource;
    int m_viewerOutput = -1;
    NdiReceiver m_previewReceiver;
    NdiReceiver* m_viewerReceiver = nullptr;
    bool m_viewerFull = false;
    bool m_viewerShown = true;
    bool m_viewerDetached = false;
    double m_viewerWidth = 420.0;
    int m_viewerPanels = 0;
    bool m_closing = false; // the destructor runs: the preview starts nothing more
};
