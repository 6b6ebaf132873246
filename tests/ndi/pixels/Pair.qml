import QtQuick
import Korvane

// Two pictures side by side, each on its own receiver.
Row {
    property alias receiverA: a.receiver
    property alias receiverB: b.receiver

    NdiVideo { id: a; objectName: "a"; width: 160; height: 90 }
    NdiVideo { id: b; objectName: "b"; width: 160; height: 90 }
}
