// The picture of NdiVideo: a scene-graph item that draws the video frames a
// receiver hands it, straight from the NDI runtime's memory.
#pragma once

#include <QMatrix4x4>
#include <QQuickItem>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <atomic>
#include <memory>

namespace ndi {

// The matrix that turns normalised (Y, Cb, Cr, 1) samples of 8-bit video
// into RGB, for the frame's colour space and range. An unknown colour space
// is taken as BT.709 above 576 lines and BT.601 below, an unknown range as
// video range.
QMatrix4x4 yuvToRgb(QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range, int height);

// The counters of one surface, shared with its scene-graph node: the node
// may outlive the item on the render thread.
struct SurfaceCounters
{
    std::atomic<quint64> uploads{0};
    std::atomic<quint64> repeats{0}; // uploads of the frame uploaded last (a resize)
    std::atomic<quint64> bytes{0};   // of picture uploaded, every plane, the rows skipped not counted
};

} // namespace ndi

// Shows the last frame given to setVideoFrame, fitted or cropped like
// VideoOutput's fill modes, blank for an empty frame. Packed (UYVY, BGRA,
// BGRX, RGBA, RGBX) and planar (NV12, I420, YV12) frames are uploaded plane
// by plane as they are and converted on the GPU; a frame is uploaded once,
// however many window frames show it. The pictures of one format and size
// in one window share a texture array and are drawn in one batch. GUI
// thread only.
class NdiVideoSurface : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(int fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    // A band along the top of the item, `shadeHeight` high, where the
    // picture is drawn as under a black layer of `shadeOpacity`: the ground
    // of names laid over the picture, drawn in the picture's own pass. As a
    // layer of its own it would stand between those names and the next
    // tile's in the scene graph's order, and no two tiles' names would then
    // be drawn in one batch.
    Q_PROPERTY(qreal shadeHeight READ shadeHeight WRITE setShadeHeight NOTIFY shadeChanged)
    Q_PROPERTY(qreal shadeOpacity READ shadeOpacity WRITE setShadeOpacity NOTIFY shadeChanged)

public:
    // The values of VideoOutput's fill modes.
    enum FillMode { Stretch = 0, PreserveAspectFit = 1, PreserveAspectCrop = 2 };

    explicit NdiVideoSurface(QQuickItem* parent = nullptr);
    ~NdiVideoSurface() override;

    int fillMode() const { return m_fillMode; }
    void setFillMode(int mode);
    qreal shadeHeight() const { return m_shadeHeight; }
    void setShadeHeight(qreal height);
    qreal shadeOpacity() const { return m_shadeOpacity; }
    void setShadeOpacity(qreal opacity);

    void setVideoFrame(const QVideoFrame& frame);
    QVideoFrame videoFrame() const { return m_frame; }

    // Valid frames handed to setVideoFrame, textures uploaded from them, and
    // those of the uploads that were of the frame uploaded just before.
    quint64 framesTaken() const { return m_taken; }
    quint64 uploads() const { return m_counters->uploads.load(); }
    quint64 repeatedUploads() const { return m_counters->repeats.load(); }
    quint64 uploadedBytes() const { return m_counters->bytes.load(); }

    static bool canShow(QVideoFrameFormat::PixelFormat format);

signals:
    void fillModeChanged();
    void shadeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    QVideoFrame m_frame;
    bool m_frameChanged = false;
    int m_fillMode = PreserveAspectFit;
    qreal m_shadeHeight = 0;
    qreal m_shadeOpacity = 0;
    quint64 m_taken = 0;
    std::shared_ptr<ndi::SurfaceCounters> m_counters = std::make_shared<ndi::SurfaceCounters>();
};
