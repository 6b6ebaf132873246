// The branding half of AppController: the project title and its style, and
// the two logos with the copies and transparent versions kept on disk.
#include "AppController.h"

#include "FileSave.h"
#include "Logos.h"
#include "Patterns.h"
#include "SettingsStore.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {

// Larger files are refused as logos before they are read.
constexpr qint64 kMaxLogoFileBytes = qint64(256) << 20;

QString logoFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/logos");
}

QString transparentSourceKey(const QString& name)
{
    return QStringLiteral("brand/") + name + QStringLiteral("TransparentSource");
}

// Dates a new logo file now, and in any case after `previous`, the date of
// the file it replaces: the logo's URL carries this date and must change
// with the picture, also when two pictures come within a millisecond.
void stampAfter(const QString& path, const QDateTime& previous)
{
    QDateTime stamp = QDateTime::currentDateTime();
    if (previous.isValid() && stamp <= previous)
        stamp = previous.addMSecs(1);
    // Qt sets a file's times only through an open file.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        file.setFileTime(stamp, QFileDevice::FileModificationTime);
}

} // namespace

template <typename T>
void AppController::setBrand(T& member, const T& value, const char* key)
{
    if (member == value)
        return;
    member = value;
    SettingsStore::instance().setValue(QLatin1String(key), value);
    emit brandChanged();
}

void AppController::setProjectName(const QString& name)
{
    setBrand(m_projectName, name, "brand/project");
}

void AppController::setFontFamily(const QString& family)
{
    setBrand(m_fontFamily, family, "brand/font");
}

void AppController::setTitleFont(const QString& family)
{
    setBrand(m_titleFont, family, "brand/titleFont");
}

void AppController::setTitleSize(double size)
{
    if (!std::isfinite(size))
        return;
    setBrand(m_titleSize, qBound(20.0, size, 72.0), "brand/titleSize");
}

void AppController::setTitleWeight(int weight)
{
    setBrand(m_titleWeight, qBound(0, weight, 5), "brand/titleWeight");
}

void AppController::setTitleColor(const QColor& color)
{
    setBrand(m_titleColor, color, "brand/titleColor");
}

void AppController::setTitleUppercase(bool on)
{
    setBrand(m_titleUppercase, on, "brand/titleUpper");
}

void AppController::setTitleTracking(double tracking)
{
    if (!std::isfinite(tracking))
        return;
    setBrand(m_titleTracking, qBound(0.0, tracking, 12.0), "brand/titleTracking");
}

void AppController::setCompanyTransparent(bool on)
{
    setBrand(m_companyTransparent, on, "brand/companyTransparent");
}

void AppController::setCompanyPlate(bool on)
{
    setBrand(m_companyPlate, on, "brand/companyPlate");
}

void AppController::setClientTransparent(bool on)
{
    setBrand(m_clientTransparent, on, "brand/clientTransparent");
}

void AppController::setClientPlate(bool on)
{
    setBrand(m_clientPlate, on, "brand/clientPlate");
}

void AppController::resetTitleStyle()
{
    setTitleFont(QString());
    setTitleSize(42);
    setTitleWeight(3);
    setTitleColor(Qt::white);
    setTitleUppercase(false);
    setTitleTracking(0);
}

void AppController::setCompanyLogo(const QUrl& file)
{
    chooseLogo(QStringLiteral("company"), file);
}

void AppController::clearCompanyLogo()
{
    forgetLogo(QStringLiteral("company"));
}

void AppController::setClientLogo(const QUrl& file)
{
    chooseLogo(QStringLiteral("client"), file);
}

void AppController::clearClientLogo()
{
    forgetLogo(QStringLiteral("client"));
}

QString& AppController::logoPath(const QString& name)
{
    return name == QLatin1String("company") ? m_companyLogoPath : m_clientLogoPath;
}

void AppController::chooseLogo(const QString& name, const QUrl& file)
{
    m_pendingLogos.remove(name);
    const QString stored = storeLogo(file, name);
    if (stored.isEmpty())
        return;
    logoPath(name) = stored;
    SettingsStore::instance().setValue(QStringLiteral("brand/") + name + QStringLiteral("Logo"), stored);
    emit brandChanged();
}

void AppController::forgetLogo(const QString& name)
{
    m_pendingLogos.remove(name);
    logoPath(name).clear();
    SettingsStore::instance().remove(QStringLiteral("brand/") + name + QStringLiteral("Logo"));
    emit brandChanged();
}

// A logo file written, or not: a failure is said in the window and the log
// until a logo file is written again, and tried again meanwhile.
void AppController::logoWritten(const settings::SaveResult& result)
{
    const QString text = result.ok ? QString()
                                   : QStringLiteral("Logo non enregistré : %1 (%2)").arg(result.reason, result.folder);
    if (!result.ok && !m_logoRetry.isActive())
        m_logoRetry.start();
    if (text == m_logoError)
        return;
    m_logoError = text;
    if (!text.isEmpty())
        qCWarning(lcApp).noquote() << text;
    // Also reached while QML reads a logo's URL: the notices change after.
    QMetaObject::invokeMethod(this, [this, text] { setNotice(QStringLiteral("logos"), text); }, Qt::QueuedConnection);
}

