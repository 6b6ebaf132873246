import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The program's window: the menus, the banner and, depending on App.mode,
// the multiviewer (toolbar and tile grid, or one tile alone) or the router.
// The settings and About windows live as long as it does, hidden until asked.
// The screens come and go with the mode; what lasts lives in App.
ApplicationWindow {
    id: window

    width: 1400
    height: 900
    minimumWidth: 860
    minimumHeight: 560
    visible: true
    title: Qt.platform.os === "windows" ? "" : "Korvane Multiviewer"
    color: Theme.window

    palette: Theme.controls

    // Shows the settings window, or brings it to the front when it is open.
    function openSettings() {
        settingsWindow.show()
        settingsWindow.raise()
        settingsWindow.requestActivate()
    }
    function openAbout() {
        aboutWindow.show()
        aboutWindow.raise()
        aboutWindow.requestActivate()
    }

    menuBar: MenuBar {
        Menu {
            id: korvaneMenu
            objectName: "korvaneMenu"
            title: "Korvane"
            width: Theme.menuWidth(korvaneMenu)

            MenuItem {
                objectName: "settingsItem"
                action: Action {
                    text: "Réglages…"
                    shortcut: "Ctrl+,"
                    onTriggered: window.openSettings()
                }
            }
            MenuItem {
                objectName: "aboutItem"
                text: "À propos de Korvane DUV Edevezezova"
                onTriggered: window.openAbout()
            }
            MenuSeparator {}
            MenuItem {
                action: Action {
                    text: "Quitter"
                    shortcut: StandardKey.Quit
                    onTriggered: Qt.quit()
                }
            }
        }
        Menu {
            id: helpMenu
            objectName: "helpMenu"
            title: "Aide"
            width: Theme.menuWidth(helpMenu)

            MenuItem {
                action: Action {
                    text: "Notice de Korvane DUV Edevezezova"
                    shortcut: "Ctrl+?"
                    onTriggered: App.openNotice()
                }
            }
            MenuSeparator {}
            MenuItem {
                text: "Site NDI® (ndi.video)"
                onTriggered: App.openNdiSite()
            }
            MenuItem {
                text: "Licence NDI®"
                onTriggered: App.openNdiLicense()
            }
        }
    }

    SettingsWindow {
        id: settingsWindow
        objectName: "settingsWindow"
    }
    AboutWindow {
        id: aboutWindow
        objectName: "aboutWindow"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Banner {
            objectName: "banner"
            Layout.fillWidth: true
        }
        // One line per problem the program has found and not yet seen go
        // away (App.notices); nothing while all is well.
        Rectangle {
            objectName: "noticeStrip"
            Layout.fillWidth: true
            visible: App.notices.length > 0
            implicitHeight: noticeLines.implicitHeight + 12
            color: "#2e2308"

            Column {
                id: noticeLines
                x: 14
                y: 6
                width: parent.width - 28
                spacing: 3

                Repeater {
                    model: App.notices

                    RowLayout {
                        required property string modelData

                        width: noticeLines.width
                        spacing: 8

                        Label {
                            text: "⚠"
                            color: "#ffc24d"
                            font.pixelSize: 13
                            Layout.alignment: Qt.AlignTop
                        }
                        Label {
                            objectName: "noticeLine"
                            text: Theme.oneLine(parent.modelData)
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: "#ffd98a"
                            font.pixelSize: 13
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                id: viewerLoader
                objectName: "viewerLoader"
                anchors.fill: parent
                active: App.mode === "viewer"
                visible: active
                sourceComponent: viewerScreen
            }
            Loader {
                id: routerLoader
                objectName: "routerLoader"
                anchors.fill: parent
                active: App.mode === "router"
                visible: active
                sourceComponent: routerScreen
            }
        }
    }

    Component {
        id: routerScreen

        RouterView {
            objectName: "routerView"
        }
    }

    Component {
        id: viewerScreen

        ColumnLayout {
            spacing: 0

            MainToolbar {
                objectName: "mainToolbar"
                Layout.fillWidth: true
                onSettingsRequested: window.openSettings()
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                TileGrid {
                    objectName: "tileGrid"
                    anchors.fill: parent
                    visible: App.focused < 0
                }
                Tile {
                    objectName: "singleTile"
                    anchors.fill: parent
                    visible: App.focused >= 0
                    slot: App.focused >= 0 ? App.slotAt(App.focused) : null
                }
            }
        }
    }
}
