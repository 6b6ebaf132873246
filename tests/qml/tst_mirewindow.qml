import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 100
    height: 100

    Component {
        id: mireComponent
        MireWindow {}
    }

    TestCase {
        id: test
        name: "MireWindow"
        when: windowShown
        visible: true

        property var win: null

        function child(name, parent) {
            const item = findChild(parent || win.contentItem, name)
            verify(item, name)
            return item
        }
        function rowAt(i) {
            const list = child("mireList")
            tryVerify(() => list.itemAtIndex(i) !== null)
            return list.itemAtIndex(i)
        }
        function rowCount() {
            return child("mireList").count
        }

        // The generators as the program starts them: one stopped "Mire 1".
        function init() {
            App.stopAllMires()
            while (App.mires.length > 1)
                App.removeMire(App.mires.length - 1)
            if (App.mires.length === 0)
                App.addMire()
            const first = App.mires[0]
            first.name = "Mire 1"
            first.pattern = 0
            first.resolution = 1
            first.rate = 2
            first.tone = true
            first.showLogos = true
            win = createTemporaryObject(mireComponent, root)
            verify(win)
            verify(!win.visible)
            win.show()
            tryVerify(() => win.visible && win.contentItem.width > 0)
        }
        function cleanup() {
            App.stopAllMires()
        }

        function test_window() {
            compare(win.title, "Générateur de mires")
            compare(win.width, 980)
            compare(win.height, 420)
            compare(win.minimumWidth, 860)
            compare(win.minimumHeight, 260)
            compare(win.color, Qt.color("#1c1c1e"))
            compare(win.palette.button, Qt.color("#333336"))
        }

        function test_firstRow() {
            compare(rowCount(), 1)
            const row = rowAt(0)
            compare(row.width, child("mireList").width - 20)
            compare(row.height, 52)
            compare(child("nameField", row).text, "Mire 1")
            compare(child("patternBox", row).currentText, "Barres SMPTE")
            compare(child("resolutionBox", row).currentText, "1920×1080")
            compare(child("rateBox", row).currentText, "30 i/s")
            verify(child("toneBox", row).checked)
            verify(child("logosBox", row).checked)
            compare(child("startStopButton", row).text, "Start")
            compare(child("statusDot", row).color, Qt.rgba(1, 1, 1, 0.3))
        }

        function test_addClock() {
            mouseClick(child("addClockButton"))
            compare(rowCount(), 2)
            const row = rowAt(1)
            compare(child("nameField", row).text, "Horloge")
            compare(child("patternBox", row).currentText, "Horloge radio")
            verify(!child("toneBox", row).checked)
        }

        function test_namesCountTheRows() {
            mouseClick(child("addMireButton"))
            mouseClick(child("addMireButton"))
            compare(rowCount(), 3)
            compare(child("nameField", rowAt(1)).text, "Mire 2")
            mouseClick(child("removeButton", rowAt(1)))
            compare(rowCount(), 2) // gone at once
            compare(child("nameField", rowAt(1)).text, "Mire 3")
            mouseClick(child("addMireButton"))
            compare(child("nameField", rowAt(2)).text, "Mire 3")
        }

        function test_startAndStop() {
            const row = rowAt(0)
            const button = child("startStopButton", row)
            // The colour drawn, not one the style shades from (grabImage
            // crops by the item's own x and y: grab the whole window).
            const drawn = () => {
                const at = button.mapToItem(win.contentItem, 5, button.height / 2)
                return grabImage(win.contentItem).pixel(at.x, at.y)
            }
            compare(drawn(), Qt.color("#1e7d32"))
            mouseClick(button)
            verify(App.mires[0].running)
            compare(button.text, "Stop")
            tryVerify(() => Qt.colorEqual(drawn(), "#b3261e"))
            compare(child("statusDot", row).color, Theme.ok)
            // Frozen while sending, except the pattern and the tone.
            verify(!child("nameField", row).enabled)
            verify(!child("resolutionBox", row).enabled)
            verify(!child("rateBox", row).enabled)
            verify(!child("logosBox", row).enabled)
            verify(child("patternBox", row).enabled)
            verify(child("toneBox", row).enabled)
            child("patternBox", row).activated(2)
            compare(App.mires[0].pattern, 2)
            mouseClick(child("toneBox", row))
            verify(!App.mires[0].tone)

            mouseClick(button)
            verify(!App.mires[0].running)
            compare(button.text, "Start")
            verify(child("nameField", row).enabled)
        }

        // A name another sender holds: the row runs, its dot is red and a
        // line says why, until the name comes free.
        function test_takenNameIsSaidInItsRow() {
            const row = rowAt(0)
            ndiFixture.addSource("Mire 1")
            mouseClick(child("startStopButton", row))
            verify(App.mires[0].running)
            const line = child("mireError", row)
            verify(line.visible)
            verify(line.text.indexOf("« Mire 1 »") >= 0, line.text)
            compare(line.textFormat, Text.PlainText)
            compare(child("statusDot", row).color, Theme.alert)
            ndiFixture.removeSource("Mire 1")
            tryVerify(() => !line.visible, 3500)
            compare(child("statusDot", row).color, Theme.ok)
        }

        // More generators than the window holds: a scroll bar shows and
        // the last row can be reached.
        function test_longListScrolls() {
            const list = child("mireList")
            const bar = child("mireScrollBar")
            verify(!bar.visible)
            while (App.mires.length < 12)
                App.addMire()
            tryVerify(() => bar.visible && bar.size < 1)
            list.positionViewAtEnd()
            const last = rowAt(11)
            const y = last.mapToItem(list, 0, 0).y
            verify(y >= 0 && y + last.height <= list.height, y)
        }

        function test_stopAll() {
            mouseClick(child("addMireButton"))
            mouseClick(child("startStopButton", rowAt(0)))
            mouseClick(child("startStopButton", rowAt(1)))
            verify(App.mires[0].running && App.mires[1].running)
            mouseClick(child("stopAllButton"))
            for (let i = 0; i < 2; ++i) {
                compare(child("startStopButton", rowAt(i)).text, "Start")
                compare(child("statusDot", rowAt(i)).color, Qt.rgba(1, 1, 1, 0.3))
            }
        }

        function test_editingARow() {
            const row = rowAt(0)
            const field = child("nameField", row)
            compare(field.placeholderText, "Nom NDI")
            mouseClick(field)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            for (const c of "Plateau")
                keyClick(c)
            keyClick(Qt.Key_Return)
            compare(App.mires[0].name, "Plateau")
            child("resolutionBox", row).activated(3)
            compare(App.mires[0].resolution, 3)
            child("rateBox", row).activated(0)
            compare(App.mires[0].rate, 0)
            mouseClick(child("logosBox", row))
            verify(!App.mires[0].showLogos)
            App.mires[0].rate = 4 // from elsewhere: the row follows
            compare(child("rateBox", row).currentIndex, 4)
        }
    }
}
