import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The logo, the version, the notices the NDI SDK asks of a program that uses
// it, and the licences and terms beside the program. Fixed size; closing
// only hides it.
Window {
    id: about

    title: "À propos"
    width: 440
    height: 620
    minimumWidth: 440
    maximumWidth: 440
    minimumHeight: 620
    maximumHeight: 620
    color: "black"

    palette {
        window: "black"
        windowText: "white"
        button: "#333336"
        buttonText: "white"
        highlight: Theme.accent
        disabled.windowText: Theme.disabledText
        disabled.buttonText: Theme.disabledText
    }

    // The system the program runs on, by the name its users know it by.
    readonly property string systemName: ({
        windows: "Windows", osx: "macOS", linux: "Linux", ios: "iOS", tvos: "tvOS", android: "Android",
        qnx: "QNX", wasm: "WebAssembly", unix: "Unix"
    })[Qt.platform.os] || Qt.platform.os

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        Image {
            objectName: "aboutLogo"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 360
            Layout.preferredHeight: 360
            source: "qrc:/qt/qml/Korvane/resources/logo.png"
            sourceSize: Qt.size(720, 720)
            fillMode: Image.PreserveAspectFit
            mipmap: true
            smooth: true
        }
        Label {
            objectName: "versionLine"
            Layout.alignment: Qt.AlignHCenter
            color: Theme.muted
            text: "Version " + App.appVersion + " · " + about.systemName
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            color: Theme.muted
            font.pixelSize: 12
            text: "Utilise la technologie NDI®."
        }
        Label {
            objectName: "ndiLink"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.RichText
            text: "<a href=\"https://ndi.video/\" style=\"color: " + Theme.accent + "; text-decoration: none\">ndi.video</a>"
            linkColor: Theme.accent
            onLinkActivated: App.openNdiSite()

            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            color: "#777"
            font.pixelSize: 10
            text: "NDI® is a registered trademark of Vizrt NDI AB."
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            color: "#777"
            font.pixelSize: 10
            text: "NDI® est une marque déposée de Vizrt NDI AB."
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            color: Theme.muted
            font.pixelSize: 12
            text: "Réalisé avec Qt 6 (licence LGPL v3)."
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter

            Button {
                objectName: "ndiLicenseButton"
                flat: true
                text: "Licence NDI®"
                onClicked: App.openNdiLicense()
            }
            Button {
                objectName: "qtLicenseButton"
                flat: true
                text: "Licence Qt"
                onClicked: App.openQtLicense()
            }
            Button {
                objectName: "termsButton"
                flat: true
                text: "Conditions"
                onClicked: App.openTerms()
            }
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
