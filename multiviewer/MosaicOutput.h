#pragma once

#include "NdiSender.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QVideoFrame>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AppController;
class NdiReceiver;
namespace mosaic {
struct CanvasView;
class OverlayLayer;
class UyvyPicture;
}

// The multiviewer grid drawn into one picture and published as an NDI
// source. The GUI thread takes a snapshot of the grid once per frame
// period; a sender thread of its own draws every frame from the latest
// snapshot, without the graphics stack, and sends it: a few worker threads
// that start and end with it draw the tiles' pictures of the next frame in
// bands of rows while it sends the one before. The picture is UYVY, drawn
// from the tiles' UYVY as it comes, and sent as it is: the runtime passes
// UYVY on unchanged, where a picture in RGB would be encoded once more and
// its colours moved by a few levels. Everything public runs on the GUI
// thread. While running, name, resolution and rate are frozen. The
// NDI sender is made on the GUI thread at start: while the runtime refuses
// its name, the mosaic runs without drawing or sending, says why in error
// and tries the name again until it is free.
class MosaicOutput : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(int resolution READ resolution WRITE setResolution NOTIFY changed)
    Q_PROPERTY(int rate READ rate WRITE setRate NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    struct Tile
    {
        QString name;
        bool hasSource = false;
        bool connected = false; // the tile is live (Slot::live)
        QVideoFrame frame; // shares the receiver's kept frame, never its pixels
        bool showClock = false;
        int clockPos = 2;
        double clockScale = 0.35;
    };

    struct Snapshot
    {
        int cols = 1;
        int rows = 1;
        std::vector<double> colFr;
        std::vector<double> rowFr;
        std::vector<Tile> tiles;
        bool showLabels = true;
        bool labelBold = true;
        double labelSize = 12;
        QColor labelColor = Qt::white;
    };

    explicit MosaicOutput(AppController* app);
    ~MosaicOutput() override;

    QString name() const { return m_name; }
    int resolution() const { return m_resolution; }
    int rate() const { return m_rate; }
    bool running() const { return m_running; }
    // Why the running mosaic is not on the network; else empty.
    QString error() const { return m_sender.error(); }

    // Ignored while running; resolution and rate outside their tables are
    // refused.
    void setName(const QString& name);
    void setResolution(int resolution);
    void setRate(int rate);

    Q_INVOKABLE void start();
    // Returns once the sender thread has ended; lets go of every frame
    // kept for the mosaic.
    Q_INVOKABLE void stop();
    // Asks the sender thread to end after the frame in progress and returns
    // at once; stop() then waits for it.
    void requestStop() { m_stopRequested = true; }

    // Reads the grid and the tiles of the application (GUI thread).
    void takeSnapshot();

    // Draws one mosaic picture of `snapshot` into `canvas` as the sender
    // thread does, at the local time `now`. Re-entrant.
    static void compose(mosaic::UyvyPicture& canvas, const Snapshot& snapshot, const QDateTime& now);

signals:
    void changed();

private:
    friend class tst_MosaicOutput;

    void run(int width, int height, int numerator, int denominator);

    // Where the tiles of a snapshot go in a w × h picture.
    struct Layout
    {
        std::vector<QRectF> cells;
        std::vector<bool> pictured;  // the tile's frame is drawn
        std::vector<QRect> covered;  // pixels opaque pictures cover, by their left edges
    };
    static Layout layOut(const Snapshot& snapshot, int w, int h);
    // The black and the pictures of the view's rows: calls on rows of their
    // own may run at once, on several threads.
    static void drawPictures(const mosaic::CanvasView& canvas, const Snapshot& snapshot, const Layout& layout);
    // "NO SIGNAL", the clocks and the name bands, painted on `layer`, then
    // laid over the pictures.
    static void drawOverlays(mosaic::UyvyPicture& canvas, mosaic::OverlayLayer& layer, const Snapshot& snapshot,
                             const Layout& layout, const QDateTime& now);

    AppController* m_app;
    QString m_name;
    int m_resolution;
    int m_rate;
    bool m_running = false;
    std::atomic<bool> m_stopRequested{false};
    // Clocked: its sends pace the sender thread.
    NdiSender m_sender{true, true};
    std::thread m_thread;
    QTimer m_timer;
    std::mutex m_snapshotMutex;
    // Replaced whole under the mutex; the sender thread keeps the one it
    // draws from, so a frame may still be drawn from a replaced snapshot.
    std::shared_ptr<const Snapshot> m_snapshot;
    QList<NdiReceiver*> m_heldReceivers;
};

// The geometry of the mosaic picture, shared by the drawing and its tests.
namespace mosaic {

// Pixels between cells: a three-hundredth of the height from 900 lines up,
// else 2.
int gapFor(int height);

// Cell of column `col` and row `row` in a w × h picture, from the column
// and row fractions; an empty rectangle when either is outside its list.
QRectF cellRect(int col, int row, const std::vector<double>& colFr, const std::vector<double>& rowFr, int w, int h);

// The letterboxed rectangle of a picture of `size` centred in `cell`.
QRectF fitRect(const QRectF& cell, const QSizeF& size);

// Size of the name text: the label size, grown with cells taller than 300.
double labelUnit(double labelSize, double cellHeight);
// Height of the name band at the top of a cell; 0 without labels.
double bandHeight(bool showLabels, double labelSize, double cellHeight);

// Where the clock of a tile goes in its cell (positions 0 top-left,
// 1 top-right, 2 centre, 3 bottom-left, 4 bottom-right).
QRectF clockRect(const QRectF& cell, int pos, double scale, double band);

// Box and pixel size of the "NO SIGNAL" text in a cell.
struct NoSignalText
{
    QRectF box;
    int pixelSize;
};
NoSignalText noSignalText(const QRectF& cell, bool clock, int clockPos, double band);

// What QPainter draws over a UYVY picture: a transparent layer of the
// picture's size, laid over it where something was painted. Kept from one
// picture to the next, so that only what was painted is cleared again.
class OverlayLayer
{
public:
    // The layer for the next picture, of `size`, transparent.
    QImage& begin(QSize size);
    // Says that something was painted within `area`.
    void painted(const QRectF& area);
    // Lays what was painted over `canvas`, of the size given to begin.
    void layOver(UyvyPicture& canvas) const;

private:
    QImage m_image; // premultiplied ARGB
    QRegion m_painted;
};

} // namespace mosaic
