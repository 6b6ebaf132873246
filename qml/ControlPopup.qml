import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The operator's view of the remote control: the OSC and HTTP listeners'
// switches, ports and status, what they accept, and the last command
// received. It keeps no state: everything shows and writes App.control.
Popup {
    id: popup

    readonly property ControlServer ctl: App.control

    width: 500
    padding: 16
    // Takes the keyboard focus when it opens, so that Escape closes it.
    focus: true

    // One listener: its switch, its port, its status and its help.
    component Listener: GroupBox {
        id: listener

        property bool on: false
        property int port: 0
        property string status: ""
        property bool selectableStatus: false
        property string help: ""
        signal switched(bool on)
        signal portEdited(int port)

        Layout.fillWidth: true

        ColumnLayout {
            anchors.fill: parent
            spacing: 6

            RowLayout {
                Layout.fillWidth: true

                Switch {
                    id: toggle
                    objectName: "switch"
                    text: "Activer"
                    checked: listener.on
                    onToggled: {
                        listener.switched(checked)
                        checked = Qt.binding(() => listener.on)
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                Label {
                    text: "Port"
                    color: Theme.muted
                }
                TextField {
                    id: portField
                    objectName: "port"
                    implicitWidth: 80
                    text: String(listener.port)
                    validator: IntValidator {
                        bottom: 1
                        top: 65535
                    }
                    onEditingFinished: listener.portEdited(parseInt(text, 10))
                    // What was typed but never accepted gives way to the
                    // port in use once the field is left.
                    onActiveFocusChanged: if (!activeFocus)
                        text = Qt.binding(() => String(listener.port))
                }
            }
            Label {
                objectName: "status"
                visible: !listener.selectableStatus
                Layout.fillWidth: true
                text: Theme.oneLine(listener.status)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.muted
                font.pixelSize: 11
            }
            TextEdit {
                objectName: "selectableStatus"
                visible: listener.selectableStatus
                Layout.fillWidth: true
                text: Theme.oneLine(listener.status)
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                color: Theme.muted
                font.pixelSize: 11
            }
            TextEdit {
                objectName: "help"
                Layout.fillWidth: true
                text: listener.help
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                color: Theme.muted
                font.family: Theme.mono
                font.pixelSize: 10
            }
        }
    }

    ColumnLayout {
        width: popup.availableWidth
        spacing: 12

        Label {
            text: "Contrôle externe"
            font.bold: true
            font.pixelSize: 16
        }
        Listener {
            objectName: "osc"
            title: "OSC (UDP)"
            on: popup.ctl.oscEnabled
            port: popup.ctl.oscPort
            status: popup.ctl.oscStatus
            help: "/orn/route <sortie> <source|n°>   ·   /orn/route/<sortie>/<n°>\n"
                  + "/orn/enable <sortie> <0|1>   ·   /orn/scene <nom|n°>\n"
                  + "/orn/clear   ·   /orn/fallback <sortie> <none|black|bars|source>"
            onSwitched: on => popup.ctl.oscEnabled = on
            onPortEdited: port => popup.ctl.oscPort = port
        }
        Listener {
            objectName: "http"
            title: "HTTP"
            on: popup.ctl.httpEnabled
            port: popup.ctl.httpPort
            status: popup.ctl.httpStatus
            selectableStatus: true
            help: "GET /api/state\n"
                  + "GET /api/route?out=1&source=Arena\n"
                  + "GET /api/enable?out=1&on=1\n"
                  + "GET /api/scene?name=Show   ou   ?index=2\n"
                  + "GET /api/clear\n"
                  + "GET /api/fallback?out=1&mode=bars\n"
                  + "GET /api/view?out=1"
            onSwitched: on => popup.ctl.httpEnabled = on
            onPortEdited: port => popup.ctl.httpPort = port
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            color: Theme.muted
            font.pixelSize: 11
            text: "Sorties numérotées de 1 à N. « source » : nom complet, fragment du nom, ou #n (n-ième ligne de la matrice). Router vers une sortie l'active. Aucune authentification : à n'activer que sur un réseau de confiance."
        }
        Label {
            objectName: "lastEvent"
            Layout.fillWidth: true
            visible: popup.ctl.lastEvent !== ""
            text: "Dernière commande : " + Theme.oneLine(popup.ctl.lastEvent)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.muted
            font.pixelSize: 10
        }
    }
}
