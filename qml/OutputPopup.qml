import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The multiviewer's NDI outputs: the mosaic of the whole grid, and the
// re-sending of single tiles. It keeps no state: every control shows and
// writes the objects of App.
Popup {
    id: popup

    readonly property MosaicOutput mosaic: App.mosaic

    // Where the popup's top stands in the window's overlay: the popup is as
    // tall as its content, but never past the window's bottom, and its
    // rows scroll.
    property real topInWindow: 0
    readonly property Item overlay: parent ? parent.Overlay.overlay : null
    readonly property real room: overlay ? overlay.height - topInWindow - 8 : implicitHeight

    padding: 16
    width: 470
    // Takes the keyboard focus when it opens, so that Escape closes it.
    focus: true
    height: Math.min(implicitHeight, Math.max(room, 200))
    // Its position is known once it opened, before the first frame shows.
    onOpened: topInWindow = overlay ? parent.mapToItem(overlay, x, y).y : 0

    ColumnLayout {
        width: popup.availableWidth
        height: popup.availableHeight
        spacing: 12

        Label {
            text: "Sorties NDI®"
            font.bold: true
            font.pixelSize: 16
        }

        GroupBox {
            objectName: "mosaicBox"
            title: "Mosaïque complète"
            Layout.fillWidth: true

            ColumnLayout {
                anchors.fill: parent
                spacing: 8

                Label {
                    text: "Émet la grille telle qu'affichée (noms, tailles des fenêtres) en un seul flux."
                    color: Theme.muted
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }
                TextField {
                    objectName: "mosaicName"
                    placeholderText: "Nom du flux NDI"
                    text: popup.mosaic ? popup.mosaic.name : ""
                    enabled: popup.mosaic !== null && !popup.mosaic.running
                    Layout.fillWidth: true
                    onEditingFinished: {
                        if (popup.mosaic)
                            popup.mosaic.name = text
                        text = Qt.binding(() => popup.mosaic ? popup.mosaic.name : "")
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    ComboBox {
                        objectName: "mosaicResolution"
                        model: App.resolutionNames
                        currentIndex: popup.mosaic ? popup.mosaic.resolution : -1
                        enabled: popup.mosaic !== null && !popup.mosaic.running
                        Layout.fillWidth: true
                        onActivated: index => {
                            popup.mosaic.resolution = index
                            currentIndex = Qt.binding(() => popup.mosaic ? popup.mosaic.resolution : -1)
                        }
                    }
                    ComboBox {
                        objectName: "mosaicRate"
                        model: App.rateNames
                        currentIndex: popup.mosaic ? popup.mosaic.rate : -1
                        enabled: popup.mosaic !== null && !popup.mosaic.running
                        Layout.fillWidth: true
                        onActivated: index => {
                            popup.mosaic.rate = index
                            currentIndex = Qt.binding(() => popup.mosaic ? popup.mosaic.rate : -1)
                        }
                    }
                }
                Button {
                    id: startButton
                    objectName: "mosaicButton"

                    readonly property bool running: popup.mosaic !== null && popup.mosaic.running

                    text: running ? "Arrêter la mosaïque" : "Démarrer la mosaïque"
                    Layout.fillWidth: true
                    onClicked: {
                        if (running)
                            popup.mosaic.stop()
                        else
                            popup.mosaic.start()
                    }

                    background: Rectangle {
                        radius: 4
                        color: startButton.running ? Theme.stopColor : Theme.startColor
                        opacity: startButton.down ? 0.8 : 1
                    }
                }
                // Running but not on the network: why, in one line.
                Label {
                    objectName: "mosaicError"
                    text: popup.mosaic ? Theme.oneLine(popup.mosaic.error) : ""
                    textFormat: Text.PlainText
                    visible: text !== ""
                    color: Theme.alert
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        GroupBox {
            objectName: "forwardBox"
            title: "Flux indépendants (un par fenêtre)"
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.fill: parent
                spacing: 6

                Label {
                    text: "Ré-émet chaque flux d'entrée tel quel, en pleine résolution, avec son audio."
                    color: Theme.muted
                    font.pixelSize: 11
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                }

                // The rows scroll when the window is too short for them all:
                // an 8 × 8 grid has up to 64.
                Flickable {
                    id: rowsView
                    objectName: "forwardRows"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: contentHeight
                    contentHeight: rows.height
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds

                    ScrollBar.vertical: ScrollBar {
                        objectName: "forwardScrollBar"
                        policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }

                    Column {
                        id: rows
                        width: rowsView.width - (rowsView.ScrollBar.vertical.visible ? rowsView.ScrollBar.vertical.width + 4 : 0)
                        spacing: 6

                        Repeater {
                            model: App.visibleCount

                            // One tile's row. Its texts stand in one column,
                            // so a line more fits under the name field.
                            RowLayout {
                                id: row

                                required property int index
                                readonly property var slot: App.slotAt(index)

                                objectName: "forwardRow" + index
                                visible: slot !== null && slot.sourceName !== ""
                                width: rows.width
                                spacing: 8

                                Switch {
                                    objectName: "forwardSwitch"
                                    scale: 0.8
                                    checked: row.slot !== null && row.slot.forwardEnabled
                                    Layout.alignment: Qt.AlignTop
                                    onToggled: {
                                        App.setForward(row.index, checked)
                                        checked = Qt.binding(() => row.slot !== null && row.slot.forwardEnabled)
                                    }
                                }
                                ColumnLayout {
                                    objectName: "forwardTexts"
                                    spacing: 2
                                    Layout.fillWidth: true

                                    Label {
                                        objectName: "forwardName"
                                        text: row.slot ? Theme.oneLine(row.slot.displayName) : ""
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                    TextField {
                                        objectName: "forwardOutputName"
                                        text: row.slot ? row.slot.outputName : ""
                                        placeholderText: row.slot ? Theme.oneLine(row.slot.effectiveOutputName) : ""
                                        font.pixelSize: 11
                                        Layout.fillWidth: true
                                        // The tile trims the name: show what it kept.
                                        onEditingFinished: {
                                            if (row.slot)
                                                row.slot.outputName = text
                                            text = Qt.binding(() => row.slot ? row.slot.outputName : "")
                                        }
                                    }
                                    Label {
                                        objectName: "forwardError"
                                        text: row.slot ? Theme.oneLine(row.slot.forwardError) : ""
                                        textFormat: Text.PlainText
                                        visible: text !== ""
                                        color: Theme.alert
                                        font.pixelSize: 11
                                        wrapMode: Text.Wrap
                                        Layout.fillWidth: true
                                    }
                                }
                                // On the air: forwarding and on the network.
                                Label {
                                    objectName: "forwardDot"
                                    text: "●"
                                    color: Theme.alert
                                    visible: row.slot !== null && row.slot.forwardEnabled && row.slot.forwardError === ""
                                    Layout.alignment: Qt.AlignTop
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
