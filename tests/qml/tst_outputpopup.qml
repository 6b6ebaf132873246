import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 800
    height: 900

    Component {
        id: popupComponent
        OutputPopup {}
    }

    TestCase {
        id: test
        name: "OutputPopup"
        when: windowShown
        visible: true

        property var popup: null

        function child(name) {
            const item = findChild(popup.contentItem, name)
            verify(item, name)
            return item
        }

        function init() {
            App.mosaic.stop()
            App.mosaic.name = "Korvane Multiviewer"
            App.mosaic.resolution = 1
            App.mosaic.rate = 2
            for (let i = 0; i < 16; ++i) {
                App.setForward(i, false)
                App.slotAt(i).outputName = ""
                App.assign(i, "")
            }
            App.setPreset(3, 3)
            popup = createTemporaryObject(popupComponent, root)
            verify(popup)
            popup.open()
            tryVerify(() => popup.opened)
        }

        function cleanup() {
            App.mosaic.stop()
        }

        function visibleRows() {
            const rows = []
            for (let i = 0; i < 16; ++i) {
                const row = findChild(popup.contentItem, "forwardRow" + i)
                if (row && row.visible)
                    rows.push(i)
            }
            return rows
        }

        // Rows for the tiles of the grid that have a source, in index order;
        // a tile beyond the grid has none, forwarding or not.
        function test_rowsForTheShownTilesWithASource() {
            for (const i of [8, 0, 4, 10])
                App.assign(i, "MACHINE (Caméra " + i + ")")
            App.setForward(10, true)
            compare(visibleRows(), [0, 4, 8])
            App.assign(4, "")
            compare(visibleRows(), [0, 8])
            App.setPreset(4, 3)
            compare(visibleRows(), [0, 8, 10])
            verify(App.slotAt(10).forwardEnabled)
        }

        // A popup taller than the window fits it, and its rows scroll
        // under a scroll bar that shows; a short one keeps its own height.
        function test_rowsScrollInsideTheWindow() {
            App.setPreset(4, 4)
            for (let i = 0; i < 16; ++i)
                App.assign(i, "MACHINE (Caméra " + i + ")")
            popup.close()
            popup.y = 100
            popup.open()
            tryVerify(() => popup.opened)
            const view = child("forwardRows")
            const bar = child("forwardScrollBar")
            tryVerify(() => view.contentHeight > view.height + 100)
            verify(popup.y + popup.height <= root.height - 8)
            verify(bar.visible && bar.size < 1)
            const last = child("forwardRow15")
            verify(last.mapToItem(view, 0, 0).y > view.height) // out of sight
            view.contentY = view.contentHeight - view.height
            const shown = last.mapToItem(view, 0, 0).y
            verify(shown >= 0 && shown + last.height <= view.height + 0.5, shown)

            App.setPreset(2, 1)
            tryVerify(() => popup.height === popup.implicitHeight && !bar.visible)
        }

        function test_clearedOutputNameShowsTheDefaultAgain() {
            App.assign(0, "MACHINE (Plateau)")
            const field = findChild(child("forwardRow0"), "forwardOutputName")
            verify(field)
            compare(field.placeholderText, "ORN – MACHINE (Plateau)")
            field.forceActiveFocus()
            field.text = "Régie 2"
            keyClick(Qt.Key_Return)
            compare(App.slotAt(0).outputName, "Régie 2")
            field.text = "   "
            keyClick(Qt.Key_Return)
            compare(App.slotAt(0).outputName, "")
            compare(field.text, "")
            compare(field.placeholderText, "ORN – MACHINE (Plateau)")
        }

        function test_forwardSwitchAndItsDot() {
            App.assign(0, "MACHINE (Plateau)")
            const row = child("forwardRow0")
            const toggle = findChild(row, "forwardSwitch")
            const dot = findChild(row, "forwardDot")
            verify(!dot.visible)
            tryVerify(() => child("forwardRows").height >= row.height) // laid out
            mouseClick(toggle)
            verify(App.slotAt(0).forwardEnabled)
            verify(toggle.checked && dot.visible)
            App.setForward(0, false) // from elsewhere: the row follows
            verify(!toggle.checked && !dot.visible)
        }

        // Names another sender holds: the mosaic and the row say why they
        // are not on the network, as plain text, until the names come free.
        function test_takenNamesAreSaidWhereTheyRun() {
            App.assign(0, "MACHINE (Plateau)")
            App.slotAt(0).outputName = "<b>Retour</b>"
            App.mosaic.name = "Mur <i>1</i>"
            ndiFixture.addSource("<b>Retour</b>")
            ndiFixture.addSource("Mur <i>1</i>")
            App.setForward(0, true)
            App.mosaic.start()
            const row = child("forwardRow0")
            const dot = findChild(row, "forwardDot")
            const lines = [[findChild(row, "forwardError"), "« <b>Retour</b> »"], [child("mosaicError"), "« Mur <i>1</i> »"]]
            for (const [line, name] of lines) {
                verify(line.visible)
                verify(line.text.indexOf(name) >= 0, line.text)
                compare(line.textFormat, Text.PlainText)
            }
            verify(!dot.visible) // not on the air
            ndiFixture.removeSource("<b>Retour</b>")
            ndiFixture.removeSource("Mur <i>1</i>")
            tryVerify(() => !lines[0][0].visible && !lines[1][0].visible, 3500)
            verify(dot.visible)
        }

        function test_startingTheMosaicGreysOutItsSettings() {
            const button = child("mosaicButton")
            compare(button.text, "Démarrer la mosaïque")
            compare(button.background.color, Qt.color("#1e7d32"))
            mouseClick(button)
            verify(App.mosaic.running)
            compare(button.text, "Arrêter la mosaïque")
            compare(button.background.color, Qt.color("#b3261e"))
            for (const name of ["mosaicName", "mosaicResolution", "mosaicRate"])
                verify(!child(name).enabled, name)
            mouseClick(button)
            verify(!App.mosaic.running)
            compare(button.text, "Démarrer la mosaïque")
            for (const name of ["mosaicName", "mosaicResolution", "mosaicRate"])
                verify(child(name).enabled, name)
        }

        function test_settingsWriteTheMosaic() {
            const name = child("mosaicName")
            name.forceActiveFocus()
            name.text = "Mur d'images"
            keyClick(Qt.Key_Return)
            compare(App.mosaic.name, "Mur d'images")

            const resolution = child("mosaicResolution")
            compare(resolution.count, 4)
            compare(resolution.currentIndex, 1)
            resolution.activated(3)
            compare(App.mosaic.resolution, 3)
            const rate = child("mosaicRate")
            compare(rate.displayText, "30 i/s")
            rate.activated(0)
            compare(App.mosaic.rate, 0)
            App.mosaic.rate = 4 // from elsewhere: the combo box follows
            compare(rate.currentIndex, 4)
        }
    }
}
