#include "NdiVideoSurface.h"

#include "DisplayBatch.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QSGTexture>

#include <QtGui/private/qrhi_p.h>

#include <algorithm>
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

enum class Shader { PackedYuv, Rgb, Nv12, Planar420 };

struct PlaneSpec
{
    QRhiTexture::Format format;
    int bytesPerTexel;
    int xDiv, yDiv; // pixels per texel across and down
};

// How a pixel format lies in its planes, and how it is drawn. Rgb modes:
// 1 BGRA, 2 BGRX, 3 RGBA, 4 RGBX.
struct Layout
{
    Shader shader = Shader::Rgb;
    int planeCount = 0;
    PlaneSpec planes[3] = {};
    qint32 rgbMode = 0;
    bool vFirst = false; // the chroma planes are V then U
    bool blends = false;
};

Layout layoutOf(QVideoFrameFormat::PixelFormat format)
{
    const PlaneSpec rgba{QRhiTexture::RGBA8, 4, 1, 1};
    const PlaneSpec luma{QRhiTexture::R8, 1, 1, 1};
    Layout l;
    switch (format) {
    case QVideoFrameFormat::Format_UYVY:
        l.shader = Shader::PackedYuv;
        l.planeCount = 1;
        l.planes[0] = {QRhiTexture::RGBA8, 4, 2, 1};
        break;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRX8888:
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        l.shader = Shader::Rgb;
        l.planeCount = 1;
        l.planes[0] = rgba;
        l.rgbMode = format == QVideoFrameFormat::Format_BGRA8888   ? 1
                    : format == QVideoFrameFormat::Format_BGRX8888 ? 2
                    : format == QVideoFrameFormat::Format_RGBA8888 ? 3
                                                                   : 4;
        l.blends = l.rgbMode == 1 || l.rgbMode == 3;
        break;
    case QVideoFrameFormat::Format_NV12:
        l.shader = Shader::Nv12;
        l.planeCount = 2;
        l.planes[0] = luma;
        l.planes[1] = {QRhiTexture::RG8, 2, 2, 2};
        break;
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
        l.shader = Shader::Planar420;
        l.planeCount = 3;
        l.planes[0] = luma;
        l.planes[1] = l.planes[2] = {QRhiTexture::R8, 1, 2, 2};
        l.vFirst = format == QVideoFrameFormat::Format_YV12;
        break;
    default:
        break;
    }
    return l;
}

// One plane's texture. Its content is uploaded by the node's Upload.
class PlaneTexture : public QSGTexture
{
public:
    PlaneTexture()
    {
        setFiltering(QSGTexture::Linear);
        setHorizontalWrapMode(QSGTexture::ClampToEdge);
        setVerticalWrapMode(QSGTexture::ClampToEdge);
    }
    ~PlaneTexture() override
    {
        if (m_texture)
            m_texture->deleteLater();
    }

    // A texture of `size` and `format`, made anew only when they change.
    bool ensure(QRhi* rhi, QRhiTexture::Format format, QSize size)
    {
        if (m_texture && size == m_size && format == m_format)
            return true;
        if (m_texture)
            m_texture->deleteLater();
        m_size = size;
        m_format = format;
        m_texture = rhi->newTexture(format, size, 1, {});
        if (!m_texture->create()) {
            delete m_texture;
            m_texture = nullptr;
        }
        return m_texture != nullptr;
    }

    qint64 comparisonKey() const override { return qint64(quintptr(this)); }
    QRhiTexture* rhiTexture() const override { return m_texture; }
    QSize textureSize() const override { return m_size; }
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }

private:
    QRhiTexture* m_texture = nullptr;
    QSize m_size;
    QRhiTexture::Format m_format = QRhiTexture::RGBA8;
};

