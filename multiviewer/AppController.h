#pragma once

#include "ControlServer.h"
#include "Drops.h"
#include "NdiFinder.h"
#include "RouterEngine.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

#include <functional>

namespace settings {
struct SaveResult;
}

// Pointers need no more than these declarations here. moc needs the complete type behind a pointer
// property, which is why Q_MOC_INCLUDE names the header of MosaicOutput.
class MireGenerator;
class MosaicOutput;
class Slot;

// The application object, the QML singleton App: the settings of the
// multiviewer, the 64 tiles and the rule that decides which of their
// receivers run, the grid layout, the branding, the mode and the
// test-pattern generators. Lives on the GUI thread.
class AppController : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("MosaicOutput.h")
    Q_PROPERTY(QStringList sources READ sources NOTIFY sourcesChanged)
    Q_PROPERTY(int cols READ cols WRITE setCols NOTIFY layoutChanged)
    Q_PROPERTY(int rows READ rows WRITE setRows NOTIFY layoutChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList colFr READ colFr WRITE setColFr NOTIFY sizesChanged)
    Q_PROPERTY(QVariantList rowFr READ rowFr WRITE setRowFr NOTIFY sizesChanged)
    Q_PROPERTY(int focused READ focused WRITE setFocused NOTIFY focusedChanged)
    Q_PROPERTY(bool fullQuality READ fullQuality WRITE setFullQuality NOTIFY fullQualityChanged)
    Q_PROPERTY(bool showLabels READ showLabels WRITE setShowLabels NOTIFY labelsChanged)
    Q_PROPERTY(double labelSize READ labelSize WRITE setLabelSize NOTIFY labelsChanged)
    Q_PROPERTY(bool labelBold READ labelBold WRITE setLabelBold NOTIFY labelsChanged)
    Q_PROPERTY(QColor labelColor READ labelColor WRITE setLabelColor NOTIFY labelsChanged)
    Q_PROPERTY(QString projectName READ projectName WRITE setProjectName NOTIFY brandChanged)
    Q_PROPERTY(QUrl companyLogo READ companyLogo NOTIFY brandChanged)
    Q_PROPERTY(QUrl clientLogo READ clientLogo NOTIFY brandChanged)
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    Q_PROPERTY(RouterEngine* router READ router CONSTANT)
    Q_PROPERTY(ControlServer* control READ control CONSTANT)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QList<QObject*> mires READ mires NOTIFY miresChanged)
    Q_PROPERTY(QStringList patternNames READ patternNames CONSTANT)
    Q_PROPERTY(QStringList resolutionNames READ resolutionNames CONSTANT)
    Q_PROPERTY(QStringList rateNames READ rateNames CONSTANT)
    Q_PROPERTY(MosaicOutput* mosaic READ mosaic CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY brandChanged)
    Q_PROPERTY(QString titleFont READ titleFont WRITE setTitleFont NOTIFY brandChanged)
    Q_PROPERTY(double titleSize READ titleSize WRITE setTitleSize NOTIFY brandChanged)
    Q_PROPERTY(int titleWeight READ titleWeight WRITE setTitleWeight NOTIFY brandChanged)
    Q_PROPERTY(QColor titleColor READ titleColor WRITE setTitleColor NOTIFY brandChanged)
    Q_PROPERTY(bool titleUppercase READ titleUppercase WRITE setTitleUppercase NOTIFY brandChanged)
    Q_PROPERTY(double titleTracking READ titleTracking WRITE setTitleTracking NOTIFY brandChanged)
    Q_PROPERTY(bool companyTransparent READ companyTransparent WRITE setCompanyTransparent NOTIFY brandChanged)
    Q_PROPERTY(bool companyPlate READ companyPlate WRITE setCompanyPlate NOTIFY brandChanged)
    Q_PROPERTY(bool clientTransparent READ clientTransparent WRITE setClientTransparent NOTIFY brandChanged)
    Q_PROPERTY(bool clientPlate READ clientPlate WRITE setClientPlate NOTIFY brandChanged)
    Q_PROPERTY(QStringList notices READ notices NOTIFY noticesChanged)

