import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The test-pattern generators, one row each: name, pattern, format, tone,
// logos, start and stop. Closing the window only hides it; the generators
// belong to App and keep running.
Window {
    id: mireWindow

    title: "Générateur de mires"
    width: 980
    height: 420
    minimumWidth: 860
    minimumHeight: 260
    color: "#1c1c1e"
    palette: Theme.controls

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 52
            color: Theme.bar

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 10

                Label {
                    text: "Générateur de mires NDI®"
                    font.bold: true
                    font.pixelSize: 15
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "addMireButton"
                    horizontalPadding: Theme.buttonPadding
                    text: "+  Mire"
                    onClicked: App.addMire()
                }
                Button {
                    objectName: "addClockButton"
                    horizontalPadding: Theme.buttonPadding
                    text: "+  Horloge"
                    onClicked: App.addClock()
                }
                Button {
                    objectName: "stopAllButton"
                    horizontalPadding: Theme.buttonPadding
                    text: "Tout arrêter"
                    onClicked: App.stopAllMires()
                }
            }
        }

        ListView {
            id: list
            objectName: "mireList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            topMargin: 10
            leftMargin: 10
            rightMargin: 10
            clip: true
            spacing: 8
            model: App.mires

            ScrollBar.vertical: ScrollBar {
                objectName: "mireScrollBar"
                policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            // One generator's row: its controls on one line, in a column
            // where a line of text more fits under them.
            delegate: Rectangle {
                id: row

                required property MireGenerator modelData
                required property int index
                readonly property MireGenerator mire: modelData
                readonly property bool running: mire.running

                width: list.width - 20
                height: rowLines.implicitHeight + 20
                radius: 8
                color: Qt.rgba(1, 1, 1, 0.05)

                ColumnLayout {
                    id: rowLines
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 4

                    RowLayout {
                        spacing: 10
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32

                        Rectangle {
                            objectName: "statusDot"
                            implicitWidth: 10
                            implicitHeight: 10
                            radius: 5
                            color: !row.running ? Qt.rgba(1, 1, 1, 0.3) : row.mire.error !== "" ? Theme.alert : Theme.ok
                        }
                        TextField {
                            objectName: "nameField"
                            Layout.preferredWidth: 140
                            placeholderText: "Nom NDI"
                            text: Theme.oneLine(row.mire.name)
                            enabled: !row.running
                            onEditingFinished: {
                                row.mire.name = text
                                text = Qt.binding(() => Theme.oneLine(row.mire.name))
                            }
                        }
                        ComboBox {
                            objectName: "patternBox"
                            Layout.preferredWidth: 150
                            model: App.patternNames
                            currentIndex: row.mire.pattern
                            onActivated: index => {
                                row.mire.pattern = index
                                currentIndex = Qt.binding(() => row.mire.pattern)
                            }
                        }
                        ComboBox {
                            objectName: "resolutionBox"
                            Layout.preferredWidth: 120
                            model: App.resolutionNames
                            currentIndex: row.mire.resolution
                            enabled: !row.running
                            onActivated: index => {
                                row.mire.resolution = index
                                currentIndex = Qt.binding(() => row.mire.resolution)
                            }
                        }
                        ComboBox {
                            objectName: "rateBox"
                            Layout.preferredWidth: 110
                            model: App.rateNames
                            currentIndex: row.mire.rate
                            enabled: !row.running
                            onActivated: index => {
                                row.mire.rate = index
                                currentIndex = Qt.binding(() => row.mire.rate)
                            }
                        }
                        CheckBox {
                            objectName: "toneBox"
                            text: "1 kHz"
                            checked: row.mire.tone
                            onToggled: {
                                row.mire.tone = checked
                                checked = Qt.binding(() => row.mire.tone)
                            }
                        }
                        CheckBox {
                            objectName: "logosBox"
                            text: "Logos"
                            checked: row.mire.showLogos
                            enabled: !row.running
                            onToggled: {
                                row.mire.showLogos = checked
                                checked = Qt.binding(() => row.mire.showLogos)
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        Button {
                            id: startStop
                            objectName: "startStopButton"
                            text: row.running ? "Stop" : "Start"
                            onClicked: {
                                if (row.running)
                                    row.mire.stop()
                                else
                                    App.startMire(row.index)
                            }

                            background: Rectangle {
                                implicitWidth: 80
                                radius: 4
                                color: row.running ? Theme.stopColor : Theme.startColor
                                opacity: startStop.down ? 0.8 : 1
                            }
                        }
                        ToolButton {
                            objectName: "removeButton"
                            text: "🗑"
                            ToolTip.visible: hovered
                            ToolTip.text: "Supprimer"
                            onClicked: App.removeMire(row.index)
                        }
                    }
                    // Running but not on the network: why, in one line.
                    Label {
                        objectName: "mireError"
                        text: Theme.oneLine(row.mire.error)
                        textFormat: Text.PlainText
                        visible: text !== ""
                        color: Theme.alert
                        font.pixelSize: 11
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                    }
                }
            }
        }

        Label {
            Layout.fillWidth: true
            Layout.margins: 10
            wrapMode: Text.WordWrap
            color: Theme.muted
            font.pixelSize: 11
            text: "Motif et tonalité modifiables pendant l'émission ; nom, résolution et cadence à l'arrêt. Repères : timecode, barre mobile, flash + bip 2 kHz chaque seconde (synchro image/son)."
        }
    }
}
