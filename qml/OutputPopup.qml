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

    padding: 16
    width: 470

    ColumnLayout {
        width: popup.availableWidth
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
                        color: startButton.running ? "#b3261e" : "#1e7d32"
                        opacity: startButton.down ? 0.8 : 1
                    }
                }
            }
        }

        GroupBox {
            objectName: "forwardBox"
            title: "Flux indépendants (un par fenêtre)"
            Layout.fillWidth: true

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

                Repeater {
                    model: App.visibleCount

                    RowLayout {
                        id: row

                        required property int index
                        readonly property var slot: App.slotAt(index)

                        objectName: "forwardRow" + index
                        visible: slot !== null && slot.sourceName !== ""
                        spacing: 8
                        Layout.fillWidth: true

                        Switch {
                            objectName: "forwardSwitch"
                            scale: 0.8
                            checked: row.slot !== null && row.slot.forwardEnabled
                            onToggled: {
                                App.setForward(row.index, checked)
                                checked = Qt.binding(() => row.slot !== null && row.slot.forwardEnabled)
                            }
                        }
                        ColumnLayout {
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
                        }
                        Label {
                            objectName: "forwardDot"
                            text: "●"
                            color: Theme.alert
                            visible: row.slot !== null && row.slot.forwardEnabled
                        }
                    }
                }
            }
        }
    }
}
