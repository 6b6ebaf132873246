// What a change of a setting costs the window, on the program's own App.
//
// - settings.gui_ms_per_change: GUI-thread time of one tile change (a tile's
//   name, which the tile saves), median of 100 changes made one every 10 ms
//   with the event loop running between them, so that the saves they cause
//   happen meanwhile.
// - settings.writes_per_100_changes: saves written for those 100 changes,
//   until the last is on disk.
// - settings.qsettings_ms_per_change (info): the same change written the way
//   earlier versions did, through a QSettings object of its own that saves
//   when it goes, on the same disk.
//
// Run by hand: bench_settings. Its settings live in a temporary folder
// under the system's temporary location (TMPDIR): put it on the disk to
// measure. On the in-process NDI runtime.
#include "AppController.h"
#include "BenchReport.h"
#include "MainWindowKit.h"
#include "Ndi.h"
#include "SettingsStore.h"
#include "Slot.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? NAN : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    ndi::useInProcessRuntime();
    QTemporaryDir home;
    mainwindow::useTemporaryHome(home);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova"));
    {
        AppController controller;
        SettingsStore& store = SettingsStore::instance();
        // A file of the size a used program has: every tile named.
        for (int i = 0; i < AppController::kSlotCount; ++i)
            controller.slotAt(i)->setAlias(QStringLiteral("Tuile %1 — « caméra »").arg(i));
        if (!store.flush(10000))
            bench::failed("the settings could not be saved: " + store.error().toStdString());
        Slot* tile = controller.slotAt(0);
        const int before = store.saveCount();
        std::vector<double> ms;
        for (int i = 0; i < 100; ++i) {
            QElapsedTimer t;
            t.start();
            tile->setAlias(QStringLiteral("Tribune %1").arg(i));
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            mainwindow::spin(10);
        }
        mainwindow::spinUntil([&] { return store.isSaved(); }, 10000);
        if (!store.isSaved() || !store.error().isEmpty())
            bench::failed("the last change did not reach the disk: " + store.error().toStdString());
        bench::figure("settings.gui_ms_per_change", median(ms), "<=", 0.2, 4);
        bench::figure("settings.writes_per_100_changes", store.saveCount() - before, "<=", 5, 0);

        // The earlier way, on a file of the same size beside it.
        const QString old = home.filePath(QStringLiteral("old.conf"));
        {
            QSettings fill(old, QSettings::IniFormat);
            const QStringList keys = store.allKeys();
            for (const QString& key : keys)
                fill.setValue(key, store.value(key));
        }
        std::vector<double> qsettings;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            QSettings(old, QSettings::IniFormat).setValue(QStringLiteral("slots/0/alias"), QStringLiteral("Tribune %1").arg(i));
            qsettings.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        bench::info("settings.qsettings_ms_per_change", median(qsettings), 3);
    }
    return bench::exitCode();
}
