/*
 * Keeps the window's state in memory and turns a change into a write to SettingsStore, a signal
 * for QML and, where reception is concerned, a pass of applyVisibility(). Settings are read once
 * at construction, before the tiles exist; after that the members are what the getters serve and
 * the store only follows them. wanted() says which tiles should receive and fullFor() at what
 * quality, and both read members and tile state, so these must be updated before the rule runs.
 * Receivers, generators and the mosaic run on their own and are stopped in two steps, a request to
 * all and then the wait.
 */
#include "AppController.h"

#include "Formats.h"
#include "MireGenerator.h"
#include "MosaicOutput.h"
#include "Ndi.h"
#include "Patterns.h"
#include "SettingsStore.h"
#include "Slot.h"
#include "StoredNumbers.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLoggingCategory>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcApp, "korvane.app")

namespace {

// Keeps an object away from the QML engine's garbage collector: the
// program owns everything it hands to QML, except App itself.
void keepOwnership(QObject* object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
}

} // namespace

// The order matters: settings come first because the last call, applyVisibility(), needs the mode
// and the grid size, and the tiles must exist before it walks them. The tiles, generators, mosaic
// and control server are children of this object, so QObject's destructor deletes them.
AppController::AppController(QObject* parent) : QObject(parent)
{
    readSettings();
    // The router is a member, not a heap object of its own, so nothing may ever delete it
    // separately.
    keepOwnership(&m_router);
    m_slots.reserve(kSlotCount);
    for (int i = 0; i < kSlotCount; ++i) {
        auto* slot = new Slot(i, this);
        keepOwnership(slot);
        keepOwnership(slot->receiver());
        m_slots.append(slot);
    }
    // Being set is enough: the variable may even be empty. first() is valid here because the loop
    // above has just filled the list.
    if (qEnvironmentVariableIsSet("ORN_DEBUG")) {
        qCInfo(lcApp).noquote() << "réglages :" << ('"' + SettingsStore::instance().fileName() + '"') << "fenêtre 1 ="
                                << ('"' + m_slots.first()->sourceName() + '"');
    }
    m_mosaic = new MosaicOutput(this);
    keepOwnership(m_mosaic);
    m_control = new ControlServer(&m_router, &SettingsStore::instance(), this);
    keepOwnership(m_control);
    addMire();
    connect(&m_finder, &NdiFinder::sourcesChanged, this, &AppController::sourcesChanged);
    connect(&m_finder, &NdiFinder::sourcesChanged, this, [this] { m_router.setDiscovered(m_finder.sources()); });
    setNotice(QStringLiteral("ndi"), QString::fromStdString(ndi::runtimeProblem()));
    m_logoRetry.setSingleShot(true);
    m_logoRetry.setInterval(SettingsStore::kRetryMs);
    connect(&m_logoRetry, &QTimer::timeout, this, &AppController::retryLogos);
    SettingsStore* store = &SettingsStore::instance();
    const auto showSaving = [this, store] { setNotice(QStringLiteral("settings"), store->error()); };
    connect(store, &SettingsStore::errorChanged, this, showSaving);
    // Called once by hand, since an error raised before the connection was made would otherwise
    // stay unseen until the next change.
    showSaving();
    // The totals at this moment are the baseline, so the first logged line covers only what is
    // dropped from here on.
    m_dropsLogged = ndi::dropTotals();
    m_dropLog.setInterval(60000);
    connect(&m_dropLog, &QTimer::timeout, this, &AppController::logDrops);
    m_dropLog.start();
    applyVisibility();
}

// Compares the running totals with those of the previous call and moves the baseline on even when
// nothing is logged, so a drop is never reported twice.
void AppController::logDrops()
{
    const ndi::DropTotals now = ndi::dropTotals();
    const QString line = ndi::dropLine(m_dropsLogged, now);
    m_dropsLogged = now;
    if (!line.isEmpty())
        qCWarning(lcApp).noquote() << line;
}

