import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The router screen: its toolbar, the scenes bar, and the routing matrix
// with the preview docked at its right or in a window of its own. Every
// state shown lives in App.router and its outputs; the screen holds only
// what the user is doing at the moment (an open menu, a name being typed,
// a drag).
Item {
    id: root

    readonly property RouterEngine router: App.router
    readonly property int labelWidth: 290
    readonly property int headerHeight: 190
    readonly property int rowHeight: 40
    readonly property int rowSpacing: 6
    // 0: every text; 1: icons on the bar buttons; 2: the mode switch in icons too.
    readonly property int level: width >= 1250 ? 0 : width >= 980 ? 1 : 2
    readonly property bool dockedShown: router.viewerShown && !router.viewerDetached

    // The matrix's and the chips' tooltips: one plain-text tip (the style's
    // own would read markup in the names from the network and the operator),
    // shown on a fresh hover only. Owners call it with show false also when
    // they go, so no tip is left standing where its item was.
    function tip(owner, show, text, delay) {
        if (show) {
            outsideTip.owner = owner
            outsideTip.parent = owner
            outsideTip.text = text
            outsideTip.delay = delay
            outsideTip.open()
        } else if (outsideTip.owner === owner) {
            outsideTip.close()
            outsideTip.owner = null
        }
    }

    function openSceneDialog(index, name) {
        sceneDialog.renameIndex = index
        sceneField.text = name
        sceneDialog.open()
    }

    component Pill: Rectangle {
        default property alias content: pillRow.data

        implicitHeight: 38
        implicitWidth: pillRow.implicitWidth + 20
        radius: 10
        color: Theme.pill
        border.color: Theme.pillBorder

        RowLayout {
            id: pillRow
            anchors.centerIn: parent
            spacing: 8
        }
    }

    component BarButton: Button {
        id: barButton

        property string symbol
        property string words
        property bool compact: false

        text: compact ? symbol : symbol + "  " + words
        implicitHeight: 32
        hoverEnabled: true
        implicitWidth: compact ? 44 : implicitContentWidth + leftPadding + rightPadding
        ToolTip.visible: compact && hovered
        ToolTip.text: words

        // The words sit on the same line in every button: the symbol, which
        // may come from a taller fallback font, stands on their baseline
        // instead of lifting the whole text.
        contentItem: Item {
            implicitWidth: symbolText.implicitWidth + wordsText.implicitWidth
            implicitHeight: wordsText.implicitHeight

            Text {
                id: wordsText
                objectName: "barWords"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: barButton.compact ? "" : "  " + barButton.words
                font: barButton.font
                color: symbolText.color
            }
            Text {
                id: symbolText
                objectName: "barSymbol"
                anchors.right: wordsText.left
                anchors.baseline: wordsText.baseline
                text: barButton.symbol
                font: barButton.font
                color: barButton.checked ? barButton.palette.brightText : barButton.palette.buttonText
            }
        }
        background: Rectangle {
            radius: 7
            color: barButton.checked ? Theme.accent : barButton.pressed ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(1, 1, 1, 0.09)
        }
    }

    // A menu entry that shows outside text as it stands.
    component PlainMenuItem: MenuItem {
        id: plainItem
        contentItem: Text {
            leftPadding: plainItem.checkable && plainItem.indicator ? plainItem.indicator.width + plainItem.spacing : 0
            text: plainItem.text
            textFormat: Text.PlainText
            font: plainItem.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: plainItem.down || plainItem.highlighted ? plainItem.palette.highlightedText : plainItem.palette.text
        }
    }

    component SceneChip: Rectangle {
        id: chip

        required property int index
        required property var modelData
        property Menu menu: null
        readonly property alias shortcut: chipShortcut
        readonly property string key: (Qt.platform.os === "osx" ? "⌘" : "Ctrl+") + (index + 1)

        height: 28
        width: chipText.implicitWidth + 24
        radius: 14
        // Chips from the tenth on have no shortcut to name.
        readonly property string tipText: (index < 9 ? "Rappeler (" + key + ")" : "Rappeler")
                                          + " · clic droit : mettre à jour, renommer, supprimer"

        color: modelData.active ? Qt.rgba(0.9, 0.2, 0.18, 0.9) : Qt.rgba(1, 1, 1, 0.1)
        Component.onDestruction: root.tip(chip, false)

        Text {
            id: chipText
            anchors.centerIn: parent
            text: (chip.index + 1) + " · " + Theme.oneLine(chip.modelData.name)
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 12
            font.bold: true
        }
        MouseArea {
            id: chipArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onContainsMouseChanged: root.tip(chip, containsMouse, chip.tipText, 600)
            // The menu or the recall takes over; the tip comes back with the next hover.
            onPressed: root.tip(chip, false)
            onClicked: mouse => {
                if (mouse.button === Qt.RightButton) {
                    if (!chip.menu)
                        chip.menu = chipMenuComponent.createObject(chip, { sceneIndex: chip.index })
                    chip.menu.popup()
                } else {
                    root.router.recallScene(chip.index)
                }
            }
        }
        Shortcut {
            id: chipShortcut
            sequence: chip.index < 9 ? "Ctrl+" + (chip.index + 1) : ""
            enabled: chip.index < 9
            onActivated: root.router.recallScene(chip.index)
        }
    }

    component InputLabel: Rectangle {
        id: label
        objectName: "inputLabel"

        required property string modelData
        readonly property bool viewed: root.router.viewerKind === "input" && root.router.viewerInput === modelData
        readonly property NdiReceiver rx: {
            root.router.receiversVersion
            return root.router.receiverFor(modelData)
        }

        width: root.labelWidth
        height: root.rowHeight
        radius: 6
        color: viewed ? Qt.rgba(0.18, 0.49, 0.96, 0.22) : "transparent"

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            spacing: 8

            Rectangle {
                objectName: "inputDot"
                implicitWidth: 9
                implicitHeight: 9
                radius: 4.5
                // Live as a tile shows it: a frozen input is lost here too.
                color: !label.rx ? Qt.rgba(1, 1, 1, 0.3) : label.rx.live ? Theme.ok : Theme.alert
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                Text {
                    objectName: "inputName"
                    Layout.fillWidth: true
                    text: Theme.oneLine(root.router.sourcePart(label.modelData))
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 13
                    font.bold: true
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "inputMachine"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: Theme.oneLine(root.router.machinePart(label.modelData))
                    textFormat: Text.PlainText
                    color: Theme.muted
                    font.pixelSize: 10
                    elide: Text.ElideRight
                }
            }
            Label {
                objectName: "viewedEye"
                visible: label.viewed
                text: "👁"
                font.pixelSize: 12
            }
        }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.router.viewInput(label.modelData)
            onContainsMouseChanged: root.tip(label, containsMouse, Theme.oneLine(label.modelData) + " · cliquer pour visualiser", 0)
        }
        Component.onDestruction: root.tip(label, false)
    }

    component InlineName: Item {
        id: inline

        property string value
        property bool editing: false
        signal edited(string text)

        function commit(text) {
            if (!editing)
                return
            editing = false
            edited(text)
        }

        implicitHeight: 22

        Rectangle {
            anchors.fill: parent
            visible: !inline.editing
            radius: 5
            color: Qt.rgba(1, 1, 1, 0.06)

            Text {
                objectName: "nameText"
                anchors.centerIn: parent
                width: parent.width - 8
                horizontalAlignment: Text.AlignHCenter
                text: Theme.oneLine(inline.value)
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 11
                elide: Text.ElideMiddle
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.IBeamCursor
                onClicked: inline.editing = true
            }
        }
        Loader {
            anchors.fill: parent
            active: inline.editing
            sourceComponent: TextField {
                objectName: "nameField"
                font.pixelSize: 11
                horizontalAlignment: TextInput.AlignHCenter
                topPadding: 0
                bottomPadding: 0
                Component.onCompleted: {
                    text = inline.value
                    forceActiveFocus()
                    selectAll()
                }
                onAccepted: inline.commit(text)
                onActiveFocusChanged: {
                    if (!activeFocus)
                        inline.commit(text)
                }
                Keys.onEscapePressed: inline.editing = false
            }
        }
    }

    component OutputHeader: Rectangle {
        id: header
        objectName: "outputHeader"

        required property RouterOutput modelData
        readonly property RouterOutput output: modelData
        readonly property bool viewed: root.router.viewerKind === "output" && root.router.viewerOutput === output.index
        readonly property bool feeding: output.enabled && output.source !== ""
        // Scrolled out of the matrix's view: the thumbnail makes no video item.
        readonly property bool inView: x + width > outputArea.contentX && x < outputArea.contentX + outputArea.width
                                       && matrix.contentY < matrixRow.y + height
                                       && matrix.contentY + matrix.height > matrixRow.y
        property Menu fallbackMenu: null

        width: 148
        height: root.headerHeight
        radius: 10
        color: Qt.rgba(1, 1, 1, 0.05)

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 5

            Item {
                Layout.fillHeight: true
            }
            Rectangle {
                objectName: "thumbnail"
                implicitWidth: 132
                implicitHeight: 74
                radius: 6
                color: "black"
                clip: true
                border.width: header.viewed ? 2 : 0
                border.color: Theme.accent

                // A video item only while there is something to show and it
                // can be seen: an output off, unrouted or scrolled away costs
                // nothing.
                Loader {
                    objectName: "thumbnailLoader"
                    anchors.fill: parent
                    anchors.margins: header.viewed ? 2 : 0
                    active: header.feeding && header.inView
                    sourceComponent: NdiVideo {
                        objectName: "thumbnailVideo"
                        receiver: {
                            root.router.receiversVersion
                            return root.router.receiverFor(header.output.source)
                        }
                        // A frozen input's last picture is not drawn, as one
                        // that left the network leaves none: lost is lost on
                        // every screen.
                        opacity: receiver && receiver.live ? 1 : 0
                    }
                }
                Text {
                    anchors.centerIn: parent
                    visible: !header.feeding
                    text: "▢"
                    color: Qt.rgba(1, 1, 1, 0.25)
                    font.pixelSize: 18
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.router.viewOutput(header.output.index)
                }
            }
            InlineName {
                objectName: "outputName"
                implicitWidth: 132
                value: header.output.name
                onEdited: text => header.output.name = text
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 6

                // Red, and why on hover, while the output is on but the
                // runtime refuses its name.
                Rectangle {
                    id: outputDot
                    objectName: "outputDot"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 9
                    height: 9
                    radius: 4.5
                    color: !header.output.enabled ? Qt.rgba(1, 1, 1, 0.3)
                         : header.output.error !== "" ? Theme.alert
                         : header.output.live ? Theme.ok : "#ff9f1a"

                    MouseArea {
                        anchors.fill: parent
                        anchors.margins: -4
                        hoverEnabled: true
                        onContainsMouseChanged: root.tip(outputDot, containsMouse && header.output.error !== "",
                                                         Theme.oneLine(header.output.error), 0)
                    }
                    Component.onDestruction: root.tip(outputDot, false)
                }
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: onSwitch.implicitWidth * 0.75
                    height: onSwitch.implicitHeight * 0.75

                    Switch {
                        id: onSwitch
                        objectName: "outputSwitch"
                        anchors.centerIn: parent
                        scale: 0.75
                        checked: header.output.enabled
                        onToggled: {
                            header.output.enabled = checked
                            checked = Qt.binding(() => header.output.enabled)
                        }
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: header.output.enabled ? "ON" : "OFF"
                    color: header.output.enabled ? Theme.ok : Theme.muted
                    font.pixelSize: 10
                    font.bold: true
                }
            }
            ToolButton {
                id: fallbackButton
                objectName: "fallbackButton"
                Layout.alignment: Qt.AlignHCenter
                implicitHeight: 22
                font.pixelSize: 10
                text: header.output.inFallback ? "⚠ REPLI ACTIF"
                                               : "↺ Repli : " + ({ none: "aucun", black: "noir", bars: "mire", source: "source" }[header.output.fallbackMode] || header.output.fallbackMode)
                ToolTip.visible: hovered
                ToolTip.text: "Que faire si l'entrée routée disparaît (après 2 s sans signal)"
                contentItem: Text {
                    text: fallbackButton.text
                    font: fallbackButton.font
                    color: header.output.inFallback ? "#ff9f1a" : Theme.muted
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    if (!header.fallbackMenu)
                        header.fallbackMenu = fallbackMenuComponent.createObject(header, { output: header.output })
                    header.fallbackMenu.popup()
                }
            }
        }
    }

    component Crosspoint: Rectangle {
        id: cell
        objectName: "crosspoint"

        required property RouterOutput modelData
        property string source
        readonly property bool on: modelData.source === source

        width: 132
        height: 28
        radius: 6
        color: on ? (modelData.enabled ? "#e5322d" : "#ff9f1a")
                  : cellArea.containsMouse ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(1, 1, 1, 0.07)

        Text {
            anchors.centerIn: parent
            visible: cell.on
            text: "→"
            color: "white"
            font.pixelSize: 15
            font.bold: true
        }
        MouseArea {
            id: cellArea
            anchors.fill: parent
            hoverEnabled: true
            onPressed: root.tip(cell, false)
            onClicked: root.router.route(cell.modelData.index, cell.on ? "" : cell.source)
            onContainsMouseChanged: root.tip(cell, containsMouse, cell.on ? "Déconnecter"
                : "Router « " + Theme.oneLine(root.router.sourcePart(cell.source)) + " » vers « "
                  + Theme.oneLine(cell.modelData.name) + " »", 600)
        }
        Component.onDestruction: root.tip(cell, false)
    }

    component FallbackItem: MenuItem {
        id: fallbackItem

        required property RouterOutput output
        property string mode

        checkable: true
        checked: output.fallbackMode === mode
        onTriggered: {
            output.fallbackMode = mode
            checked = Qt.binding(() => fallbackItem.output.fallbackMode === fallbackItem.mode)
        }
    }

    Component {
        id: fallbackMenuComponent

        Menu {
            id: fallbackMenu
            objectName: "fallbackMenu"

            required property RouterOutput output

            FallbackItem { text: "Aucun repli"; mode: "none"; output: fallbackMenu.output }
            FallbackItem { text: "Noir"; mode: "black"; output: fallbackMenu.output }
            FallbackItem { text: "Mire (barres)"; mode: "bars"; output: fallbackMenu.output }
            Menu {
                id: otherSource
                objectName: "otherSourceMenu"
                title: "Autre source…"

                // As wide as the longest name, within reason.
                width: Theme.menuWidth(otherSource, 200, 640)

                Instantiator {
                    model: root.router.inputs
                    delegate: PlainMenuItem {
                        required property string modelData
                        text: Theme.oneLine(modelData)
                        onTriggered: {
                            fallbackMenu.output.fallbackSource = modelData
                            fallbackMenu.output.fallbackMode = "source"
                        }
                    }
                    onObjectAdded: (index, object) => otherSource.insertItem(index, object)
                    onObjectRemoved: (index, object) => {
                        for (let i = 0; i < otherSource.count; ++i) {
                            if (otherSource.itemAt(i) === object) {
                                otherSource.takeItem(i)
                                return
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: chipMenuComponent

        Menu {
            objectName: "sceneMenu"

            required property int sceneIndex

            MenuItem {
                text: "Mettre à jour avec les routes actuelles"
                onTriggered: root.router.updateScene(sceneIndex)
            }
            MenuItem {
                text: "Renommer…"
                onTriggered: {
                    const scene = root.router.scenes[sceneIndex]
                    root.openSceneDialog(sceneIndex, scene ? scene.name : "")
                }
            }
            MenuItem {
                text: "Supprimer"
                onTriggered: root.router.deleteScene(sceneIndex)
            }
        }
    }

    ToolTip {
        id: outsideTip
        objectName: "outsideTip"

        property Item owner: null

        contentItem: Text {
            text: outsideTip.text
            textFormat: Text.PlainText
            font: outsideTip.font
            wrapMode: Text.Wrap
            color: outsideTip.palette.toolTipText
        }
    }

    Popup {
        id: sceneDialog
        objectName: "sceneDialog"

        property int renameIndex: -1

        function confirm() {
            if (renameIndex < 0)
                root.router.saveScene(sceneField.text)
            else
                root.router.renameScene(renameIndex, sceneField.text)
            close()
        }

        anchors.centerIn: parent
        modal: true
        padding: 14
        onOpened: sceneField.forceActiveFocus()

        Column {
            spacing: 8

            Label {
                objectName: "sceneDialogTitle"
                text: sceneDialog.renameIndex < 0 ? "Nouvelle scène" : "Renommer la scène"
                font.bold: true
            }
            TextField {
                id: sceneField
                objectName: "sceneNameField"
                width: 280
                placeholderText: "Nom (ex. Plénière, Pause, Show)"
                onAccepted: sceneDialog.confirm()
            }
            RowLayout {
                width: sceneField.width

                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "sceneCancelButton"
                    text: "Annuler"
                    onClicked: sceneDialog.close()
                }
                Button {
                    objectName: "sceneConfirmButton"
                    text: sceneDialog.renameIndex < 0 ? "Enregistrer" : "OK"
                    highlighted: true
                    onClicked: sceneDialog.confirm()
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "routerToolbar"
            Layout.fillWidth: true
            implicitHeight: 54
            color: Theme.bar

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 12

                ModeSwitch {
                    objectName: "routerModeSwitch"
                    compact: root.level === 2
                }
                Pill {
                    Label {
                        objectName: "outputsLabel"
                        visible: root.level === 0
                        text: "Sorties"
                        color: Theme.muted
                        font.pixelSize: 11
                    }
                    SpinBox {
                        id: outputsSpin
                        objectName: "outputsSpin"
                        from: 1
                        to: 16
                        editable: false
                        implicitWidth: 92
                        value: root.router.outputCount
                        onValueModified: {
                            root.router.outputCount = value
                            value = Qt.binding(() => root.router.outputCount)
                        }
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                BarButton {
                    id: viewerButton
                    objectName: "viewerButton"
                    symbol: "👁"
                    words: "Visualiseur"
                    compact: root.level > 0
                    checkable: true
                    checked: root.router.viewerShown || root.router.viewerDetached
                    onClicked: {
                        if (root.router.viewerDetached) {
                            viewerWindow.raise()
                            viewerWindow.requestActivate()
                        } else {
                            root.router.viewerShown = !root.router.viewerShown
                        }
                        checked = Qt.binding(() => root.router.viewerShown || root.router.viewerDetached)
                    }
                }
                BarButton {
                    id: controlButton
                    objectName: "controlButton"
                    symbol: "📡"
                    words: "Contrôle OSC / HTTP"
                    compact: root.level > 0
                    onClicked: controlPopup.open()

                    ControlPopup {
                        id: controlPopup
                        objectName: "controlPopup"
                        y: controlButton.height + 6
                        x: controlButton.width - width
                    }
                }
                BarButton {
                    objectName: "clearButton"
                    symbol: "⊗"
                    words: "Vider les routes"
                    compact: root.level > 0
                    onClicked: root.router.clearAll()
                }
                BarButton {
                    objectName: "disableButton"
                    symbol: "⏻"
                    words: "Tout couper"
                    compact: root.level > 0
                    onClicked: root.router.disableAll()
                }
            }
        }

        Rectangle {
            objectName: "scenesBar"
            Layout.fillWidth: true
            implicitHeight: 42
            color: "#121212"

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 8

                Text {
                    objectName: "scenesLabel"
                    visible: root.router.scenes.length > 0
                    text: "SCÈNES"
                    color: Theme.muted
                    font.pixelSize: 10
                    font.bold: true
                    font.letterSpacing: 1.5
                }
                Flickable {
                    id: chipStrip
                    objectName: "chipStrip"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentWidth: chipRow.width
                    contentHeight: height
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds

                    Row {
                        id: chipRow
                        objectName: "chipRow"
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6

                        Repeater {
                            model: root.router.scenes
                            delegate: SceneChip {}
                        }
                    }
                }
                BarButton {
                    objectName: "saveSceneButton"
                    symbol: "+"
                    words: "Enregistrer la scène"
                    onClicked: root.openSceneDialog(-1, "")
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Flickable {
                id: matrix
                objectName: "matrix"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: matrixRow.height + 32
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: matrix.contentHeight > matrix.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                Rectangle {
                    width: matrix.width
                    height: matrix.contentHeight
                    color: "#0d0d0d"
                }

                Row {
                    id: matrixRow
                    x: 16
                    y: 16

                    Column {
                        objectName: "inputColumn"
                        width: root.labelWidth + 10
                        spacing: root.rowSpacing

                        Item {
                            width: root.labelWidth
                            height: root.headerHeight

                            Column {
                                anchors.bottom: parent.bottom
                                spacing: 6

                                Text {
                                    objectName: "ndiLink"
                                    text: "Sources NDI® · ndi.video"
                                    color: Theme.accent
                                    font.pixelSize: 10

                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: App.openNdiSite()
                                    }
                                }
                                Text {
                                    text: "ENTRÉES  ↓\nSORTIES  →"
                                    color: Theme.muted
                                    font.pixelSize: 10
                                    font.bold: true
                                    font.letterSpacing: 1.5
                                }
                            }
                        }
                        Rectangle {
                            width: root.labelWidth
                            height: 1
                            color: Qt.rgba(1, 1, 1, 0.15)
                        }
                        Repeater {
                            objectName: "inputLabels"
                            model: root.router.inputs
                            delegate: InputLabel {}
                        }
                        Text {
                            objectName: "noInputText"
                            visible: root.router.inputs.length === 0
                            height: root.rowHeight
                            verticalAlignment: Text.AlignVCenter
                            text: "Aucune source NDI détectée sur le réseau."
                            color: Theme.muted
                        }
                    }

                    Flickable {
                        id: outputArea
                        objectName: "outputArea"
                        width: Math.max(0, matrix.width - 300 - 16)
                        height: outputGrid.height + 14
                        contentWidth: outputGrid.width + 16
                        contentHeight: height
                        clip: true
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.horizontal: ScrollBar {
                            objectName: "outputScrollBar"
                            policy: outputArea.contentWidth > outputArea.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                        }

                        Column {
                            id: outputGrid
                            objectName: "outputGrid"
                            spacing: root.rowSpacing

                            Row {
                                id: headerRow
                                objectName: "headerRow"
                                spacing: 8

                                Repeater {
                                    model: root.router.outputs
                                    delegate: OutputHeader {}
                                }
                            }
                            Rectangle {
                                width: headerRow.width
                                height: 1
                                color: Qt.rgba(1, 1, 1, 0.15)
                            }
                            Repeater {
                                objectName: "crosspointRows"
                                model: root.router.inputs

                                delegate: Item {
                                    id: crosspointRow

                                    required property string modelData

                                    width: headerRow.width
                                    height: root.rowHeight

                                    // Each 132-wide cell centred in its 148-wide column.
                                    Row {
                                        x: 8
                                        anchors.verticalCenter: parent.verticalCenter
                                        spacing: 24

                                        Repeater {
                                            model: root.router.outputs
                                            delegate: Crosspoint {
                                                source: crosspointRow.modelData
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "resizeHandle"
                visible: root.dockedShown
                Layout.preferredWidth: 5
                Layout.fillHeight: true
                color: handleArea.containsMouse || handleArea.pressed ? Theme.accent : Qt.rgba(1, 1, 1, 0.08)

                MouseArea {
                    id: handleArea

                    property real startX: 0
                    property real startWidth: 0

                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.SizeHorCursor
                    // Global positions: the handle itself moves as the panel widens.
                    onPressed: mouse => {
                        startX = mapToGlobal(mouse.x, mouse.y).x
                        startWidth = root.router.viewerWidth
                    }
                    onPositionChanged: mouse => {
                        if (pressed)
                            root.router.viewerWidth = startWidth - (mapToGlobal(mouse.x, mouse.y).x - startX)
                    }
                }
            }

            Loader {
                objectName: "dockedViewer"
                active: root.dockedShown
                visible: active
                Layout.fillHeight: true
                Layout.preferredWidth: root.router.viewerWidth
                sourceComponent: ViewerPanel {
                    docked: true
                    onDetach: root.router.viewerDetached = true
                }
            }
        }
    }

    ApplicationWindow {
        id: viewerWindow
        objectName: "viewerWindow"

        title: "Visualiseur"
        width: 540
        height: 560
        minimumWidth: 420
        minimumHeight: 420
        color: "#171717"
        visible: root.router.viewerDetached
        onClosing: root.router.viewerDetached = false

        palette: Theme.controls

        Loader {
            objectName: "detachedViewer"
            anchors.fill: parent
            active: root.router.viewerDetached
            sourceComponent: ViewerPanel {
                docked: false
            }
        }
    }
}
