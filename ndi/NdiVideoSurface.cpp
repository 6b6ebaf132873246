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
#include <map>
#include <mutex>
#include <vector>

namespace ndi {

// Matrix from sampled (Y, Cb, Cr, 1) to RGB. A stated colour space decides; only an undefined one
// falls back on the height, with BT.601 up to 576 lines and BT.709 above. Spaces not named here
// are treated as BT.709, and any range other than full as video range.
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
    // The three weights sum to 1, so a sample without chroma gives R = G = B = Y'.
    const double kg = 1.0 - kr - kb;
    // Samples arrive as code / 255; Y' and Cb, Cr are rebuilt from the codes.
    const bool full = range == QVideoFrameFormat::ColorRange_Full;
    // Video range maps luma codes 16 to 235 onto 0 to 1: code 16 gives 16/255 * 255/219 - 16/219 =
    // 0, and code 235 gives 219/219 = 1.
    const double ys = full ? 1.0 : 255.0 / 219.0, yo = full ? 0.0 : -16.0 / 219.0;
    // Chroma is centred on code 128 in both ranges: 128/255 * 255/224 - 128/224 = 0 in video
    // range, 128/255 - 128/255 = 0 in full range.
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

// The values index the type array in VideoMaterial::type() and the file names in VideoShader, so a
// new one needs an entry in both, at the same position.
enum class Shader { PackedYuv, Rgb, Nv12, Planar420 };

struct PlaneSpec
{
    QRhiTexture::Format format;
    int bytesPerTexel;
    int xDiv, yDiv; // pixels per texel across and down

