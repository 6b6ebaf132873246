import QtQuick
import QtQuick.Controls
import Korvane

ApplicationWindow {
    id: window
    width: 1600
    height: 900
    visible: true
    title: Qt.application.displayName
    color: "#0f1115"

    // Reading App creates the application object and everything it runs.
    readonly property string mode: App.mode
}
