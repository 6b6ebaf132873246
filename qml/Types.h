// Registration of the program's classes in the Korvane QML module. The
// classes live in their own libraries; the module registers them from here.
#pragma once

#include "NdiReceiver.h"

#include <QtQml/qqml.h>

struct NdiReceiverForeign
{
    Q_GADGET
    QML_FOREIGN(NdiReceiver)
    QML_NAMED_ELEMENT(NdiReceiver)
    QML_UNCREATABLE("Créé par Slot")
};
