#include "NdiVideoSurface.h"

#include "DisplayBatch.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QSGTexture>

#include <QtGui/private/qrhi_p.h>

#include <cstring>

namespace ndi {

QMatrix4x4 yuvToRgb(QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range, int height)
{
    double kr = 0.2126, kb = 0.0722; // BT.709
    if (space == QVideoFrameFormat::ColorSpace_BT601
        || (space == QVideoFrameFormat::ColorSpace_Undefined && height <= 576)) {
        kr = 0.299;
        kb = 0.114;
    } else if (space == QVideoFrameFormat::ColorSpace_BT2020) {
        kr = 0.2627;
        kb = 0.0593;
    }
    const double kg = 1.0 - kr - kb;
    // Samples arrive as code / 255; Y' and Cb, Cr are rebuilt from the codes.
    const bool full = range == QVideoFrameFormat::ColorRange_Full;
    const double ys = full ? 1.0 : 255.0 / 219.0, yo = full ? 0.0 : -16.0 / 219.0;
    const double cs = full ? 1.0 : 255.0 / 224.0, co = full ? -128.0 / 255.0 : -128.0 / 224.0;
    const double rv = 2.0 * (1.0 - kr), bu = 2.0 * (1.0 - kb);
    const double gu = -2.0 * kb * (1.0 - kb) / kg, gv = -2.0 * kr * (1.0 - kr) / kg;
    // R = Y' + rv Cr, G = Y' + gu Cb + gv Cr, B = Y' + bu Cb, with
    // Y' = ys Y + yo and Cb = cs U + co, Cr = cs V + co.
    return QMatrix4x4(float(ys), 0.0f, float(rv * cs), float(yo + rv * co),
                      float(ys), float(gu * cs), float(gv * cs), float(yo + (gu + gv) * co),
                      float(ys), float(bu * cs), 0.0f, float(yo + bu * co),
                      0.0f, 0.0f, 0.0f, 1.0f);
}

} // namespace ndi

namespace {

enum Mode { Uyvy = 0, Bgra = 1, Bgrx = 2 };

Mode modeOf(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_UYVY:
        return Uyvy;
    case QVideoFrameFormat::Format_BGRA8888:
        return Bgra;
    default:
        return Bgrx;
    }
}

// One RGBA8 texture holding the packed picture as it is in memory: a UYVY
// pixel pair or a BGRA pixel per texel. A picture shown at half its height
// or less is uploaded every `rowStep`-th row only, straight from the frame
// still (the rows skipped are those bilinear sampling would skip anyway).
// A frame set with setFrame is uploaded at the next commit and kept
// (mapped) until the next upload, so the graphics API may read it until the
// frame that used it is done.
class VideoTexture : public QSGTexture
{
public:
    explicit VideoTexture(std::shared_ptr<ndi::SurfaceCounters> counters) : m_counters(std::move(counters))
    {
        setFiltering(QSGTexture::Linear);
        setHorizontalWrapMode(QSGTexture::ClampToEdge);
        setVerticalWrapMode(QSGTexture::ClampToEdge);
    }
    ~VideoTexture() override
    {
        releaseUploaded();
        if (m_texture)
            m_texture->deleteLater();
    }

    void setFrame(const QVideoFrame& frame, int rowStep)
    {
        m_pending = frame;
        m_rowStep = rowStep;
    }