// The children are deleted later, by QObject's destructor, so every pointer used in this body is
// still valid.
AppController::~AppController()
{
    // Every thread is asked to end first and joined afterwards, so the
    // shut-down waits for the slowest of them, not for their sum.
    m_finder.requestStop();
    m_mosaic->requestStop();
    for (MireGenerator* mire : std::as_const(m_mires))
        mire->requestStop();
    for (Slot* slot : std::as_const(m_slots))
        slot->receiver()->requestStop();
    m_router.requestStop();
    m_mosaic->stop();
    for (MireGenerator* mire : std::as_const(m_mires))
        mire->stop();
    QList<NdiReceiver*> receivers;
    for (Slot* slot : std::as_const(m_slots))
        receivers.append(slot->receiver());
    NdiReceiver::stopAll(receivers);
}

// Fills the members directly, with no signal and no write back, so it belongs in construction,
// before anything listens. The defaults given here repeat the header's initial values; change both
// together.
void AppController::readSettings()
{
    const SettingsStore& s = SettingsStore::instance();
    // Stored counts are clamped like those of changeCount(): 0 becomes 1 and 12 becomes 8. With 8
    // × 8 at most, visibleCount() never exceeds the 64 tiles.
    m_cols = qBound(1, s.value(QStringLiteral("grid/cols"), 2).toInt(), 8);
    m_rows = qBound(1, s.value(QStringLiteral("grid/rows"), 2).toInt(), 8);
    m_fullQuality = s.value(QStringLiteral("grid/fullQuality"), false).toBool();
    // Kept as stored, unchecked: colFr() and rowFr() pass the lists through fractions() at each
    // reading.
    m_colFr = s.value(QStringLiteral("grid/colFr")).toList();
    m_rowFr = s.value(QStringLiteral("grid/rowFr")).toList();
    m_showLabels = s.value(QStringLiteral("labels/show"), true).toBool();
    m_labelSize = stored::number(s, QStringLiteral("labels/size"), 12.0);
    m_labelBold = s.value(QStringLiteral("labels/bold"), true).toBool();
    m_labelColor = QColor::fromString(s.value(QStringLiteral("labels/color"), QStringLiteral("#ffffff")).toString());
    m_projectName = s.value(QStringLiteral("brand/project")).toString();
    m_companyLogoPath = s.value(QStringLiteral("brand/companyLogo")).toString();
    m_clientLogoPath = s.value(QStringLiteral("brand/clientLogo")).toString();
    m_fontFamily = s.value(QStringLiteral("brand/font")).toString();
    m_titleFont = s.value(QStringLiteral("brand/titleFont")).toString();
    m_titleSize = stored::number(s, QStringLiteral("brand/titleSize"), 42.0);
    m_titleWeight = s.value(QStringLiteral("brand/titleWeight"), 3).toInt();
    m_titleColor = s.value(QStringLiteral("brand/titleColor"), QColor(Qt::white)).value<QColor>();
    m_titleUppercase = s.value(QStringLiteral("brand/titleUpper"), false).toBool();
    m_titleTracking = stored::number(s, QStringLiteral("brand/titleTracking"), 0.0);
    m_companyTransparent = s.value(QStringLiteral("brand/companyTransparent"), false).toBool();
    m_companyPlate = s.value(QStringLiteral("brand/companyPlate"), false).toBool();
    m_clientTransparent = s.value(QStringLiteral("brand/clientTransparent"), false).toBool();
    m_clientPlate = s.value(QStringLiteral("brand/clientPlate"), false).toBool();
    // Anything but "router", a missing key included, gives the viewer, as in setMode().
    m_mode = s.value(QStringLiteral("app/mode")).toString() == QLatin1String("router") ? QStringLiteral("router")
                                                                                      : QStringLiteral("viewer");
}

// QML needs a list of plain QObject pointers, so the typed list is copied on each call.
QList<QObject*> AppController::mires() const
{
    QList<QObject*> list;
    list.reserve(m_mires.size());
    for (MireGenerator* mire : m_mires)
        list.append(mire);
    return list;
}

QStringList AppController::patternNames() const
{
    return patterns::kindNames();
}

QStringList AppController::resolutionNames() const
{
    return formats::resolutionNames();
}

QStringList AppController::rateNames() const
{
    return formats::rateNames();
}

QString AppController::appVersion() const
{
    return QCoreApplication::applicationVersion();
}

// Gives null outside 0 to 63, which assign() and setForward() rely on to ignore a bad index.
Slot* AppController::slotAt(int index) const
{
    return index >= 0 && index < m_slots.size() ? m_slots.at(index) : nullptr;
}

// ---- notices ----