// The planes of the picture as they are in memory: a UYVY pixel pair or an
// RGBA/BGRA pixel per RGBA8 texel, or one texture per plane of a planar
// picture. A picture shown at half its height or less is uploaded every
// `rowStep`-th row only, straight from the frame still (the rows skipped
// are those bilinear sampling would skip anyway). A frame set with setFrame
// is uploaded at the next commit and kept (mapped) until the next upload,
// so the graphics API may read it until the frame that used it is done.
class Upload
{
public:
    explicit Upload(std::shared_ptr<ndi::SurfaceCounters> counters) : m_counters(std::move(counters)) {}
    ~Upload() { releaseUploaded(); }

    void setFrame(const QVideoFrame& frame, const Layout& layout, int rowStep)
    {
        m_pending = frame;
        m_layout = layout;
        m_rowStep = rowStep;
    }
    PlaneTexture* plane(int i) { return &m_planes[i]; }

    void commit(QRhi* rhi, QRhiResourceUpdateBatch* updates)
    {
        if (!m_pending.isValid())
            return;
        QVideoFrame frame = std::exchange(m_pending, QVideoFrame());
        if (!frame.map(QVideoFrame::ReadOnly))
            return;
        if (frame.planeCount() < m_layout.planeCount) {
            frame.unmap();
            return;
        }
        quint64 uploadedBytes = 0;
        for (int i = 0; i < m_layout.planeCount; ++i) {
            const PlaneSpec& shape = m_layout.planes[i];
            const int texels = (frame.width() + shape.xDiv - 1) / shape.xDiv;
            const int planeRows = (frame.height() + shape.yDiv - 1) / shape.yDiv;
            const int rows = (planeRows + m_rowStep - 1) / m_rowStep;
            const qsizetype lineBytes = qsizetype(texels) * shape.bytesPerTexel;
            const qsizetype stride = qsizetype(frame.bytesPerLine(i)) * m_rowStep;
            const qsizetype bytes = stride * (rows - 1) + lineBytes;
            if (frame.bytesPerLine(i) < lineBytes || frame.mappedBytes(i) < bytes
                || !m_planes[i].ensure(rhi, shape.format, QSize(texels, rows))) {
                frame.unmap();
                return;
            }
            QRhiTextureSubresourceUploadDescription picture(
                QByteArray::fromRawData(reinterpret_cast<const char*>(frame.bits(i)), bytes));
            picture.setDataStride(quint32(stride));
            updates->uploadTexture(m_planes[i].rhiTexture(),
                                   QRhiTextureUploadDescription(QRhiTextureUploadEntry(0, 0, picture)));
            uploadedBytes += quint64(lineBytes) * quint64(rows);
        }
        if (frame == m_uploaded)
            ++m_counters->repeats;
        releaseUploaded();
        m_uploaded = std::move(frame);
        ++m_counters->uploads;
        m_counters->bytes += uploadedBytes;
    }

private:
    void releaseUploaded()
    {
        if (m_uploaded.isValid())
            m_uploaded.unmap();
        m_uploaded = QVideoFrame();
    }

    std::shared_ptr<ndi::SurfaceCounters> m_counters;
    PlaneTexture m_planes[3];
    Layout m_layout;
    int m_rowStep = 1;
    QVideoFrame m_pending;
    QVideoFrame m_uploaded;
};

class VideoMaterial : public QSGMaterial
{
public:
    // One shader per way of drawing: a shader branching on the format would
    // run every branch on a software rasteriser.
    QSGMaterialType* type() const override
    {
        static QSGMaterialType kinds[4];
        return &kinds[int(shader)];
    }
    QSGMaterialShader* createShader(QSGRendererInterface::RenderMode) const override;
    int compare(const QSGMaterial* other) const override
    {
        const auto* o = static_cast<const VideoMaterial*>(other);
        return upload == o->upload ? 0 : (upload < o->upload ? -1 : 1);
    }

    Upload* upload = nullptr;
    Shader shader = Shader::Rgb;
    bool vFirst = false;
    QMatrix4x4 colorMatrix;
    float lumaSize[2] = {1.0f, 1.0f};
    qint32 rgbMode = 2;
    float shade[2] = {0.0f, 1.0f}; // texture y above which the picture is darkened, by that factor
};