void AppController::retryLogos()
{
    const QHash<QString, QUrl> pending = m_pendingLogos;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        chooseLogo(it.key(), it.value());
    // A transparent version that could not be saved is made again when the
    // logos are read.
    if (!m_logoError.isEmpty())
        emit brandChanged();
}

QUrl AppController::companyLogo()
{
    return logoUrl(m_companyLogoPath, m_companyTransparent, QStringLiteral("company"));
}

QUrl AppController::clientLogo()
{
    return logoUrl(m_clientLogoPath, m_clientTransparent, QStringLiteral("client"));
}

// A stored logo keeps its path when another picture replaces it: the
// modification time in the query gives the new picture a new URL, so the
// screens that show it reload it (the transparent version does the same).
QUrl AppController::logoUrl(const QString& path, bool transparent, const QString& name)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return displayLogo(QUrl(), transparent, name);
    QUrl url = QUrl::fromLocalFile(path);
    if (!transparent)
        url.setQuery(QString::number(info.lastModified().toMSecsSinceEpoch()));
    return displayLogo(url, transparent, name);
}

// Copies the chosen file into the logo folder as <name>.<suffix> and returns
// the copy's path, or an empty text when nothing could be stored. Only a
// picture that decodes is stored. The new copy is written beside the
// earlier one, checked and flushed, and put in its place in one step; the
// copies under other suffixes go only after that, so a failure at any point
// (or the stored copy chosen again) never loses the logo already there. A
// copy that could not be written is tried again later.
QString AppController::storeLogo(const QUrl& url, const QString& name)
{
    const QString source = url.isLocalFile() ? url.toLocalFile() : url.toString();
    const QFileInfo sourceInfo(source);
    if (source.isEmpty() || !sourceInfo.isFile() || !sourceInfo.isReadable())
        return QString();
    // Far beyond any logo; refused before a byte of it is read.
    if (sourceInfo.size() > kMaxLogoFileBytes)
        return QString();

    const QString folder = logoFolder();
    const QString destination = folder + QLatin1Char('/') + name + QLatin1Char('.') + sourceInfo.suffix().toLower();
    if (sourceInfo.canonicalFilePath() == QFileInfo(destination).canonicalFilePath()) {
        SettingsStore::instance().remove(transparentSourceKey(name));
        return destination;
    }
    if (patterns::loadLogo(QUrl::fromLocalFile(source)).isNull() || !logos::jpegIsWhole(source))
        return QString();
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = in.readAll();
    if (bytes.size() != sourceInfo.size())
        return QString();

    // The newest date among the copies it replaces: the new one is dated
    // after it.
    QDir dir(folder);
    QDateTime previous;
    for (const QString& old : dir.entryList({name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden))
        previous = std::max(previous, QFileInfo(dir.filePath(old)).lastModified());
    settings::removeLeftovers(destination);
    const settings::SaveResult written = settings::writeFileAtomically(destination, bytes);
    logoWritten(written);
    if (!written.ok) {
        m_pendingLogos.insert(name, url);
        return QString();
    }
    const QString kept = QFileInfo(destination).fileName();
    for (const QString& old : dir.entryList({name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden))
        if (old != kept)
            dir.remove(old);
    stampAfter(destination, previous);
    // The stored path is the same as before: forget the transparent picture
    // made from the earlier copy.
    SettingsStore::instance().remove(transparentSourceKey(name));
    return destination;
}

QUrl AppController::displayLogo(const QUrl& url, bool transparent, const QString& name)
{
    if (!transparent || url.isEmpty())
        return url;
    const QString output = logoFolder() + QLatin1Char('/') + name + QStringLiteral("_transparent.png");
    const QString source = url.scheme() == QLatin1String("qrc")
                               ? QLatin1Char(':') + url.path(QUrl::FullyDecoded)
                               : url.toLocalFile();

    SettingsStore& settings = SettingsStore::instance();
    const QFileInfo outputInfo(output);
    const QFileInfo sourceInfo(source);
    const bool reuse = outputInfo.exists()
                       && (!sourceInfo.exists() || source.startsWith(QLatin1Char(':'))
                           || sourceInfo.lastModified() <= outputInfo.lastModified())
                       && settings.value(transparentSourceKey(name)).toString() == source;
    if (!reuse) {
        QImage image = patterns::loadLogo(url);
        if (image.isNull())
            return url;
        image = image.convertToFormat(QImage::Format_ARGB32);
        logos::clearBorderBackground(image);
        const QDateTime previous = outputInfo.exists() ? outputInfo.lastModified() : QDateTime();
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return url;
        const settings::SaveResult written = settings::writeFileAtomically(output, png);
        logoWritten(written);
        if (!written.ok)
            return url;
        stampAfter(output, previous);
        settings.setValue(transparentSourceKey(name), source);
    }
    QUrl result = QUrl::fromLocalFile(output);
    result.setQuery(QString::number(QFileInfo(output).lastModified().toMSecsSinceEpoch()));
    return result;
}

QImage AppController::logoForMire(const QUrl& url, bool plate) const
{
    QUrl plain = url;
    plain.setQuery(QString());
    const QImage logo = patterns::loadLogo(plain);
    if (logo.isNull() || !plate)
        return logo;
    return logos::onPlate(logo);
}
