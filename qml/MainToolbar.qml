import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Korvane

// The multiviewer's band of controls. It keeps no state: every control
// shows and writes App. Narrow windows get icons instead of words.
Rectangle {
    id: toolbar

    // 0: every text; 1: icons on the bar buttons, the name style in a
    // popup; 2: the mode switch in icons too.
    readonly property int level: width >= 1330 ? 0 : width >= 1080 ? 1 : 2

    signal settingsRequested()

    implicitHeight: 54
    color: Theme.bar

    component Pill: Rectangle {
        default property alias content: pillRow.data
        readonly property alias hovered: pillHover.hovered

        implicitHeight: 38
        implicitWidth: pillRow.implicitWidth + 20
        radius: 10
        color: Theme.pill
        border.color: Theme.pillBorder

        HoverHandler {
            id: pillHover
        }
        RowLayout {
            id: pillRow
            anchors.centerIn: parent
            spacing: 8
        }
    }

    component Segment: Row {
        id: segment

        property var labels: []
        property int current: 0
        signal picked(int index)

        spacing: 0

        Repeater {
            model: segment.labels

            Button {
                id: segmentButton

                required property int index
                required property string modelData

                text: modelData
                checkable: true
                checked: index === segment.current
                implicitHeight: 30
                horizontalPadding: Theme.buttonPadding
                onClicked: {
                    segment.picked(index)
                    checked = Qt.binding(() => segmentButton.index === segment.current)
                }

                background: Rectangle {
                    radius: 6
                    color: segmentButton.checked ? Theme.accent : Qt.rgba(1, 1, 1, 0.06)
                }
            }
        }
    }

    component NameStyle: RowLayout {
        id: nameStyle

        signal colorRequested()

        spacing: 8

        CheckBox {
            id: showBox
            objectName: "labelsBox"
            text: "Noms"
            checked: App.showLabels
            onClicked: {
                App.showLabels = checked
                checked = Qt.binding(() => App.showLabels)
            }
        }
        Slider {
            id: sizeSlider
            objectName: "labelSizeSlider"
            from: 9
            to: 48
            value: App.labelSize
            implicitWidth: 90
            enabled: App.showLabels
            // The style fills the groove with the active highlight in every
            // state: dim it here.
            palette.highlight: enabled ? Theme.accent : Theme.accentDisabled
            onMoved: {
                App.labelSize = value
                value = Qt.binding(() => App.labelSize)
            }
        }
        Button {
            id: boldButton
            objectName: "boldButton"
            text: "B"
            font.bold: true
            implicitWidth: 34
            checkable: true
            checked: App.labelBold
            enabled: App.showLabels
            onClicked: {
                App.labelBold = checked
                checked = Qt.binding(() => App.labelBold)
            }

            background: Rectangle {
                radius: 6
                color: boldButton.checked ? Theme.accent : Qt.rgba(1, 1, 1, 0.06)
                opacity: boldButton.enabled ? 1 : 0.35
            }
        }
        Rectangle {
            objectName: "colorSwatch"
            implicitWidth: 36
            implicitHeight: 24
            radius: 5
            color: App.labelColor
            border.color: "#666"

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: nameStyle.colorRequested()
            }
        }
    }

    function openColorDialog() {
        colorDialog.selectedColor = App.labelColor
        colorDialog.open()
    }

    // A button of the bar's right-hand side: its word at level 0, only its
    // icon (and a fixed width) otherwise.
    component BarButton: Button {
        property string glyph
        property string word
        property string hint

        text: toolbar.level === 0 ? glyph + "  " + word : glyph
        Layout.preferredWidth: toolbar.level === 0 ? implicitWidth : 44
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: hint
    }

    MireWindow {
        id: mireWindow
        objectName: "mireWindow"
    }

    ColorDialog {
        id: colorDialog
        objectName: "colorDialog"
        onAccepted: App.labelColor = selectedColor
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 12

        ModeSwitch {
            objectName: "modeSwitch"
            compact: toolbar.level === 2
        }

        Pill {
            Label {
                text: "Col"
                visible: toolbar.level === 0
                color: Theme.muted
                font.pixelSize: 11
            }
            SpinBox {
                id: colsSpin
                objectName: "colsSpin"
                from: 1
                to: 8
                editable: true
                value: App.cols
                implicitWidth: 92
                onValueModified: {
                    App.cols = value
                    value = Qt.binding(() => App.cols)
                }
            }
            Label {
                text: toolbar.level === 0 ? "Lig" : "×"
                color: Theme.muted
                font.pixelSize: 11
            }
            SpinBox {
                id: rowsSpin
                objectName: "rowsSpin"
                from: 1
                to: 8
                editable: true
                value: App.rows
                implicitWidth: 92
                onValueModified: {
                    App.rows = value
                    value = Qt.binding(() => App.rows)
                }
            }
            ToolButton {
                objectName: "presetsButton"
                text: "☰"
                ToolTip.visible: hovered
                ToolTip.text: "Préréglages"
                onClicked: presetsMenu.popup()

                Menu {
                    id: presetsMenu
                    objectName: "presetsMenu"
                    width: Theme.menuWidth(presetsMenu)

                    Instantiator {
                        model: App.presets
                        delegate: MenuItem {
                            required property var modelData
                            text: modelData.label
                            onTriggered: App.setPreset(modelData.cols, modelData.rows)
                        }
                        onObjectAdded: (index, object) => presetsMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => presetsMenu.removeItem(object)
                    }
                }
            }
        }

        Pill {
            Segment {
                objectName: "qualitySegment"
                labels: ["Proxy", "Full"]
                current: App.fullQuality ? 1 : 0
                onPicked: index => App.fullQuality = (index === 1)
            }
        }

        Pill {
            objectName: "namesPill"
            visible: toolbar.level === 0

            NameStyle {
                onColorRequested: toolbar.openColorDialog()
            }
        }

        Button {
            id: namesButton
            objectName: "namesButton"
            text: "Aa"
            visible: toolbar.level > 0
            Layout.preferredWidth: 48
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Noms des fenêtres : affichage, taille, gras, couleur"
            onClicked: namePopup.open()
            // A wide window shows the pill again: the popup goes.
            onVisibleChanged: {
                if (!visible)
                    namePopup.close()
            }

            Popup {
                id: namePopup
                objectName: "namePopup"
                y: namesButton.height + 6
                padding: 12
                // Takes the keyboard focus when it opens, so that Escape closes it.
                focus: true

                Row {
                    NameStyle {
                        onColorRequested: toolbar.openColorDialog()
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
        }

        BarButton {
            objectName: "miresButton"
            glyph: "▦"
            word: "Mires"
            hint: "Générateur de mires NDI®"
            onClicked: {
                mireWindow.show()
                mireWindow.raise()
                mireWindow.requestActivate()
            }
        }

        BarButton {
            id: outputButton
            objectName: "outputButton"
            glyph: "⇪"
            word: "Sortie NDI"
            hint: "Émettre la mosaïque ou des flux indépendants en NDI®"
            // Red on the air; orange while running but not on the network.
            // Only the enabled colours: the popup inside the button inherits
            // its palette, and its disabled boxes must stay dimmed.
            readonly property color stateColour: !App.mosaic.running ? "white"
                                                 : App.mosaic.error !== "" ? "#ff9f1a" : Theme.alert
            palette.active.buttonText: stateColour
            palette.inactive.buttonText: stateColour
            onClicked: outputPopup.open()

            OutputPopup {
                id: outputPopup
                objectName: "outputPopup"
                y: outputButton.height + 6
                x: outputButton.width - width
            }
        }

        BarButton {
            objectName: "settingsButton"
            glyph: "⚙"
            word: "Réglages"
            hint: "Logos et charte graphique (" + (Qt.platform.os === "osx" ? "⌘" : "Ctrl+") + ",)"
            onClicked: toolbar.settingsRequested()
        }

        Pill {
            id: sourcesPill
            objectName: "sourcesPill"
            ToolTip.visible: sourcesPill.hovered
            ToolTip.text: App.sources.length + " source(s) NDI® détectée(s)"

            Label {
                text: "●"
                color: Theme.ok
            }
            Label {
                objectName: "sourcesCount"
                text: App.sources.length
                font.family: Theme.mono
                font.bold: true
            }
        }
    }
}