    qint64 comparisonKey() const override { return qint64(quintptr(this)); }
    QRhiTexture* rhiTexture() const override { return m_texture; }
    QSize textureSize() const override { return m_size; }
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }

    void commitTextureOperations(QRhi* rhi, QRhiResourceUpdateBatch* updates) override
    {
        if (!m_pending.isValid())
            return;
        QVideoFrame frame = std::exchange(m_pending, QVideoFrame());
        const int width = frame.width(), rows = (frame.height() + m_rowStep - 1) / m_rowStep;
        const QSize size(modeOf(frame.pixelFormat()) == Uyvy ? (width + 1) / 2 : width, rows);
        if (!m_texture || size != m_size) {
            if (m_texture)
                m_texture->deleteLater();
            m_size = size;
            m_texture = rhi->newTexture(QRhiTexture::RGBA8, m_size, 1, {});
            if (!m_texture->create()) {
                delete m_texture;
                m_texture = nullptr;
                return;
            }
        }
        if (!frame.map(QVideoFrame::ReadOnly))
            return;
        const qsizetype stride = qsizetype(frame.bytesPerLine(0)) * m_rowStep;
        const qsizetype bytes = stride * (rows - 1) + m_size.width() * 4;
        if (frame.bytesPerLine(0) < m_size.width() * 4 || frame.mappedBytes(0) < bytes) {
            frame.unmap();
            return;
        }
        QRhiTextureSubresourceUploadDescription picture(
            QByteArray::fromRawData(reinterpret_cast<const char*>(frame.bits(0)), bytes));
        picture.setDataStride(quint32(stride));
        updates->uploadTexture(m_texture, QRhiTextureUploadDescription(QRhiTextureUploadEntry(0, 0, picture)));
        releaseUploaded();
        m_uploaded = std::move(frame);
        ++m_counters->uploads;
    }

private:
    void releaseUploaded()
    {
        if (m_uploaded.isValid())
            m_uploaded.unmap();
        m_uploaded = QVideoFrame();
    }

    std::shared_ptr<ndi::SurfaceCounters> m_counters;
    QRhiTexture* m_texture = nullptr;
    QSize m_size;
    QVideoFrame m_pending;
    int m_rowStep = 1;
    QVideoFrame m_uploaded;
};

class VideoMaterial : public QSGMaterial
{
public:
    // One shader for YUV, one for RGB: a shader branching on the mode
    // would run both branches on a software rasteriser.
    QSGMaterialType* type() const override
    {
        static QSGMaterialType kinds[2];
        return &kinds[mode == Uyvy ? 0 : 1];
    }
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override;
    int compare(const QSGMaterial* other) const override
    {
        const auto* o = static_cast<const VideoMaterial*>(other);
        return texture == o->texture ? 0 : (texture < o->texture ? -1 : 1);
    }

    VideoTexture* texture = nullptr;
    QMatrix4x4 colorMatrix;
    float lumaSize[2] = {1.0f, 1.0f};
    qint32 mode = Bgrx;
};

class VideoShader : public QSGMaterialShader
{
public:
    explicit VideoShader(bool yuv)
    {
        setShaderFileName(VertexStage, QStringLiteral(":/korvane/shaders/ndivideo.vert.qsb"));
        setShaderFileName(FragmentStage, yuv ? QStringLiteral(":/korvane/shaders/ndivideo_yuv.frag.qsb")
                                             : QStringLiteral(":/korvane/shaders/ndivideo_rgb.frag.qsb"));
    }

    bool updateUniformData(RenderState& state, QSGMaterial* material, QSGMaterial*) override
    {
        const auto* m = static_cast<const VideoMaterial*>(material);
        char* data = state.uniformData()->data();
        std::memcpy(data, state.combinedMatrix().constData(), 64);
        std::memcpy(data + 64, m->colorMatrix.constData(), 64);
        std::memcpy(data + 128, m->lumaSize, 8);
        const float opacity = state.opacity();
        std::memcpy(data + 136, &opacity, 4);
        std::memcpy(data + 140, &m->mode, 4);
        return true;
    }

    // Called for every frame that draws the material; the texture uploads
    // only a frame it has not uploaded yet.
    void updateSampledImage(RenderState& state, int, QSGTexture** texture, QSGMaterial* material, QSGMaterial*) override
    {
        VideoTexture* t = static_cast<VideoMaterial*>(material)->texture;
        t->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = t;
    }
};

QSGMaterialShader* VideoMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new VideoShader(mode == Uyvy);
}

