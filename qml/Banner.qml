import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Korvane

// The band across the top of the window: the company logo, the project title
// and the client logo over a stripe of six colours. A click on a logo
// chooses it, a right click offers its options, a click on the title edits
// it in place. Everything shown and changed is App's branding.
Rectangle {
    id: banner

    implicitHeight: 118
    gradient: Gradient {
        GradientStop { position: 0; color: "#212121" }
        GradientStop { position: 1; color: "#0a0a0a" }
    }

    readonly property var weights: [Font.Normal, Font.Medium, Font.DemiBold, Font.Bold, Font.ExtraBold, Font.Black]

    component LogoZone: Item {
        id: zone

        property url source
        property string placeholder
        property bool alignRight: false
        property bool plate: false
        property bool transparent: false
        signal choose()
        signal remove()
        signal toggleTransparent()
        signal togglePlate()

        readonly property bool hasLogo: zone.source.toString() !== ""

        Item {
            id: box
            objectName: "logoBox"
            width: Math.min(340, zone.width)
            height: 88
            anchors.verticalCenter: parent.verticalCenter
            x: zone.alignRight ? zone.width - width : 0

            Rectangle {
                objectName: "plate"
                visible: zone.plate && picture.visible && picture.status === Image.Ready
                color: "#f5f5f5"
                radius: 10
                x: (zone.alignRight ? box.width - picture.paintedWidth : 0) - 8
                y: (box.height - picture.paintedHeight) / 2 - 8
                width: picture.paintedWidth + 16
                height: picture.paintedHeight + 16
            }
            Image {
                id: picture
                objectName: "logo"
                anchors.fill: parent
                visible: zone.hasLogo
                source: zone.source
                fillMode: Image.PreserveAspectFit
                horizontalAlignment: zone.alignRight ? Image.AlignRight : Image.AlignLeft
                verticalAlignment: Image.AlignVCenter
                smooth: true
                mipmap: true
                asynchronous: false
            }
            MouseArea {
                objectName: "logoArea"
                anchors.fill: parent
                enabled: picture.visible
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                ToolTip.visible: containsMouse
                ToolTip.delay: 600
                ToolTip.text: "Cliquer pour changer · clic droit pour retirer"
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        zoneMenu.popup()
                    else
                        zone.choose()
                }
            }
        }

        Button {
            objectName: "placeholderButton"
            visible: !picture.visible
            flat: true
            text: "+ " + zone.placeholder
            anchors.verticalCenter: parent.verticalCenter
            x: zone.alignRight ? zone.width - width : 0
            onClicked: zone.choose()

            background: Rectangle {
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.35)
            }
        }

        Menu {
            id: zoneMenu
            objectName: "logoMenu"
            width: Theme.menuWidth(zoneMenu)

            MenuItem {
                text: "Choisir une image…"
                onTriggered: zone.choose()
            }
            MenuItem {
                id: transparentItem
                text: "Fond blanc transparent"
                checkable: true
                checked: zone.transparent
                onTriggered: {
                    zone.toggleTransparent()
                    checked = Qt.binding(() => zone.transparent)
                }
            }
            MenuItem {
                id: plateItem
                text: "Plaque claire derrière le logo"
                checkable: true
                checked: zone.plate
                onTriggered: {
                    zone.togglePlate()
                    checked = Qt.binding(() => zone.plate)
                }
            }
            MenuItem {
                text: "Retirer"
                onTriggered: zone.remove()
            }
        }
    }

    FileDialog {
        id: logoDialog
        objectName: "logoDialog"

        property bool forClient: false

        title: forClient ? "Logo client" : "Logo prestataire"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.gif *.webp)"]
        onVisibleChanged: {
            if (visible)
                Theme.fitFilterBox(banner.Overlay.overlay, nameFilters)
        }
        onAccepted: {
            if (forClient)
                App.setClientLogo(selectedFile)
            else
                App.setCompanyLogo(selectedFile)
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 26
        anchors.rightMargin: 26
        anchors.topMargin: 12
        anchors.bottomMargin: 15
        spacing: 20

        LogoZone {
            objectName: "companyZone"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            source: App.companyLogo
            placeholder: "Logo prestataire"
            plate: App.companyPlate
            transparent: App.companyTransparent
            onChoose: {
                logoDialog.forClient = false
                logoDialog.open()
            }
            onRemove: App.clearCompanyLogo()
            onToggleTransparent: App.companyTransparent = !App.companyTransparent
            onTogglePlate: App.companyPlate = !App.companyPlate
        }

        Item {
            id: titleZone
            objectName: "titleZone"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1.6

            readonly property bool empty: App.projectName === ""

            Text {
                id: title
                objectName: "title"
                anchors.fill: parent
                visible: !titleField.visible
                text: titleZone.empty ? "Nom du projet / événement"
                                      : App.titleUppercase ? App.projectName.toUpperCase() : App.projectName
                textFormat: Text.PlainText
                opacity: titleZone.empty ? 0.35 : 1
                color: App.titleColor
                font.family: App.titleFont !== "" ? App.titleFont
                                                  : App.fontFamily !== "" ? App.fontFamily : Qt.application.font.family
                font.pixelSize: Math.trunc(App.titleSize)
                font.weight: banner.weights[App.titleWeight]
                font.letterSpacing: App.titleTracking
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 18
                elide: Text.ElideRight
            }
            MouseArea {
                objectName: "titleArea"
                anchors.fill: parent
                enabled: !titleField.visible
                cursorShape: Qt.IBeamCursor
                onClicked: titleField.edit()
            }
            TextField {
                id: titleField
                objectName: "titleField"
                visible: false
                width: parent.width
                anchors.centerIn: parent
                horizontalAlignment: TextInput.AlignHCenter
                font.pixelSize: 36
                font.bold: true
                placeholderText: "Nom du projet / événement"

                function edit() {
                    text = App.projectName
                    visible = true
                    forceActiveFocus()
                    selectAll()
                }
                function commit() {
                    if (!visible)
                        return
                    visible = false
                    App.projectName = text
                }

                onAccepted: commit()
                onActiveFocusChanged: {
                    if (!activeFocus)
                        commit()
                }
                Keys.onEscapePressed: visible = false
            }
        }

        LogoZone {
            objectName: "clientZone"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            source: App.clientLogo
            placeholder: "Logo client"
            alignRight: true
            plate: App.clientPlate
            transparent: App.clientTransparent
            onChoose: {
                logoDialog.forClient = true
                logoDialog.open()
            }
            onRemove: App.clearClientLogo()
            onToggleTransparent: App.clientTransparent = !App.clientTransparent
            onTogglePlate: App.clientPlate = !App.clientPlate
        }
    }

    Row {
        objectName: "stripe"
        anchors.bottom: parent.bottom
        width: parent.width
        height: 3

        Repeater {
            model: Theme.stripe

            Rectangle {
                required property color modelData
                width: banner.width / Theme.stripe.length
                height: 3
                color: modelData
            }
        }
    }
}
