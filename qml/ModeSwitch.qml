import QtQuick
import QtQuick.Controls
import Korvane

// The selector between the multiviewer and the router screens.
Row {
    id: root

    property bool compact: false

    spacing: 0

    Repeater {
        model: [
            { key: "viewer", label: "Multiviewer", icon: "▦", hint: "surveiller les flux" },
            { key: "router", label: "Grille NDI", icon: "⇄", hint: "router des entrées vers des sorties NDI" }
        ]

        Button {
            id: button

            required property var modelData

            text: root.compact ? modelData.icon : modelData.label
            checkable: true
            checked: App.mode === modelData.key
            implicitHeight: 30
            horizontalPadding: Theme.buttonPadding
            ToolTip.visible: hovered
            ToolTip.delay: 700
            ToolTip.text: modelData.label + " · " + modelData.hint

            // A click toggles the button; the mode decides what it shows.
            onClicked: {
                App.mode = modelData.key
                checked = Qt.binding(() => App.mode === button.modelData.key)
            }

            background: Rectangle {
                radius: 6
                color: button.checked ? Theme.accent : Qt.rgba(1, 1, 1, 0.06)
            }
        }
    }
}
