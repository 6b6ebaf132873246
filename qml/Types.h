// Registration of the program's classes in the Korvane QML module. The
// classes live in their own libraries; the module registers them from here.
#pragma once

#include "AppController.h"
#include "ClockItem.h"
#include "ControlServer.h"
#include "MireGenerator.h"
#include "MosaicOutput.h"
#include "NdiReceiver.h"
#include "NdiVideoSurface.h"
#include "RouterEngine.h"
#include "RouterOutput.h"
#include "Slot.h"

#include <QtQml/qqml.h>

// The engine creates App the first time a binding reads it, and owns it.
struct AppForeign
{
    Q_GADGET
    QML_FOREIGN(AppController)
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

public:
    static AppController* create(QQmlEngine*, QJSEngine*) { return new AppController; }
};

struct ClockItemForeign
{
    Q_GADGET
    QML_FOREIGN(ClockItem)
    QML_NAMED_ELEMENT(ClockItem)
};

struct ControlServerForeign
{
    Q_GADGET
    QML_FOREIGN(ControlServer)
    QML_NAMED_ELEMENT(ControlServer)
    QML_UNCREATABLE("Créé par App")
};

struct MireGeneratorForeign
{
    Q_GADGET
    QML_FOREIGN(MireGenerator)
    QML_NAMED_ELEMENT(MireGenerator)
    QML_UNCREATABLE("Créé par App")
};

struct MosaicOutputForeign
{
    Q_GADGET
    QML_FOREIGN(MosaicOutput)
    QML_NAMED_ELEMENT(MosaicOutput)
    QML_UNCREATABLE("Créé par App")
};

struct NdiReceiverForeign
{
    Q_GADGET
    QML_FOREIGN(NdiReceiver)
    QML_NAMED_ELEMENT(NdiReceiver)
    QML_UNCREATABLE("Créé par Slot")
};

// The picture inside NdiVideo; screens place NdiVideo, not this.
struct NdiVideoSurfaceForeign
{
    Q_GADGET
    QML_FOREIGN(NdiVideoSurface)
    QML_NAMED_ELEMENT(NdiVideoSurface)
};

struct RouterEngineForeign
{
    Q_GADGET
    QML_FOREIGN(RouterEngine)
    QML_NAMED_ELEMENT(RouterEngine)
    QML_UNCREATABLE("Créé par App")
};

struct RouterOutputForeign
{
    Q_GADGET
    QML_FOREIGN(RouterOutput)
    QML_NAMED_ELEMENT(RouterOutput)
    QML_UNCREATABLE("Créé par la grille NDI")
};

struct SlotForeign
{
    Q_GADGET
    QML_FOREIGN(Slot)
    QML_NAMED_ELEMENT(Slot)
    QML_UNCREATABLE("Créé par App")
};