    // The texels of this plane for a picture of `width` × `height` uploaded
    // every `rowStep`-th row: the size of its layer in a picture array.
    QSize texelsFor(int width, int height, int rowStep) const
    {
        const int rows = (height + yDiv - 1) / yDiv;
        return QSize((width + xDiv - 1) / xDiv, (rows + rowStep - 1) / rowStep);
    }
};

// How a pixel format lies in its planes, and how it is drawn. Rgb modes:
// 1 BGRA, 2 BGRX, 3 RGBA, 4 RGBX.
struct Layout
{
    Shader shader = Shader::Rgb;
    // Zero marks a format that cannot be shown; canShow() tests just this.
    int planeCount = 0;
    PlaneSpec planes[3] = {};
    qint32 rgbMode = 0;
    bool vFirst = false; // the chroma planes are V then U
    bool blends = false;
};

// Covers each display format that videoFormatFor() can give for an NDI frame; one added there
// needs a case here too, or its pictures stay blank.
Layout layoutOf(QVideoFrameFormat::PixelFormat format)
{
    const PlaneSpec rgba{QRhiTexture::RGBA8, 4, 1, 1};
    const PlaneSpec luma{QRhiTexture::R8, 1, 1, 1};
    Layout l;
    switch (format) {
    case QVideoFrameFormat::Format_UYVY:
        l.shader = Shader::PackedYuv;
        l.planeCount = 1;
        // Four bytes, U Y V Y, carry two pixels and become one RGBA8 texel.
        l.planes[0] = {QRhiTexture::RGBA8, 4, 2, 1};
        break;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRX8888:
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
        l.shader = Shader::Rgb;
        l.planeCount = 1;
        l.planes[0] = rgba;
        // The bytes are uploaded in memory order whatever the format, so the shader needs this
        // number to tell the channel orders apart.
        l.rgbMode = format == QVideoFrameFormat::Format_BGRA8888   ? 1
                    : format == QVideoFrameFormat::Format_BGRX8888 ? 2
                    : format == QVideoFrameFormat::Format_RGBA8888 ? 3
                                                                   : 4;
        // Only the two formats with a real alpha channel blend; in the X formats the fourth byte
        // is padding.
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

// One plane of a picture array: a texture array, a layer per picture.
class PlaneTexture : public QSGTexture
{
public:
    PlaneTexture()
    {
        // Clamping keeps linear filtering at the picture's border from mixing in the opposite
        // edge.
        setFiltering(QSGTexture::Linear);
        setHorizontalWrapMode(QSGTexture::ClampToEdge);
        setVerticalWrapMode(QSGTexture::ClampToEdge);
    }
    ~PlaneTexture() override
    {
        // deleteLater, as a frame still in flight on the graphics side may be using the texture.
        if (m_texture)
            m_texture->deleteLater();
    }

    // A texture array of `layers` layers of `size` and `format`; what the
    // one before held is gone.
    bool create(QRhi* rhi, QRhiTexture::Format format, QSize size, int layers)
    {
        if (m_texture)
            m_texture->deleteLater();
        m_size = size;
        m_texture = rhi->newTextureArray(format, layers, size, 1, {});
        if (!m_texture->create()) {
            delete m_texture;
            m_texture = nullptr;
        }
        return m_texture != nullptr;
    }

    // The key is this object's address, which stays the same when ensure() replaces the texture
    // inside.
    qint64 comparisonKey() const override { return qint64(quintptr(this)); }
    QRhiTexture* rhiTexture() const override { return m_texture; }
    QSize textureSize() const override { return m_size; }
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }

private:
    QRhiTexture* m_texture = nullptr;
    QSize m_size;
};

class PictureArray;

// The picture of one node: a frame set with setFrame is uploaded into the
// node's layer of its picture array at the array's next commit, and kept
// (mapped) until the next upload, so that the graphics API may read it
// until the frame that used it is done, and so that a grown array can take
// it again. A picture shown at half its height or less is uploaded every
// `rowStep`-th row only, straight from the frame still (the rows skipped
// are those bilinear sampling would skip anyway).
class Upload
{
public:
    explicit Upload(std::shared_ptr<ndi::SurfaceCounters> counters) : m_counters(std::move(counters)) {}
    ~Upload();

    // True when the picture array changed (the node's layer with it).
    bool setFrame(const QVideoFrame& frame, const Layout& layout, int rowStep, const void* window);
    PictureArray* array() const { return m_array.get(); }
    int layer() const { return m_layer; }

private:
    friend class PictureArray;
    // Uploads the pending frame, or the kept one again when `again`.
    void commit(QRhiResourceUpdateBatch* updates, PlaneTexture* planes, bool again);
    void releaseUploaded()
    {
        if (m_uploaded.isValid())
            m_uploaded.unmap();
        m_uploaded = QVideoFrame();
    }

    std::shared_ptr<ndi::SurfaceCounters> m_counters;
    std::shared_ptr<PictureArray> m_array;
    int m_layer = -1;
    Layout m_layout;
    int m_rowStep = 1;
    QVideoFrame m_pending;
    QVideoFrame m_uploaded;
};

// The pictures of one pixel format, size and row step shown in one window
// share one texture array per plane, a layer each, so that the scene graph
// draws them all in one batch: textures of their own would make a draw
// each, and a grid of small tiles would cost the software rasteriser more
// in draws than in pictures. An array is used on its window's render thread
// only; the list of arrays is shared by every window's.
class PictureArray
{
public:
    struct Key
    {
        const void* window;
        int pixelFormat, width, height, rowStep;
        auto operator<=>(const Key&) const = default;
    };

    // The array of `key`, made when none is alive.
    static std::shared_ptr<PictureArray> of(const Key& key, const Layout& layout)
    {
        std::lock_guard lock(registryMutex());
        std::weak_ptr<PictureArray>& entry = registry()[key];
        std::shared_ptr<PictureArray> array = entry.lock();
        if (!array) {
            array = std::make_shared<PictureArray>(key, layout);
            entry = array;
        }
        return array;
    }

    PictureArray(const Key& key, const Layout& layout) : m_key(key), m_layout(layout) {}
    ~PictureArray()
    {
        std::lock_guard lock(registryMutex());
        auto it = registry().find(m_key);
        if (it != registry().end() && it->second.expired())
            registry().erase(it);
    }

    int acquire(Upload* member)
    {
        const auto free = std::find(m_members.begin(), m_members.end(), nullptr);
        if (free != m_members.end()) {
            *free = member;
            return int(free - m_members.begin());
        }
        m_members.push_back(member);
        return int(m_members.size()) - 1;
    }
    void release(int layer) { m_members[size_t(layer)] = nullptr; }

    // Uploads every member's new frame: what the frame after this one draws.
    void commit(QRhi* rhi, QRhiResourceUpdateBatch* updates)
    {
        bool again = false;
        if (int(m_members.size()) > m_layers) {
            // Grown by steps, each layer taking its kept picture again.
            const int layers = (int(m_members.size()) + 15) / 16 * 16;
            for (int i = 0; i < m_layout.planeCount; ++i) {
                const PlaneSpec& shape = m_layout.planes[i];
                if (!m_planes[i].create(rhi, shape.format, shape.texelsFor(m_key.width, m_key.height, m_key.rowStep),
                                        layers)) {
                    m_layers = 0;
                    return;
                }
            }
            m_layers = layers;
            again = true;
        }
        for (Upload* member : m_members)
            if (member)
                member->commit(updates, m_planes, again);
    }
    PlaneTexture* plane(int i) { return &m_planes[i]; }

private:
    static std::mutex& registryMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<Key, std::weak_ptr<PictureArray>>& registry()
    {
        static std::map<Key, std::weak_ptr<PictureArray>> arrays;
        return arrays;
    }

    Key m_key;
    Layout m_layout;
    std::vector<Upload*> m_members; // by layer, null where free
    int m_layers = 0;               // of the textures
    PlaneTexture m_planes[3];
};

Upload::~Upload()
{
    if (m_array)
        m_array->release(m_layer);
    releaseUploaded();
}

bool Upload::setFrame(const QVideoFrame& frame, const Layout& layout, int rowStep, const void* window)
{
    m_pending = frame;
    m_layout = layout;
    m_rowStep = rowStep;
    const PictureArray::Key key{window, int(frame.pixelFormat()), frame.width(), frame.height(), rowStep};
    std::shared_ptr<PictureArray> array = PictureArray::of(key, layout);
    if (array == m_array)
        return false;
    if (m_array)
        m_array->release(m_layer);
    m_array = std::move(array);
    m_layer = m_array->acquire(this);
    return true;
}

void Upload::commit(QRhiResourceUpdateBatch* updates, PlaneTexture* planes, bool again)
{
    // A grown array takes the kept picture again; that is no new upload.
    QVideoFrame frame = std::exchange(m_pending, QVideoFrame());
    const bool fresh = frame.isValid();
    if (!fresh) {
        if (!again || !m_uploaded.isValid())
            return;
        frame = m_uploaded;
    } else if (!frame.map(QVideoFrame::ReadOnly)) {
        return;
    }
    if (frame.planeCount() < m_layout.planeCount) {
        if (fresh)
            frame.unmap();
        return;
    }
    quint64 uploadedBytes = 0;
    for (int i = 0; i < m_layout.planeCount; ++i) {
        const PlaneSpec& shape = m_layout.planes[i];
        const QSize size = shape.texelsFor(frame.width(), frame.height(), m_rowStep);
        const int rows = size.height();
        const qsizetype lineBytes = qsizetype(size.width()) * shape.bytesPerTexel;
        const qsizetype stride = qsizetype(frame.bytesPerLine(i)) * m_rowStep;
        const qsizetype bytes = stride * (rows - 1) + lineBytes;
        if (frame.bytesPerLine(i) < lineBytes || frame.mappedBytes(i) < bytes || !planes[i].rhiTexture()
            || planes[i].textureSize() != size) {
            if (fresh)
                frame.unmap();
            return;
        }
        QRhiTextureSubresourceUploadDescription picture(
            QByteArray::fromRawData(reinterpret_cast<const char*>(frame.bits(i)), bytes));
        picture.setDataStride(quint32(stride));
        updates->uploadTexture(planes[i].rhiTexture(),
                               QRhiTextureUploadDescription(QRhiTextureUploadEntry(m_layer, 0, picture)));
        uploadedBytes += quint64(lineBytes) * quint64(rows);
    }
    if (!fresh)
        return;
    if (frame == m_uploaded)
        ++m_counters->repeats;
    releaseUploaded();
    m_uploaded = std::move(frame);
    ++m_counters->uploads;
    m_counters->bytes += uploadedBytes;
}

// What a node's vertices carry besides its corner: the merged batch draws
// many nodes with one material, so what differs from picture to picture
// travels with each picture's vertices.
struct Vertex
{
    float x, y, u, v;
    float layer, lumaWidth, shadeEdge, shadeFactor; // shade: texture y above which the picture is darkened, by that factor
    float matrix[3][4];                             // the rows of the colour matrix but the last
    float rgbMode;
};

const QSGGeometry::AttributeSet& vertexAttributes()
{
    static const QSGGeometry::Attribute attributes[] = {
        QSGGeometry::Attribute::createWithAttributeType(0, 2, QSGGeometry::FloatType, QSGGeometry::PositionAttribute),
        QSGGeometry::Attribute::createWithAttributeType(1, 2, QSGGeometry::FloatType, QSGGeometry::TexCoordAttribute),
        QSGGeometry::Attribute::createWithAttributeType(2, 4, QSGGeometry::FloatType, QSGGeometry::UnknownAttribute),
        QSGGeometry::Attribute::createWithAttributeType(3, 4, QSGGeometry::FloatType, QSGGeometry::UnknownAttribute),
        QSGGeometry::Attribute::createWithAttributeType(4, 4, QSGGeometry::FloatType, QSGGeometry::UnknownAttribute),
        QSGGeometry::Attribute::createWithAttributeType(5, 4, QSGGeometry::FloatType, QSGGeometry::UnknownAttribute),
        QSGGeometry::Attribute::createWithAttributeType(6, 1, QSGGeometry::FloatType, QSGGeometry::UnknownAttribute),
    };
    static const QSGGeometry::AttributeSet set{7, int(sizeof(Vertex)), attributes};
    return set;
}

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
    // The pictures of one array are drawn together.
    int compare(const QSGMaterial* other) const override
    {
        const PictureArray* a = upload->array();
        const PictureArray* b = static_cast<const VideoMaterial*>(other)->upload->array();
        return a == b ? 0 : (a < b ? -1 : 1);
    }

    Upload* upload = nullptr;
    Shader shader = Shader::Rgb;
    bool vFirst = false;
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

    bool updateUniformData(RenderState& state, QSGMaterial*, QSGMaterial*) override
    {
        char* data = state.uniformData()->data();
        std::memcpy(data, state.combinedMatrix().constData(), 64);
        const float opacity = state.opacity();
        std::memcpy(data + 64, &opacity, 4);
        return true;
    }

    // Called for every frame that draws the material, first for binding 1;
    // the array uploads only the frames its pictures have not uploaded yet.
    void updateSampledImage(RenderState& state, int binding, QSGTexture** texture, QSGMaterial* material,
                            QSGMaterial*) override
    {
        auto* m = static_cast<VideoMaterial*>(material);
        PictureArray* array = m->upload->array();
        if (binding == 1)
            array->commit(state.rhi(), state.resourceUpdateBatch());
        int plane = binding - 1;
        if (m->vFirst && plane > 0)
            plane = 3 - plane;
        *texture = array->plane(plane);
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
        : m_geometry(vertexAttributes(), 4), m_upload(std::move(counters))
    {
        m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
        setGeometry(&m_geometry);
        m_material.upload = &m_upload;
        setMaterial(&m_material);
    }

    void setFrame(const QVideoFrame& frame, int rowStep, const void* window)
    {
        m_rowStep = rowStep;
        const QVideoFrameFormat format = frame.surfaceFormat();
        const Layout layout = layoutOf(format.pixelFormat());
        m_material.shader = layout.shader;
        m_material.vFirst = layout.vFirst;
        m_material.setFlag(QSGMaterial::Blending, layout.blends);
        const QMatrix4x4 colour = layout.shader == Shader::Rgb
                                      ? QMatrix4x4()
                                      : ndi::yuvToRgb(format.colorSpace(), format.colorRange(), frame.height());
        Vertex v = m_vertex;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                v.matrix[row][column] = colour(row, column);
        v.lumaWidth = float(frame.width());
        v.rgbMode = float(layout.rgbMode);
        if (m_upload.setFrame(frame, layout, rowStep, window))
            markDirty(QSGNode::DirtyMaterial);
        v.layer = float(m_upload.layer());
        setVertex(v);
    }
    int rowStep() const { return m_rowStep; }

    // Places the picture: `source` of it (in its own 0 to 1) on `target`,
    // darkened by `factor` above `shadeHeight` of the item.
    void place(const QRectF& target, const QRectF& source, double shadeHeight, double factor)
    {
        Vertex v = m_vertex;
        v.shadeEdge = shadeHeight > 0 && factor < 1
                          ? float(source.top() + (shadeHeight - target.top()) / target.height() * source.height())
                          : 0.0f;
        v.shadeFactor = float(factor);
        m_target = target;
        m_source = source;
        setVertex(v);
    }

private:
    void setVertex(const Vertex& v)
    {
        auto* corners = static_cast<Vertex*>(m_geometry.vertexData());
        const QPointF position[4] = {m_target.topLeft(), m_target.bottomLeft(), m_target.topRight(),
                                     m_target.bottomRight()};
        const QPointF texture[4] = {m_source.topLeft(), m_source.bottomLeft(), m_source.topRight(),
                                    m_source.bottomRight()};
        bool changed = std::memcmp(&v, &m_vertex, sizeof v) != 0;
        for (int i = 0; i < 4; ++i) {
            Vertex corner = v;
            corner.x = float(position[i].x());
            corner.y = float(position[i].y());
            corner.u = float(texture[i].x());
            corner.v = float(texture[i].y());
            changed = changed || std::memcmp(&corner, &corners[i], sizeof corner) != 0;
            corners[i] = corner;
        }
        m_vertex = v;
        if (changed)
            markDirty(QSGNode::DirtyGeometry);
    }

    QSGGeometry m_geometry;
    Upload m_upload;
    VideoMaterial m_material;
    Vertex m_vertex{};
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

// An invalid frame clears the picture, and is ignored when there is none to clear. Only valid
// frames add to m_taken.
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
    // A mere move leaves the node's rectangles as they are, since they are in item coordinates.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

void NdiVideoSurface::itemChange(ItemChange change, const ItemChangeData& value)
{
    // The window is null when the item leaves its scene, and there is nothing to watch then.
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
    node->place(target, source, m_shadeHeight, 1.0 - std::clamp(m_shadeOpacity, 0.0, 1.0));
    if (m_frameChanged || rowStep != node->rowStep()) {
        node->setFrame(m_frame, rowStep, window());
        m_frameChanged = false;
    }
    return node;
}
