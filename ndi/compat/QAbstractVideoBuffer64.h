// Qt 6.4 exports QAbstractVideoBuffer from QtMultimedia and takes it in a
// public QVideoFrame constructor, but its header is private and not
// packaged. This declaration matches the 6.4 class member for member and
// slot for slot (checked against the exported vtable: destructors, mapMode,
// map, unmap, mapTextures, textureHandle, externalTextureMatrix); the
// constructor and destructor resolve to the library's own. Include it only
// for Qt 6.4.x.
#pragma once

#include <QMatrix4x4>
#include <QVideoFrame>
#include <QtGlobal>

#include <memory>

#if QT_VERSION < QT_VERSION_CHECK(6, 4, 0) || QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#error "QAbstractVideoBuffer64.h describes the Qt 6.4 layout only"
#endif

QT_BEGIN_NAMESPACE

class QRhi;
class QRhiTexture;

class QVideoFrameTextures
{
public:
    virtual ~QVideoFrameTextures() {}
    virtual QRhiTexture* texture(uint plane) const = 0;
};

class Q_MULTIMEDIA_EXPORT QAbstractVideoBuffer
{
public:
    QAbstractVideoBuffer(QVideoFrame::HandleType type, QRhi* rhi = nullptr);
    virtual ~QAbstractVideoBuffer();

    QVideoFrame::HandleType handleType() const;
    QRhi* rhi() const;

    struct MapData
    {
        int nPlanes = 0;
        int bytesPerLine[4] = {};
        uchar* data[4] = {};
        int size[4] = {};
    };

    virtual QVideoFrame::MapMode mapMode() const = 0;
    virtual MapData map(QVideoFrame::MapMode mode) = 0;
    virtual void unmap() = 0;

    virtual std::unique_ptr<QVideoFrameTextures> mapTextures(QRhi*) { return {}; }
    virtual quint64 textureHandle(int) const { return 0; }
    virtual QMatrix4x4 externalTextureMatrix() const { return {}; }

protected:
    QVideoFrame::HandleType m_type;
    QRhi* m_rhi = nullptr;

private:
    Q_DISABLE_COPY(QAbstractVideoBuffer)
};

QT_END_NAMESPACE