public:
    explicit AppController(QObject* parent = nullptr);
    ~AppController() override;

    static constexpr int kSlotCount = 64;

    QStringList sources() const { return m_finder.sources(); }
    RouterEngine* router() { return &m_router; }
    ControlServer* control() const { return m_control; }
    QString mode() const { return m_mode; }
    // Cannot be written inline here: turning a MireGenerator pointer into a QObject pointer needs
    // the complete class, which this header only declares.
    QList<QObject*> mires() const;
    QStringList patternNames() const;
    QStringList resolutionNames() const;
    QStringList rateNames() const;
    MosaicOutput* mosaic() const { return m_mosaic; }
    QString appVersion() const;

    // Grid layout.
    int cols() const { return m_cols; }
    int rows() const { return m_rows; }
    // Derived from the two counts and never stored, so it shares their signal; the initial 2 by 2
    // grid gives 4.
    int visibleCount() const { return m_cols * m_rows; }
    // The stored list is checked against the current count at each read, so one left over from
    // another layout does no harm: {0.7, 0.3} is returned as it is for 2 columns, but with 3
    // columns the length no longer fits and each gets a third.
    QVariantList colFr() const { return fractions(m_colFr, m_cols); }
    QVariantList rowFr() const { return fractions(m_rowFr, m_rows); }
    int focused() const { return m_focused; }
    QVariantList presets() const;
    void setCols(int value);
    void setRows(int value);
    void setColFr(const QVariantList& list);
    void setRowFr(const QVariantList& list);
    void setFocused(int index);
    // `list` when it has exactly `n` entries, each at least 0.01, summing to
    // 1 within 0.001; otherwise `n` equal fractions.
    static QVariantList fractions(const QVariantList& list, int n);

    // Reception and name style.
    bool fullQuality() const { return m_fullQuality; }
    bool showLabels() const { return m_showLabels; }
    double labelSize() const { return m_labelSize; }
    bool labelBold() const { return m_labelBold; }
    QColor labelColor() const { return m_labelColor; }
    void setFullQuality(bool on);
    void setShowLabels(bool on);
    void setLabelSize(double size);
    void setLabelBold(bool on);
    void setLabelColor(const QColor& color);
    void setMode(const QString& mode);

    // Branding.
    QString projectName() const { return m_projectName; }
    // More than a plain read: with transparency on, it may decode the logo, write a PNG and update
    // QSettings. The result is an empty URL when no logo is set or its stored copy has gone.
    QUrl companyLogo();
    QUrl clientLogo();
    QString fontFamily() const { return m_fontFamily; }
    QString titleFont() const { return m_titleFont; }
    double titleSize() const { return m_titleSize; }
    int titleWeight() const { return m_titleWeight; }
    QColor titleColor() const { return m_titleColor; }
    bool titleUppercase() const { return m_titleUppercase; }
    double titleTracking() const { return m_titleTracking; }
    bool companyTransparent() const { return m_companyTransparent; }
    bool companyPlate() const { return m_companyPlate; }
    bool clientTransparent() const { return m_clientTransparent; }
    bool clientPlate() const { return m_clientPlate; }
    void setProjectName(const QString& name);
    void setFontFamily(const QString& family);
    void setTitleFont(const QString& family);
    // Infinite and NaN values are dropped first; NaN differs even from itself, so it would pass
    // the test for a change every time. The rest is held to 20 to 72 before the comparison: 90
    // becomes 72, and sending 90 again then changes nothing and emits nothing.
    void setTitleSize(double size);
    // Held to the steps 0 to 5, so 9 is stored as 5.
    void setTitleWeight(int weight);
    void setTitleColor(const QColor& color);
    void setTitleUppercase(bool on);
    // Non-finite values are ignored and the rest is held to 0 to 12.
    void setTitleTracking(double tracking);
    // Sets the flag without touching a picture. The transparent version is made when brandChanged
    // leads QML to read companyLogo again.
    void setCompanyTransparent(bool on);
    void setCompanyPlate(bool on);
    void setClientTransparent(bool on);
    void setClientPlate(bool on);

    // The picture of a logo for a test-pattern generator, on its plate
    // when asked.
    QImage logoForMire(const QUrl& url, bool plate) const;

    // The problems the window shows under the banner, one French line each,
    // in the order they were first raised. Whoever finds a problem raises
    // its line under a key of its own and clears it (an empty text) once
    // the problem is gone; the same text again changes nothing.
    QStringList notices() const;
    void setNotice(const QString& key, const QString& text);

    // The receiver rule: every tile that is shown (viewer mode) or forwards
    // receives; the others do not.
    void applyVisibility();
    void restartAll();

    Q_INVOKABLE void resetSizes();
    Q_INVOKABLE Slot* slotAt(int index) const;
    Q_INVOKABLE void assign(int index, const QString& sourceName);
    Q_INVOKABLE void setPreset(int cols, int rows);
    // A file that storeLogo refuses leaves the present logo in place and emits nothing. On success
    // the signal goes out even if the path is unchanged, because a new picture with the same
    // suffix lands under the same name.
    Q_INVOKABLE void setCompanyLogo(const QUrl& file);
    // Forgets the path and its setting but leaves the copy in the logo folder.
    Q_INVOKABLE void clearCompanyLogo();
    Q_INVOKABLE void setClientLogo(const QUrl& file);
    Q_INVOKABLE void clearClientLogo();
    Q_INVOKABLE void openNdiSite();
    Q_INVOKABLE void openNdiLicense();
    Q_INVOKABLE void openQtLicense();
    Q_INVOKABLE void openTerms();
    // Runs through the individual setters, so brandChanged comes once for each value that really
    // differed. The values repeat the initial ones of the members below and must be kept equal to
    // them. The project name and the general font stay.
    Q_INVOKABLE void resetTitleStyle();
    Q_INVOKABLE void openNotice();
    Q_INVOKABLE void addMire();
    Q_INVOKABLE void addClock();
    Q_INVOKABLE void removeMire(int index);
    Q_INVOKABLE void startMire(int index);
    Q_INVOKABLE void stopAllMires();
    Q_INVOKABLE void setForward(int index, bool on);