QStringList AppController::notices() const
{
    QStringList lines;
    lines.reserve(m_notices.size());
    for (const auto& notice : m_notices)
        lines.append(notice.second);
    return lines;
}

// A key has at most one line. A new text replaces the old one in place, so the line keeps its
// position; one that was cleared and comes back goes to the end.
void AppController::setNotice(const QString& key, const QString& text)
{
    const auto it = std::find_if(m_notices.begin(), m_notices.end(), [&](const auto& n) { return n.first == key; });
    if (it == m_notices.end()) {
        if (text.isEmpty())
            return;
        m_notices.append({key, text});
    } else if (text.isEmpty()) {
        m_notices.erase(it);
    } else if (it->second != text) {
        it->second = text;
    } else {
        return;
    }
    emit noticesChanged();
}

// ---- the receiver rule ----

bool AppController::wanted(const Slot* slot) const
{
    // Tiles are shown in index order: a 3 × 2 grid in viewer mode wants tiles 0 to 5. In router
    // mode only forwarding counts.
    return (m_mode == QLatin1String("viewer") && slot->index() < visibleCount()) || slot->forwardEnabled();
}

// The answer is handed to a receiver when it starts, so a change of either condition takes effect
// only through a stop and a new start.
bool AppController::fullFor(const Slot* slot) const
{
    return m_fullQuality || slot->forwardEnabled();
}

// Can be called at any time: a receiver that is already running and still wanted is left alone.
// For the same reason it does not apply a new quality by itself; restartAll() and setForward()
// stop the receivers first.
void AppController::applyVisibility()
{
    stopReceivers([this](const Slot* slot) { return !wanted(slot) || slot->sourceName().isEmpty(); });
    for (Slot* slot : std::as_const(m_slots)) {
        NdiReceiver* rx = slot->receiver();
        if (wanted(slot) && !slot->sourceName().isEmpty() && !rx->isActive())
            rx->start(slot->sourceName(), fullFor(slot));
    }
}

void AppController::stopReceivers(const std::function<bool(const Slot*)>& which)
{
    for (Slot* slot : std::as_const(m_slots))
        if (slot->receiver()->isActive() && which(slot))
            slot->receiver()->stopWithoutWaiting();
}

// Works only as long as isActive() is false right after stopWithoutWaiting(): applyVisibility()
// skips the receivers that still count as active.
void AppController::restartAll()
{
    stopReceivers([](const Slot*) { return true; });
    applyVisibility();
}

void AppController::assign(int index, const QString& sourceName)
{
    Slot* slot = slotAt(index);
    if (!slot)
        return;
    slot->setSourceName(sourceName);
    // Neither waits for the run going on: the window goes on meanwhile.
    if (sourceName.isEmpty())
        slot->receiver()->stopWithoutWaiting();
    else
        slot->receiver()->start(sourceName, fullFor(slot));
}

void AppController::setForward(int index, bool on)
{
    Slot* slot = slotAt(index);
    if (!slot || slot->forwardEnabled() == on)
        return;
    slot->setForwardEnabled(on);
    // Forwarding changes what fullFor() answers, so a running receiver is stopped here and started
    // again below at the new quality, if the tile is still wanted.
    if (slot->receiver()->isActive())
        slot->receiver()->stopWithoutWaiting();
    applyVisibility();
}

void AppController::setFullQuality(bool on)
{
    if (on == m_fullQuality)
        return;
    // Set before restartAll(), whose new starts read it through fullFor().
    m_fullQuality = on;
    SettingsStore::instance().setValue(QStringLiteral("grid/fullQuality"), on);
    emit fullQualityChanged();
    restartAll();
}

void AppController::setMode(const QString& mode)
{
    const QString value = mode == QLatin1String("router") ? QStringLiteral("router") : QStringLiteral("viewer");
    if (value == m_mode)
        return;
    m_mode = value;
    SettingsStore::instance().setValue(QStringLiteral("app/mode"), m_mode);
    if (m_mode == QLatin1String("viewer")) {
        applyVisibility();
    } else {
        // Leaving the viewer can only reduce the wanted tiles, and forwarding ones were wanted
        // already, so there is nothing to start.
        stopReceivers([](const Slot* slot) { return !slot->forwardEnabled(); });
    }
    emit modeChanged();
}

// ---- name style ----

