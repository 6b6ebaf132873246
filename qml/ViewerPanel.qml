import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The router's preview: an input before it is routed, or what an output
// sends. The engine decides what is viewed and which receiver shows it; the
// panel draws that receiver with its status and offers the actions that fit.
// It tells the engine when it comes and goes, so the engine receives for the
// preview only while a panel exists.
Rectangle {
    id: panel

    property bool docked: true
    signal detach()

    readonly property RouterEngine router: App.router
    readonly property NdiReceiver rx: router.viewerReceiver
    // Reading outputCount re-evaluates it when an output leaves the ones in use.
    readonly property RouterOutput viewedOutput: router.outputCount > 0 && router.viewerKind === "output"
                                                 ? router.outputAt(router.viewerOutput) : null

    // Halves go up; a plain integer with an ASCII minus and no sign on zero.
    function rounded(value) {
        return String(Math.floor(value + 0.5) + 0)
    }
    function levelText(receiver) {
        return receiver && receiver.levelDb > -89 ? rounded(receiver.levelDb) + " dB" : "−∞ dB"
    }
    function meterFraction(receiver) {
        const level = receiver ? receiver.levelDb : -90
        return Math.min(1, Math.max(0, (level + 60) / 60))
    }
    function statusText(receiver) {
        return receiver && receiver.live ? receiver.resolution + " · " + rounded(receiver.fps) + " fps"
                                              : "Pas de signal"
    }

    color: "#171717"

    // Both reports wait until the change that creates or destroys the panel
    // has settled: the engine's viewerChanged would otherwise come back into
    // the bindings of the loader doing it. A panel gone before its report
    // was never counted.
    property bool announced: false
    Timer {
        interval: 0
        running: true
        onTriggered: {
            panel.announced = true
            panel.router.viewerAppeared()
        }
    }
    Component.onDestruction: {
        if (announced)
            Qt.callLater(router.viewerDisappeared)
    }

    component QualityButton: Button {
        id: quality

        property bool full

        checkable: true
        horizontalPadding: Theme.buttonPadding
        checked: panel.router.viewerFull === full
        onClicked: {
            panel.router.viewerFull = full
            checked = Qt.binding(() => panel.router.viewerFull === quality.full)
        }

        background: Rectangle {
            radius: 6
            color: quality.checked ? Theme.accent : Qt.rgba(1, 1, 1, 0.06)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                text: "👁"
                font.pixelSize: 14
            }
            Text {
                objectName: "title"
                Layout.fillWidth: true
                text: panel.router.viewerKind === "input" ? Theme.oneLine(panel.router.viewerInput)
                    : panel.viewedOutput ? "Sortie " + (panel.viewedOutput.index + 1) + " · " + Theme.oneLine(panel.viewedOutput.name)
                    : "Visualiseur"
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 14
                font.bold: true
                elide: Text.ElideMiddle
            }
            ToolButton {
                objectName: "detachButton"
                visible: panel.docked
                text: "⧉"
                ToolTip.visible: hovered
                ToolTip.delay: 0
                ToolTip.text: "Détacher dans une fenêtre"
                onClicked: panel.detach()
            }
            ToolButton {
                objectName: "closeButton"
                visible: panel.router.viewerKind !== ""
                text: "✕"
                ToolTip.visible: hovered
                ToolTip.delay: 0
                ToolTip.text: "Fermer l'aperçu"
                onClicked: panel.router.closeViewer()
            }
        }

        Rectangle {
            objectName: "picture"
            Layout.fillWidth: true
            Layout.preferredHeight: width * 9 / 16
            color: "black"
            radius: 8
            clip: true

            NdiVideo {
                objectName: "video"
                anchors.fill: parent
                receiver: panel.rx
                // A frozen source's last picture is not drawn, as one that
                // left the network leaves none.
                opacity: panel.rx && panel.rx.live ? 1 : 0
            }
            Column {
                objectName: "noSignalMark"
                anchors.centerIn: parent
                spacing: 4
                // Lost as in a tile: not connected, or no picture for 2 s (a
                // frozen source stays connected).
                visible: panel.rx !== null && !panel.rx.live

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "⚡︎"
                    font.pixelSize: 22
                    color: Qt.rgba(1, 0.3, 0.3, 0.8)
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "NO SIGNAL"
                    font.pixelSize: 14
                    font.bold: true
                    font.letterSpacing: 2
                    color: Qt.rgba(1, 0.3, 0.3, 0.8)
                }
            }
            Rectangle {
                objectName: "blackBadge"
                visible: panel.rx !== null && panel.rx.live && panel.rx.isBlack
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                height: 20
                radius: 10
                width: badgeText.implicitWidth + 16
                color: Qt.rgba(0.2, 0.85, 0.35, 0.85)

                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "✓ SIGNAL · IMAGE NOIRE"
                    color: "black"
                    font.pixelSize: 11
                    font.bold: true
                }
            }
            Text {
                objectName: "message"
                visible: panel.rx === null
                anchors.centerIn: parent
                width: parent.width - 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: !panel.viewedOutput ? "Clique sur une entrée ou sur la vignette d'une sortie"
                    : panel.viewedOutput.enabled ? "Aucune entrée routée" : "Sortie désactivée"
                color: Theme.muted
                font.pixelSize: 13
            }
        }

        ColumnLayout {
            objectName: "statusBlock"
            Layout.fillWidth: true
            visible: panel.rx !== null
            spacing: 6

            RowLayout {
                spacing: 8

                Rectangle {
                    objectName: "statusDot"
                    implicitWidth: 9
                    implicitHeight: 9
                    radius: 4.5
                    color: panel.rx && panel.rx.live ? Theme.ok : Theme.alert
                }
                Text {
                    objectName: "statusText"
                    text: panel.statusText(panel.rx)
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.family: Theme.mono
                    font.pixelSize: 12
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Rectangle {
                    objectName: "meterTrack"
                    Layout.fillWidth: true
                    implicitHeight: 8
                    radius: 4
                    color: Qt.rgba(1, 1, 1, 0.1)
                    clip: true

                    Rectangle {
                        objectName: "meterFill"
                        height: parent.height
                        radius: 4
                        width: parent.width * panel.meterFraction(panel.rx)
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0.0; color: "#22cc44" }
                            GradientStop { position: 0.7; color: "#ffd000" }
                            GradientStop { position: 1.0; color: "#ff3030" }
                        }
                    }
                }
                Text {
                    objectName: "levelText"
                    Layout.preferredWidth: 56
                    horizontalAlignment: Text.AlignRight
                    text: panel.levelText(panel.rx)
                    color: Theme.muted
                    font.family: Theme.mono
                    font.pixelSize: 11
                }
            }
        }

        RowLayout {
            objectName: "inputActions"
            Layout.fillWidth: true
            visible: panel.router.viewerKind === "input"

            Button {
                id: routeButton
                objectName: "routeButton"
                text: "→  Router vers…"
                highlighted: true
                ToolTip.visible: hovered
                ToolTip.delay: 0
                ToolTip.text: "Route cette entrée vers la sortie choisie et l'active"
                onClicked: routeMenu.popup()
            }
            Item {
                Layout.fillWidth: true
            }
            Row {
                spacing: 0

                QualityButton {
                    objectName: "proxyButton"
                    text: "Proxy"
                    full: false
                }
                QualityButton {
                    objectName: "fullButton"
                    text: "Full"
                    full: true
                }
            }
        }

        ColumnLayout {
            objectName: "outputActions"
            Layout.fillWidth: true
            visible: panel.viewedOutput !== null
            spacing: 8

            Text {
                objectName: "routedInput"
                Layout.fillWidth: true
                text: "Entrée routée : " + (panel.viewedOutput && panel.viewedOutput.source !== ""
                                            ? Theme.oneLine(panel.viewedOutput.source) : "aucune")
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 12
                elide: Text.ElideMiddle
            }
            RowLayout {
                Layout.fillWidth: true

                Switch {
                    id: activeSwitch
                    objectName: "activeSwitch"
                    text: "Sortie active"
                    checked: panel.viewedOutput !== null && panel.viewedOutput.enabled
                    onToggled: {
                        if (panel.viewedOutput)
                            panel.viewedOutput.enabled = checked
                        checked = Qt.binding(() => panel.viewedOutput !== null && panel.viewedOutput.enabled)
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "disconnectButton"
                    text: "Déconnecter"
                    enabled: panel.viewedOutput !== null && panel.viewedOutput.source !== ""
                    onClicked: panel.viewedOutput.source = ""
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Menu {
        id: routeMenu
        objectName: "routeMenu"
        width: Theme.menuWidth(routeMenu, 200, 640)

        Instantiator {
            model: panel.router.outputs
            delegate: MenuItem {
                id: routeItem

                required property RouterOutput modelData

                text: "Sortie " + (modelData.index + 1) + " · " + Theme.oneLine(modelData.name)
                checkable: true
                checked: modelData.source === panel.router.viewerInput
                onTriggered: {
                    panel.router.routeAndEnable(modelData.index, panel.router.viewerInput)
                    checked = Qt.binding(() => routeItem.modelData.source === panel.router.viewerInput)
                }
                contentItem: Text {
                    leftPadding: routeItem.indicator ? routeItem.indicator.width + routeItem.spacing : 0
                    text: routeItem.text
                    textFormat: Text.PlainText
                    font: routeItem.font
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                    color: routeItem.down || routeItem.highlighted ? routeItem.palette.highlightedText : routeItem.palette.text
                }
            }
            onObjectAdded: (index, object) => routeMenu.insertItem(index, object)
            onObjectRemoved: (index, object) => {
                for (let i = 0; i < routeMenu.count; ++i) {
                    if (routeMenu.itemAt(i) === object) {
                        routeMenu.takeItem(i)
                        return
                    }
                }
            }
        }
    }
}
