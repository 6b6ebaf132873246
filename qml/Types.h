// Registration of the program's classes in the Korvane QML module. The
// classes live in their own libraries; the module registers them from here.
#pragma once

#include "ClockItem.h"
#include "MireGenerator.h"
#include "NdiReceiver.h"
#include "RouterEngine.h"
#include "RouterOutput.h"

#include <QtQml/qqml.h>

struct ClockItemForeign
{
    Q_GADGET
    QML_FOREIGN(ClockItem)
    QML_NAMED_ELEMENT(ClockItem)
};

struct MireGeneratorForeign
{
    Q_GADGET
    QML_FOREIGN(MireGenerator)
    QML_NAMED_ELEMENT(MireGenerator)
    QML_UNCREATABLE("Créé par App")
};

struct NdiReceiverForeign
{
    Q_GADGET
    QML_FOREIGN(NdiReceiver)
    QML_NAMED_ELEMENT(NdiReceiver)
    QML_UNCREATABLE("Créé par Slot")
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
