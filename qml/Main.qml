import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The program's window: the menus and, depending on App.mode, the
// multiviewer (toolbar and tile grid, or one tile alone) or the router.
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

    palette {
        window: "#1c1c1e"
        windowText: "white"
        base: "#2a2a2d"
        alternateBase: "#323236"
        text: "white"
        button: "#333336"
        buttonText: "white"
        brightText: "white"
        highlight: Theme.accent
        highlightedText: "white"
        placeholderText: "#8a8a8e"
        light: "#555558"
        midlight: "#444447"
        mid: "#3a3a3d"
        dark: "#111113"
        shadow: "#000000"
        toolTipBase: "#2a2a2d"
        toolTipText: "white"
    }

    menuBar: MenuBar {
        Menu {
            title: "Korvane"

            MenuItem {
                action: Action {
                    text: "Quitter"
                    shortcut: StandardKey.Quit
                    onTriggered: Qt.quit()
                }
            }
        }
        Menu {
            title: "Aide"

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

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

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
