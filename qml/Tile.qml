import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One tile: the slot's picture with its name, warnings, clock and level
// meter. Names come from the network or the operator, so every text that
// shows one is plain text.
Rectangle {
    id: tile

    property Slot slot: null
    readonly property NdiReceiver rx: slot ? slot.receiver : null
    readonly property bool hasSource: slot !== null && slot.sourceName !== ""
    readonly property bool clockOn: slot !== null && slot.showClock
    readonly property bool pillsOnTop: clockOn && slot.clockPos >= 3

    readonly property real headerHeight: Math.max(26, 1.9 * App.labelSize)
    // The menu and the popup are made on first use: a grid of 64 tiles
    // would otherwise build 64 of each that nobody opened.
    property Menu sourceMenu: null
    property Popup renamePopup: null

    function openMenu() {
        if (!sourceMenu)
            sourceMenu = menuComponent.createObject(tile)
        sourceMenu.popup()
    }
    function openRename() {
        if (!renamePopup)
            renamePopup = renameComponent.createObject(tile)
        renamePopup.openFor()
    }

    // Lost as well when a connected source has sent no picture for 2 s.
    readonly property bool live: slot !== null && slot.live
    readonly property bool lost: hasSource && !live
    readonly property bool black: hasSource && live && rx.isBlack

    color: "black"
    // Clipped only where an overlay reaches past the tile: a clock, whose
    // size follows the operator's scale, or a tile too small for its names,
    // its meter, its notice or its pill. The overlays of unclipped tiles are
    // drawn together, a few batches for the whole grid instead of a few per
    // tile (a clip is a batch of its own for each thing it holds).
    clip: tile.clockOn || !overlaysInside
    readonly property bool overlaysInside: {
        const w = width, h = height
        if (header.visible && (tile.headerHeight > h
                               || headerRow.anchors.leftMargin + headerRow.anchors.rightMargin + statusDot.implicitWidth
                                  + menuButton.implicitWidth + renameButton.implicitWidth + 3 * headerRow.spacing > w))
            return false
        if (meter.visible && meter.anchors.topMargin + meter.anchors.bottomMargin > h)
            return false
        if (sourceHint.visible && (sourceHint.implicitWidth > w || sourceHint.implicitHeight > h))
            return false
        if (noSignalCover.visible && (noSignalBlock.width > w || noSignalBlock.y + noSignalBlock.height > h))
            return false
        return !blackPill.visible || (blackPill.width <= w && blackPill.y >= 0 && blackPill.y + blackPill.height <= h)
    }

    // "1920×1080 · 50 fps": the rate rounded to the nearest whole number;
    // the resolution alone until the rate has been measured.
    function formatLine(resolution, fps) {
        return fps > 0 ? resolution + " · " + Math.floor(fps + 0.5) + " fps" : resolution
    }

    component StatusPill: Rectangle {
        property string label
        property color fill
        property color ink

        height: 20
        radius: 10
        width: pillText.implicitWidth + 16
        color: fill

        Text {
            id: pillText
            anchors.centerIn: parent
            text: parent.label
            color: parent.ink
            font.pixelSize: 11
            font.bold: true
            font.letterSpacing: 1
        }
    }

    // A checkable menu entry that draws its text as plain text.
    component PlainMenuItem: MenuItem {
        id: plainItem
        contentItem: Text {
            leftPadding: plainItem.checkable && plainItem.indicator ? plainItem.indicator.width + plainItem.spacing : 0
            text: Theme.oneLine(plainItem.text)
            textFormat: Text.PlainText
            font: plainItem.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: plainItem.down || plainItem.highlighted ? plainItem.palette.highlightedText : plainItem.palette.text
        }
    }

    component ClockPosItem: MenuItem {
        id: posItem
        property int pos
        checkable: true
        checked: tile.slot !== null && tile.slot.clockPos === pos
        onTriggered: {
            if (tile.slot)
                tile.slot.clockPos = pos
            checked = Qt.binding(() => tile.slot !== null && tile.slot.clockPos === posItem.pos)
        }
    }

    component ClockSizeItem: MenuItem {
        id: sizeItem
        property real value
        checkable: true
        checked: tile.slot !== null && Math.abs(tile.slot.clockScale - value) < 0.01
        onTriggered: {
            if (tile.slot)
                tile.slot.clockScale = value
            checked = Qt.binding(() => tile.slot !== null && Math.abs(tile.slot.clockScale - sizeItem.value) < 0.01)
        }
    }

    NdiVideo {
        objectName: "video"
        anchors.fill: parent
        receiver: tile.rx
        // The header's ground. Anywhere but on the picture it lies on black
        // (the tile's, a lost tile's cover), which a black layer leaves as it
        // is; only a meter reaching under a tall header is no longer dimmed.
        shadeHeight: header.visible ? header.height : 0
        shadeOpacity: 0.55
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                tile.openMenu()
        }
        onDoubleClicked: {
            if (tile.slot)
                App.focused = App.focused >= 0 ? -1 : tile.slot.index
        }
    }

    Text {
        id: sourceHint
        objectName: "sourceHint"
        anchors.centerIn: parent
        visible: !tile.hasSource && !tile.clockOn
        text: "Choisir une source"
        color: Theme.muted
        font.pixelSize: 13
    }

    Rectangle {
        id: noSignalCover
        objectName: "noSignalCover"
        anchors.fill: parent
        visible: tile.lost
        color: "black"

        // Centred in the tile, but never under the names: in a short tile
        // the bolt goes first, then the words sit just below the names.
        Column {
            id: noSignalBlock
            readonly property real headerSpace: App.showLabels ? tile.headerHeight : 0
            readonly property bool roomForBolt:
                (tile.height - bolt.implicitHeight - spacing - noSignalText.implicitHeight) / 2 >= headerSpace
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(headerSpace, (parent.height - height) / 2)
            spacing: 4
            visible: !tile.clockOn

            Text {
                id: bolt
                objectName: "noSignalBolt"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: noSignalBlock.roomForBolt
                text: "⚡︎"
                font.pixelSize: 22
                color: Qt.rgba(1, 0.3, 0.3, 0.75)
            }
            Text {
                id: noSignalText
                objectName: "noSignalText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "NO SIGNAL"
                font.pixelSize: 14
                font.bold: true
                font.letterSpacing: 2
                color: Qt.rgba(1, 0.3, 0.3, 0.8)
            }
        }
    }

    Rectangle {
        id: meter
        objectName: "meter"
        visible: tile.hasSource
        width: 6
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.top: parent.top
        anchors.topMargin: 34
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        color: Qt.rgba(0, 0, 0, 0.5)

        Rectangle {
            objectName: "meterBar"
            readonly property real level: tile.rx ? tile.rx.levelDb : -90
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height * Math.max(0, Math.min(1, (level + 60) / 60))
            gradient: Gradient {
                GradientStop { position: 0; color: "#ff3030" }
                GradientStop { position: 0.35; color: "#ffd000" }
                GradientStop { position: 1; color: "#22cc44" }
            }
        }
    }

    Rectangle {
        id: header
        objectName: "header"
        visible: App.showLabels
        width: parent.width
        height: tile.headerHeight
        // Its ground is drawn by the video (shadeHeight): laid here, it would
        // keep every tile's names in batches of their own.
        color: "transparent"

        RowLayout {
            id: headerRow
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 6

            Rectangle {
                id: statusDot
                objectName: "statusDot"
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: tile.live ? Theme.ok : Theme.alert
            }
            Text {
                objectName: "nameText"
                text: tile.slot ? Theme.oneLine(tile.slot.displayName) : ""
                textFormat: Text.PlainText
                color: App.labelColor
                font.pixelSize: Math.trunc(App.labelSize)
                font.bold: App.labelBold
                font.family: App.fontFamily !== "" ? App.fontFamily : Qt.application.font.family
                elide: Text.ElideRight
                style: Text.Raised
                styleColor: "black"
                Layout.maximumWidth: 0.55 * tile.width
            }
            ToolButton {
                id: menuButton
                objectName: "menuButton"
                text: "⌄"
                Layout.preferredHeight: 24
                ToolTip.visible: hovered
                ToolTip.text: "Choisir la source"
                onClicked: tile.openMenu()
            }
            ToolButton {
                id: renameButton
                objectName: "renameButton"
                text: "✎"
                Layout.preferredHeight: 24
                ToolTip.visible: hovered
                ToolTip.text: "Renommer l'affichage"
                onClicked: tile.openRename()
            }
            // Takes the room the name and the buttons leave while no format
            // shows, so every header lays out alike, connected or not.
            Item {
                objectName: "headerFiller"
                visible: !formatText.visible
                Layout.fillWidth: true
            }
            // The format takes that room on the right while it shows. When
            // the whole line does not fit it shows only the resolution, and
            // nothing when that does not fit either: never a number cut short.
            Text {
                id: formatText
                objectName: "formatText"
                Layout.fillWidth: true
                Layout.preferredWidth: 0
                Layout.minimumWidth: 0
                visible: tile.live
                readonly property string line: tile.rx ? tile.formatLine(tile.rx.resolution, tile.rx.fps) : ""
                readonly property string resolution: tile.rx ? tile.rx.resolution : ""
                text: formatMetrics.advanceWidth(line) <= width ? line
                      : formatMetrics.advanceWidth(resolution) <= width ? resolution : ""
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.mono
                font.pixelSize: Math.trunc(Math.max(10, 0.85 * App.labelSize))
                horizontalAlignment: Text.AlignRight

                FontMetrics {
                    id: formatMetrics
                    font: formatText.font
                }
            }
        }
    }

    ClockItem {
        id: clock
        objectName: "clock"
        z: 1
        visible: tile.clockOn

        readonly property real topInset: App.showLabels ? tile.headerHeight + 6 : 10
        readonly property int pos: tile.slot ? tile.slot.clockPos : 2

        width: tile.slot ? Math.min(0.96 * tile.width, Math.max(96, 1.2 * Math.min(tile.width * tile.slot.clockScale,
                                                                                    2.8 * tile.height * tile.slot.clockScale)))
                         : 0
        height: 0.32 * width
        x: !tile.slot ? 0 : pos === 0 || pos === 3 ? 10 : pos === 1 || pos === 4 ? tile.width - width - 10 : (tile.width - width) / 2
        y: !tile.slot ? 0 : pos <= 1 ? topInset : pos >= 3 ? tile.height - height - 10 : (tile.height - height) / 2
    }

    StatusPill {
        objectName: "noSignalPill"
        z: 2
        visible: tile.lost && tile.clockOn
        label: "⚡︎ NO SIGNAL"
        fill: Qt.rgba(1, 0.27, 0.27, 0.9)
        ink: "white"
        anchors.horizontalCenter: parent.horizontalCenter
        y: tile.pillsOnTop ? (App.showLabels ? tile.headerHeight + 10 : 10) : tile.height - 20 - 10
    }

    StatusPill {
        id: blackPill
        objectName: "blackPill"
        z: 2
        visible: tile.black
        label: "✓ SIGNAL · IMAGE NOIRE"
        fill: Qt.rgba(0.2, 0.85, 0.35, 0.85)
        ink: "black"
        anchors.horizontalCenter: parent.horizontalCenter
        y: tile.pillsOnTop ? (App.showLabels ? tile.headerHeight + 10 : 10) : tile.height - 20 - 8
    }

    Component {
        id: menuComponent

        Menu {
            id: menu
            objectName: "sourceMenu"

            // As wide as its widest entry (source names are long); the style
            // leaves the check box out of a checkable entry's natural width.
            width: {
                let widest = 200
                for (let i = 0; i < count; ++i) {
                    const item = itemAt(i)
                    const box = item.checkable && item.indicator ? item.indicator.width + item.spacing : 0
                    widest = Math.max(widest, item.implicitWidth + box)
                }
                return Math.min(widest, 640)
            }

            // The style's list, but with a scroll bar that shows when the
            // window is too short for every source, and with no binding that
            // loops: not to the menu's current index (sources inserted while
            // the menu is open move the list's own index), nor to the list's
            // content height (an estimate that changes as it scrolls).
            contentItem: ListView {
                id: entries
                objectName: "menuEntries"
                implicitHeight: {
                    let sum = 0
                    for (let i = 0; i < menu.count; ++i)
                        sum += menu.itemAt(i).implicitHeight
                    return sum
                }
                model: menu.contentModel
                interactive: contentHeight > height
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                ScrollBar.vertical: ScrollBar {
                    policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }
            }
            // Scrolls the entries so that entry i shows: centred, or just
            // inside the nearer edge. positionViewAtIndex lays the entries
            // out up to it, but leaves this list (whose height the popup
            // decides) where it was: the list is moved here.
            function reveal(i, centred) {
                const item = itemAt(i)
                if (!item)
                    return
                entries.positionViewAtIndex(i, ListView.Contain)
                const top = entries.originY
                const bottom = entries.originY + entries.contentHeight - entries.height
                let y = entries.contentY
                if (centred)
                    y = item.y + (item.height - entries.height) / 2
                else if (item.y < y)
                    y = item.y
                else if (item.y + item.height > y + entries.height)
                    y = item.y + item.height - entries.height
                entries.contentY = Math.max(top, Math.min(bottom, y))
            }
            // Keys move the menu's current entry: keep it in view.
            onCurrentIndexChanged: {
                if (currentIndex >= 0)
                    reveal(currentIndex, false)
            }
            // It opens on the source the tile shows.
            onOpened: {
                for (let i = 7; i < count; ++i) {
                    const item = itemAt(i)
                    if (item && item.checkable && item.checked) {
                        reveal(i, true)
                        return
                    }
                }
            }

            MenuItem {
                text: "Renommer l'affichage…"
                onTriggered: tile.openRename()
            }
            MenuItem {
                id: forwardItem
                text: "Sortie NDI indépendante de ce flux"
                checkable: true
                enabled: tile.hasSource
                checked: tile.slot !== null && tile.slot.forwardEnabled
                onTriggered: {
                    if (tile.slot)
                        App.setForward(tile.slot.index, !tile.slot.forwardEnabled)
                    checked = Qt.binding(() => tile.slot !== null && tile.slot.forwardEnabled)
                }
            }
            MenuItem {
                id: clockItem
                text: "Horloge radio dans cette fenêtre"
                checkable: true
                checked: tile.clockOn
                onTriggered: {
                    if (tile.slot)
                        tile.slot.showClock = !tile.slot.showClock
                    checked = Qt.binding(() => tile.clockOn)
                }
            }
            Menu {
                objectName: "clockPosMenu"
                title: "Position de l'horloge"
                enabled: tile.clockOn

                ClockPosItem { text: "Haut gauche"; pos: 0 }
                ClockPosItem { text: "Haut droite"; pos: 1 }
                ClockPosItem { text: "Centre"; pos: 2 }
                ClockPosItem { text: "Bas gauche"; pos: 3 }
                ClockPosItem { text: "Bas droite"; pos: 4 }
            }
            Menu {
                objectName: "clockSizeMenu"
                title: "Taille de l'horloge"
                enabled: tile.clockOn

                ClockSizeItem { text: "Petite"; value: 0.22 }
                ClockSizeItem { text: "Moyenne"; value: 0.35 }
                ClockSizeItem { text: "Grande"; value: 0.5 }
                ClockSizeItem { text: "Très grande"; value: 0.7 }
            }
            MenuSeparator {}
            MenuItem {
                text: "Aucune"
                onTriggered: {
                    if (tile.slot)
                        App.assign(tile.slot.index, "")
                }
            }
            // The sources go here, between "Aucune" and the separator below.
            MenuSeparator {}
            MenuItem {
                text: "Sources NDI® · ndi.video"
                onTriggered: App.openNdiSite()
            }

            // The source entries follow App.sources while the menu is open,
            // entry by entry: a source that comes or goes adds or removes
            // its own entry and leaves the others alone. A closed menu does
            // nothing when the list changes; it catches up when it opens.
            ListModel {
                id: sourceModel
            }
            function syncSources() {
                const wanted = App.sources
                const keep = new Set(wanted)
                for (let i = sourceModel.count - 1; i >= 0; --i) {
                    if (!keep.has(sourceModel.get(i).name))
                        sourceModel.remove(i)
                }
                for (let i = 0; i < wanted.length; ++i) {
                    if (i < sourceModel.count && sourceModel.get(i).name === wanted[i])
                        continue
                    // New, or further down when the order changed.
                    for (let j = i + 1; j < sourceModel.count; ++j) {
                        if (sourceModel.get(j).name === wanted[i]) {
                            sourceModel.remove(j)
                            break
                        }
                    }
                    sourceModel.insert(i, { name: wanted[i] })
                }
            }
            onAboutToShow: syncSources()
            Connections {
                target: App
                enabled: menu.visible
                function onSourcesChanged() { menu.syncSources() }
            }

            Instantiator {
                model: sourceModel

                delegate: PlainMenuItem {
                    id: sourceItem
                    required property string name
                    text: name
                    checkable: true
                    checked: tile.slot !== null && tile.slot.sourceName === name
                    onTriggered: {
                        if (tile.slot)
                            App.assign(tile.slot.index, name)
                        checked = Qt.binding(() => tile.slot !== null && tile.slot.sourceName === sourceItem.name)
                    }
                }
                onObjectAdded: (index, object) => menu.insertItem(7 + index, object)
                onObjectRemoved: (index, object) => {
                    for (let i = 0; i < menu.count; ++i) {
                        if (menu.itemAt(i) === object) {
                            menu.takeItem(i)
                            return
                        }
                    }
                }
            }
        }
    }

    Component {
        id: renameComponent

        Popup {
            id: popup
            objectName: "renamePopup"
            modal: true
            anchors.centerIn: parent
            padding: 14

            function openFor() {
                if (!tile.slot)
                    return
                nameField.text = Theme.oneLine(tile.slot.alias !== "" ? tile.slot.alias : tile.slot.sourceName)
                open()
                nameField.forceActiveFocus()
                nameField.selectAll()
            }
            function apply(text) {
                if (tile.slot)
                    tile.slot.alias = text
                close()
            }

            Column {
                spacing: 8

                Label {
                    text: "Nom affiché"
                    font.bold: true
                }
                TextField {
                    id: nameField
                    objectName: "nameField"
                    width: 260
                    onAccepted: popup.apply(text)
                }
                RowLayout {
                    width: nameField.width

                    Button {
                        objectName: "originalNameButton"
                        text: "Nom NDI d'origine"
                        onClicked: popup.apply("")
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "okButton"
                        text: "OK"
                        highlighted: true
                        onClicked: popup.apply(nameField.text)
                    }
                }
            }
        }
    }
}