void AppController::setShowLabels(bool on)
{
    if (on == m_showLabels)
        return;
    m_showLabels = on;
    SettingsStore::instance().setValue(QStringLiteral("labels/show"), on);
    emit labelsChanged();
}

void AppController::setLabelSize(double size)
{
    // NaN and infinities are refused before they reach the store, and a value equal but for
    // rounding writes nothing.
    if (!std::isfinite(size) || qFuzzyCompare(size, m_labelSize))
        return;
    m_labelSize = size;
    SettingsStore::instance().setValue(QStringLiteral("labels/size"), size);
    emit labelsChanged();
}

void AppController::setLabelBold(bool on)
{
    if (on == m_labelBold)
        return;
    m_labelBold = on;
    SettingsStore::instance().setValue(QStringLiteral("labels/bold"), on);
    emit labelsChanged();
}

void AppController::setLabelColor(const QColor& color)
{
    if (color == m_labelColor)
        return;
    m_labelColor = color;
    // Saved as #rrggbb text, a form that readSettings() parses back with QColor::fromString().
    SettingsStore::instance().setValue(QStringLiteral("labels/color"), color.name(QColor::HexRgb));
    emit labelsChanged();
}

// ---- grid layout ----

QVariantList AppController::fractions(const QVariantList& list, int n)
{
    if (n <= 0)
        return {};
    if (list.size() == n) {
        // The settings store gives lists back as texts: hand out numbers.
        QVariantList numbers;
        numbers.reserve(n);
        double sum = 0;
        for (const QVariant& v : list) {
            bool ok = false;
            const double f = v.toDouble(&ok);
            // Breaking off leaves fewer than n numbers, which the size test below turns into equal
            // parts. A NaN passes this test but makes the sum NaN, and then the comparison with
            // 0.001 fails.
            if (!ok || f < 0.01)
                break;
            numbers.append(f);
            sum += f;
        }
        if (numbers.size() == n && std::fabs(sum - 1.0) < 0.001)
            return numbers;
    }
    // Reached for a wrong size, a bad entry or a wrong sum: {0.25, 0.75} with n = 2 is returned as
    // it is, with n = 3 it gives three times 1/3.
    QVariantList equal;
    equal.reserve(n);
    for (int i = 0; i < n; ++i)
        equal.append(1.0 / n);
    return equal;
}

