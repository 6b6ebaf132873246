import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 1600
    height: 900
    visible: true
    title: Qt.application.displayName
    color: "#0f1115"
}
