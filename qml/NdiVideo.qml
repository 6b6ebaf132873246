import QtQuick
import QtMultimedia
import Korvane

// Shows a receiver's video while visible. Users set only `receiver`. The
// picture is our own surface rather than VideoOutput: it converts YUV with
// the matrix and range each frame carries and uploads a frame only once.
Item {
    id: root

    property NdiReceiver receiver: null
    property int fillMode: VideoOutput.PreserveAspectFit
    property NdiReceiver attached: null
    // A band along the top drawn as under a black layer of shadeOpacity,
    // in the picture's own pass (see NdiVideoSurface).
    property real shadeHeight: 0
    property real shadeOpacity: 0

    function sync() {
        const want = (root.visible && root.receiver) ? root.receiver : null
        if (root.attached === want)
            return
        if (root.attached)
            root.attached.detachSink(surface)
        root.attached = want
        if (want)
            want.attachSink(surface)
    }

    onReceiverChanged: sync()
    onVisibleChanged: sync()
    Component.onCompleted: sync()
    Component.onDestruction: {
        if (root.attached)
            root.attached.detachSink(surface)
    }

    NdiVideoSurface {
        id: surface
        anchors.fill: parent
        fillMode: root.fillMode
        shadeHeight: root.shadeHeight
        shadeOpacity: root.shadeOpacity
    }
}