QVariantList AppController::presets() const
{
    static const int table[][2] = {{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {4, 3},
                                   {4, 4}, {5, 4}, {6, 4}, {8, 4}, {8, 8}};
    QVariantList list;
    for (const auto& [c, r] : table) {
        list.append(QVariantMap{{QStringLiteral("cols"), c},
                                {QStringLiteral("rows"), r},
                                {QStringLiteral("label"), QStringLiteral("%1×%2").arg(c).arg(r)}});
    }
    return list;
}

// Serves columns and rows alike: `count` and `fractions` are the members themselves, changed in
// place. The comparison comes after the clamp, so asking for 9 when the count is 8 does nothing
// and returns false.
bool AppController::changeCount(int& count, QVariantList& fractions, int value, const char* countKey,
                                const char* frKey, bool apply)
{
    value = qBound(1, value, 8);
    if (value == count)
        return false;
    count = value;
    SettingsStore& s = SettingsStore::instance();
    s.setValue(QLatin1String(countKey), count);
    // The old proportions were for the old count. Once cleared, the getter gives equal parts:
    // going from 2 to 4 columns gives 0.25 each.
    fractions.clear();
    s.remove(QLatin1String(frKey));
    emit sizesChanged();
    // The focused tile may no longer be in the new grid: tile 7 is shown in 3 × 3 but not in 2 ×
    // 2. -1 means none.
    if (m_focused != -1) {
        m_focused = -1;
        emit focusedChanged();
    }
    emit layoutChanged();
    if (apply)
        applyVisibility();
    return true;
}

void AppController::setCols(int value)
{
    changeCount(m_cols, m_colFr, value, "grid/cols", "grid/colFr");
}

void AppController::setRows(int value)
{
    changeCount(m_rows, m_rowFr, value, "grid/rows", "grid/rowFr");
}

// Takes the list as it comes and always signals; a list that does not fit is replaced by equal
// parts on reading, not here.
void AppController::setColFr(const QVariantList& list)
{
    m_colFr = list;
    SettingsStore::instance().setValue(QStringLiteral("grid/colFr"), list);
    emit sizesChanged();
}

void AppController::setRowFr(const QVariantList& list)
{
    m_rowFr = list;
    SettingsStore::instance().setValue(QStringLiteral("grid/rowFr"), list);
    emit sizesChanged();
}

// Removes the keys instead of writing equal parts, so the next start finds no list and computes
// them for whatever count is stored.
void AppController::resetSizes()
{
    m_colFr.clear();
    m_rowFr.clear();
    SettingsStore& s = SettingsStore::instance();
    s.remove(QStringLiteral("grid/colFr"));
    s.remove(QStringLiteral("grid/rowFr"));
    emit sizesChanged();
}

void AppController::setPreset(int cols, int rows)
{
    // Both sizes first, each with its signals, then the receiver rule once:
    // 8 × 8 to 1 × 1 stops its 63 receivers in one go instead of two.
    const bool colsChanged = changeCount(m_cols, m_colFr, cols, "grid/cols", "grid/colFr", false);
    // Kept as a statement of its own: written inside the || below, it would be skipped whenever
    // the columns had changed.
    const bool rowsChanged = changeCount(m_rows, m_rowFr, rows, "grid/rows", "grid/rowFr", false);
    if (colsChanged || rowsChanged)
        applyVisibility();
}

// Changes only what the window shows: the index is not checked, not saved, and no receiver is
// started or stopped.
void AppController::setFocused(int index)
{
    if (index == m_focused)
        return;
    m_focused = index;
    emit focusedChanged();
}

// ---- test-pattern generators ----

void AppController::addMire()
{
    // Numbered from the length of the list, clocks included: with two generators present the next
    // is "Mire 3".
    auto* mire = new MireGenerator(QStringLiteral("Mire %1").arg(m_mires.size() + 1), this);
    keepOwnership(mire);
    m_mires.append(mire);
    emit miresChanged();
}

// A clock is an ordinary generator with another pattern and no tone. It sits in the same list, so
// removeMire() and startMire() reach it by the same index.
void AppController::addClock()
{
    auto* mire = new MireGenerator(QStringLiteral("Horloge"), this);
    keepOwnership(mire);
    mire->setPattern(int(patterns::Kind::RadioClock));
    mire->setTone(false);
    m_mires.append(mire);
    emit miresChanged();
}

void AppController::removeMire(int index)
{
    if (index < 0 || index >= m_mires.size())
        return;
    // Taken out of the list first, then stopped, and deleted only once control is back in the
    // event loop, since QML may still be using the object while it makes this call.
    MireGenerator* mire = m_mires.takeAt(index);
    mire->stop();
    mire->deleteLater();
    emit miresChanged();
}

void AppController::startMire(int index)
{
    if (index < 0 || index >= m_mires.size())
        return;
    const QImage client = logoForMire(clientLogo(), m_clientPlate);
    const QImage company = logoForMire(companyLogo(), m_companyPlate);
    // The company's picture goes first, the client's second. Both are QImage, so the compiler
    // would not notice a swap.
    m_mires.at(index)->start(company, client);
}

// Asks all of them before waiting for any, as the destructor does. The generators stay in the list
// and can be started again.
void AppController::stopAllMires()
{
    for (MireGenerator* mire : std::as_const(m_mires))
        mire->requestStop();
    for (MireGenerator* mire : std::as_const(m_mires))
        mire->stop();
}

// ---- documents ----

void AppController::openBesideProgram(const QString& file)
{
    // `file` must begin with a slash, because the folder's path is joined to it without one:
    // /opt/app and /Notice.pdf give /opt/app/Notice.pdf.
    const QString path = QDir(QCoreApplication::applicationDirPath() + file).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void AppController::openNdiSite()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://ndi.video/")));
}

void AppController::openNotice()
{
    openBesideProgram(QStringLiteral("/Notice.pdf"));
}

void AppController::openNdiLicense()
{
    openBesideProgram(QStringLiteral("/libndi_licenses.txt"));
}

void AppController::openQtLicense()
{
    openBesideProgram(QStringLiteral("/licences_Qt.txt"));
}

void AppController::openTerms()
{
    openBesideProgram(QStringLiteral("/Conditions_utilisation.txt"));
}