class VideoNode : public QSGGeometryNode
{
public:
    explicit VideoNode(std::shared_ptr<ndi::SurfaceCounters> counters)
        : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4), m_texture(std::move(counters))
    {
        setGeometry(&m_geometry);
        m_material.texture = &m_texture;
        setMaterial(&m_material);
    }

    void setFrame(const QVideoFrame& frame, int rowStep)
    {
        m_rowStep = rowStep;
        const QVideoFrameFormat format = frame.surfaceFormat();
        m_material.mode = modeOf(format.pixelFormat());
        m_material.colorMatrix = m_material.mode == Uyvy
                                     ? ndi::yuvToRgb(format.colorSpace(), format.colorRange(), frame.height())
                                     : QMatrix4x4();
        m_material.lumaSize[0] = float(frame.width());
        m_material.lumaSize[1] = float((frame.height() + rowStep - 1) / rowStep);
        m_material.setFlag(QSGMaterial::Blending, m_material.mode == Bgra);
        m_texture.setFrame(frame, rowStep);
        markDirty(QSGNode::DirtyMaterial);
    }
    int rowStep() const { return m_rowStep; }

    void setRects(const QRectF& target, const QRectF& source)
    {
        if (target == m_target && source == m_source)
            return;
        m_target = target;
        m_source = source;
        QSGGeometry::updateTexturedRectGeometry(&m_geometry, target, source);
        markDirty(QSGNode::DirtyGeometry);
    }

private:
    QSGGeometry m_geometry;
    VideoTexture m_texture;
    VideoMaterial m_material;
    QRectF m_target, m_source;
    int m_rowStep = 1;
};

} // namespace

NdiVideoSurface::NdiVideoSurface(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

NdiVideoSurface::~NdiVideoSurface() = default;

void NdiVideoSurface::setFillMode(int mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    emit fillModeChanged();
    update();
}

bool NdiVideoSurface::canShow(QVideoFrameFormat::PixelFormat format)
{
    return format == QVideoFrameFormat::Format_UYVY || format == QVideoFrameFormat::Format_BGRA8888
           || format == QVideoFrameFormat::Format_BGRX8888;
}

void NdiVideoSurface::setVideoFrame(const QVideoFrame& frame)
{
    if (!frame.isValid() && !m_frame.isValid())
        return;
    m_frame = frame;
    m_frameChanged = true;
    if (frame.isValid())
        ++m_taken;
    update();
}

void NdiVideoSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void NdiVideoSurface::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange && value.window)
        ndi::DisplayBatch::instance()->watch(value.window);
    QQuickItem::itemChange(change, value);
}

QSGNode* NdiVideoSurface::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<VideoNode*>(old);
    const QSizeF picture = m_frame.size();
    if (!m_frame.isValid() || !canShow(m_frame.pixelFormat()) || picture.isEmpty() || width() <= 0
        || height() <= 0) {
        delete node;
        m_frameChanged = false;
        return nullptr;
    }
    if (!node) {
        node = new VideoNode(m_counters);
        m_frameChanged = true;
    }

    const QRectF bounds = boundingRect();
    QRectF target = bounds;
    QRectF source(0, 0, 1, 1);
    double shownHeight = bounds.height();
    if (m_fillMode == PreserveAspectFit) {
        const QSizeF fitted = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
        target = QRectF(bounds.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted);
        shownHeight = fitted.height();
    } else if (m_fillMode == PreserveAspectCrop) {
        const QSizeF covered = picture.scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
        const double w = bounds.width() / covered.width(), h = bounds.height() / covered.height();
        source = QRectF((1 - w) / 2, (1 - h) / 2, w, h);
        shownHeight = covered.height();
    }
    // Rows of the picture per row on screen, whole: each uploaded row is
    // then drawn at least once.
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int rowStep = std::max(1, int(picture.height() / std::max(1.0, shownHeight * dpr)));
    if (m_frameChanged || rowStep != node->rowStep()) {
        node->setFrame(m_frame, rowStep);
        m_frameChanged = false;
    }
    node->setRects(target, source);
    return node;
}
