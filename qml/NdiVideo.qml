import QtQuick
import QtMultimedia
import Korvane

// Shows a receiver's video while visible. Users set only `receiver`.
Item {
    id: root

    property NdiReceiver receiver: null
    property int fillMode: VideoOutput.PreserveAspectFit
    property NdiReceiver attached: null

    function sync() {
        const want = (root.visible && root.receiver) ? root.receiver : null
        if (root.attached === want)
            return
        if (root.attached)
            root.attached.detachSink(output.videoSink)
        root.attached = want
        if (want)
            want.attachSink(output.videoSink)
    }

    onReceiverChanged: sync()
    onVisibleChanged: sync()
    Component.onCompleted: sync()
    Component.onDestruction: {
        if (root.attached)
            root.attached.detachSink(output.videoSink)
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: root.fillMode
    }
}