class VideoShader : public QSGMaterialShader
{
public:
    explicit VideoShader(Shader shader)
    {
        static const char* const names[] = {"yuv", "rgb", "nv12", "yuv420"};
        setShaderFileName(VertexStage, QStringLiteral(":/korvane/shaders/ndivideo.vert.qsb"));
        setShaderFileName(FragmentStage,
                          QStringLiteral(":/korvane/shaders/ndivideo_%1.frag.qsb").arg(QLatin1String(names[int(shader)])));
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
        std::memcpy(data + 140, &m->rgbMode, 4);
        std::memcpy(data + 144, m->shade, 8);
        return true;
    }

    // Called for every frame that draws the material, first for binding 1;
    // the planes upload only a frame they have not uploaded yet.
    void updateSampledImage(RenderState& state, int binding, QSGTexture** texture, QSGMaterial* material,
                            QSGMaterial*) override
    {
        auto* m = static_cast<VideoMaterial*>(material);
        if (binding == 1)
            m->upload->commit(state.rhi(), state.resourceUpdateBatch());
        int plane = binding - 1;
        if (m->vFirst && plane > 0)
            plane = 3 - plane;
        *texture = m->upload->plane(plane);
    }
};

QSGMaterialShader* VideoMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new VideoShader(shader);
}

class VideoNode : public QSGGeometryNode
{
public:
    explicit VideoNode(std::shared_ptr<ndi::SurfaceCounters> counters)
        : m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4), m_upload(std::move(counters))
    {
        setGeometry(&m_geometry);
        m_material.upload = &m_upload;
        setMaterial(&m_material);
    }

    void setFrame(const QVideoFrame& frame, int rowStep)
    {
        m_rowStep = rowStep;
        const QVideoFrameFormat format = frame.surfaceFormat();
        const Layout layout = layoutOf(format.pixelFormat());
        m_material.shader = layout.shader;
        m_material.vFirst = layout.vFirst;
        m_material.rgbMode = layout.rgbMode;
        m_material.colorMatrix = layout.shader == Shader::Rgb
                                     ? QMatrix4x4()
                                     : ndi::yuvToRgb(format.colorSpace(), format.colorRange(), frame.height());
        m_material.lumaSize[0] = float(frame.width());
        m_material.lumaSize[1] = float((frame.height() + rowStep - 1) / rowStep);
        m_material.setFlag(QSGMaterial::Blending, layout.blends);
        m_upload.setFrame(frame, layout, rowStep);
        markDirty(QSGNode::DirtyMaterial);
    }
    int rowStep() const { return m_rowStep; }

    // Darkens the picture by `factor` above `height` of the item, `target`
    // and `source` placing the picture as setRects does.
    void setShade(double height, double factor, const QRectF& target, const QRectF& source)
    {
        const float edge = height > 0 && factor < 1
                               ? float(source.top() + (height - target.top()) / target.height() * source.height())
                               : 0.0f;
        if (edge == m_material.shade[0] && float(factor) == m_material.shade[1])
            return;
        m_material.shade[0] = edge;
        m_material.shade[1] = float(factor);
        markDirty(QSGNode::DirtyMaterial);
    }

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
    Upload m_upload;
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

void NdiVideoSurface::setShadeHeight(qreal height)
{
    if (height == m_shadeHeight)
        return;
    m_shadeHeight = height;
    emit shadeChanged();
    update();
}

void NdiVideoSurface::setShadeOpacity(qreal opacity)
{
    if (opacity == m_shadeOpacity)
        return;
    m_shadeOpacity = opacity;
    emit shadeChanged();
    update();
}

bool NdiVideoSurface::canShow(QVideoFrameFormat::PixelFormat format)
{
    return layoutOf(format).planeCount > 0;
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
    node->setShade(m_shadeHeight, 1.0 - std::clamp(m_shadeOpacity, 0.0, 1.0), target, source);
    return node;
}
