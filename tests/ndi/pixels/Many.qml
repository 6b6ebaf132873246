import QtQuick
import Korvane

// Pictures in rows of five, one per receiver.
Grid {
    property var receivers: []
    columns: 5

    Repeater {
        model: receivers.length
        NdiVideo {
            required property int index
            objectName: "video" + index
            width: 40
            height: 30
            receiver: receivers[index]
        }
    }
}