signals:
    void sourcesChanged();
    void layoutChanged();
    void sizesChanged();
    void focusedChanged();
    void fullQualityChanged();
    void labelsChanged();
    void brandChanged();
    void modeChanged();
    void miresChanged();
    void noticesChanged();

private:
    friend class tst_AppController;

    void readSettings();
    bool wanted(const Slot* slot) const;
    bool fullFor(const Slot* slot) const;
    // Stops the running receivers of the tiles `which` picks, without waiting
    // for their runs to end.
    void stopReceivers(const std::function<bool(const Slot*)>& which);
    // True when the count changed; `apply` runs the receiver rule after.
    bool changeCount(int& count, QVariantList& fractions, int value, const char* countKey, const char* frKey,
                     bool apply = true);
    void openBesideProgram(const QString& file);

    // Logo files.
    QString& logoPath(const QString& name);
    void chooseLogo(const QString& name, const QUrl& file);
    void forgetLogo(const QString& name);
    void logoWritten(const settings::SaveResult& result);
    void retryLogos();
    QString storeLogo(const QUrl& url, const QString& name);
    QUrl displayLogo(const QUrl& url, bool transparent, const QString& name);
    QUrl logoUrl(const QString& path, bool transparent, const QString& name);
    template <typename T>
    void setBrand(T& member, const T& value, const char* key);

    void logDrops();

    NdiFinder m_finder;
    RouterEngine m_router;
    // Once a minute, what overload made the program drop, when it dropped
    // anything.
    QTimer m_dropLog;
    ndi::DropTotals m_dropsLogged{};
    QString m_mode = QStringLiteral("viewer");
    QList<Slot*> m_slots;
    int m_cols = 2;
    int m_rows = 2;
    int m_focused = -1;
    QVariantList m_colFr;
    QVariantList m_rowFr;
    bool m_fullQuality = false;
    bool m_showLabels = true;
    double m_labelSize = 12;
    bool m_labelBold = true;
    QColor m_labelColor = Qt::white;
    QString m_projectName;
    QString m_companyLogoPath;
    QString m_clientLogoPath;
    QString m_fontFamily;
    QString m_titleFont;
    double m_titleSize = 42;
    double m_titleTracking = 0;
    int m_titleWeight = 3;
    QColor m_titleColor = Qt::white;
    bool m_titleUppercase = false;
    bool m_companyTransparent = false;
    bool m_companyPlate = false;
    bool m_clientTransparent = false;
    bool m_clientPlate = false;
    // Logos chosen whose copy could not be written yet, by name.
    QHash<QString, QUrl> m_pendingLogos;
    QTimer m_logoRetry;
    QString m_logoError;
    QList<QPair<QString, QString>> m_notices; // key, line
    QList<MireGenerator*> m_mires;
    MosaicOutput* m_mosaic = nullptr;
    ControlServer* m_control = nullptr;
};
