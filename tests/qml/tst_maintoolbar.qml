import QtQuick
import QtQuick.Controls
import QtTest
import Korvane
import "dialogs.js" as Dialogs

Item {
    id: root
    width: 1500
    height: 400

    Component {
        id: toolbarComponent
        MainToolbar {}
    }

    Component {
        id: spyComponent
        SignalSpy {
            signalName: "settingsRequested"
        }
    }

    TestCase {
        id: test
        name: "MainToolbar"
        when: windowShown
        visible: true

        property var bar: null

        function child(name) {
            const item = findChild(bar, name)
            verify(item, name)
            return item
        }

        function init() {
            App.setPreset(2, 2)
            App.resetSizes()
            App.fullQuality = false
            App.showLabels = true
            App.labelSize = 12
            App.labelBold = true
            App.labelColor = "white"
            bar = createTemporaryObject(toolbarComponent, root, { width: 1500 })
            verify(bar)
        }

        function buttonsOf(row) {
            const list = []
            for (let i = 0; i < row.children.length; ++i) {
                if (row.children[i].checkable !== undefined)
                    list.push(row.children[i])
            }
            return list
        }

        function test_levels_data() {
            return [
                { tag: "1330", width: 1330, level: 0 },
                { tag: "1329", width: 1329, level: 1 },
                { tag: "1080", width: 1080, level: 1 },
                { tag: "1079", width: 1079, level: 2 },
            ]
        }
        function test_levels(data) {
            bar.width = data.width
            compare(bar.level, data.level)
            compare(child("namesPill").visible, data.level === 0)
            compare(child("namesButton").visible, data.level > 0)
            compare(child("modeSwitch").compact, data.level === 2)
        }

        function test_barButtons_data() {
            return [
                { tag: "level 0", width: 1400, mires: "▦  Mires", settings: "⚙  Réglages" },
                { tag: "level 1", width: 1200, mires: "▦", settings: "⚙" },
                { tag: "level 2", width: 1000, mires: "▦", settings: "⚙" },
            ]
        }
        function test_barButtons(data) {
            bar.width = data.width
            const mires = child("miresButton")
            const settings = child("settingsButton")
            compare(mires.text, data.mires)
            compare(settings.text, data.settings)
            // The row lays itself out before the next frame.
            if (data.width < 1330) {
                tryCompare(mires, "width", 44)
                tryCompare(settings, "width", 44)
            } else {
                tryCompare(mires, "width", mires.implicitWidth)
            }
            compare(mires.ToolTip.text, "Générateur de mires NDI®")
            compare(mires.ToolTip.delay, 600)
            compare(settings.ToolTip.text, "Logos et charte graphique (" + (Qt.platform.os === "osx" ? "⌘" : "Ctrl+") + ",)")
        }

        function test_settingsButtonAsksForTheSettings() {
            const spy = createTemporaryObject(spyComponent, test, { target: bar })
            mouseClick(child("settingsButton"))
            compare(spy.count, 1)
        }

        function test_compactModeSwitchKeepsTheFullTooltips() {
            bar.width = 1000
            const buttons = buttonsOf(child("modeSwitch"))
            compare(buttons.map(b => b.text), ["▦", "⇄"])
            compare(buttons[0].ToolTip.text, "Multiviewer · surveiller les flux")
            compare(buttons[1].ToolTip.text, "Grille NDI · router des entrées vers des sorties NDI")
        }

        function typeInto(spin, text) {
            mouseClick(spin.contentItem)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            for (const c of text)
                keyClick(c)
            keyClick(Qt.Key_Return)
        }

        function test_spinBoxesStayWithinOneToEight_data() {
            return [
                { tag: "cols 0", spin: "colsSpin", prop: "cols", text: "0", value: 1 },
                { tag: "cols 9", spin: "colsSpin", prop: "cols", text: "9", value: 8 },
                { tag: "rows 0", spin: "rowsSpin", prop: "rows", text: "0", value: 1 },
                { tag: "rows 9", spin: "rowsSpin", prop: "rows", text: "9", value: 8 },
            ]
        }
        function test_spinBoxesStayWithinOneToEight(data) {
            const spin = child(data.spin)
            typeInto(spin, data.text)
            compare(App[data.prop], data.value)
            compare(spin.value, data.value)
            compare(spin.displayText, "" + data.value)
        }

        function test_spinBoxWritesAndFollowsApp() {
            const spin = child("colsSpin")
            typeInto(spin, "5")
            compare(App.cols, 5)
            spin.increase()
            spin.valueModified()
            compare(App.cols, 6)
            App.cols = 3 // from elsewhere: the spin box follows
            compare(spin.value, 3)
        }

        function test_presetMenu() {
            const menu = child("presetsMenu")
            mouseClick(child("presetsButton"))
            tryVerify(() => menu.opened)
            const labels = []
            for (let i = 0; i < menu.count; ++i)
                labels.push(menu.itemAt(i).text)
            compare(labels, ["1×1", "2×1", "2×2", "3×2", "3×3", "4×3", "4×4", "5×4", "6×4", "8×4", "8×8"])
            mouseClick(menu.itemAt(9))
            compare(App.cols, 8)
            compare(App.rows, 4)
            compare(child("colsSpin").value, 8)
            compare(child("rowsSpin").value, 4)
        }

        function segmentButtons() {
            return buttonsOf(child("qualitySegment"))
        }

        function test_qualitySegment() {
            const [proxy, full] = segmentButtons()
            verify(proxy.checked && !full.checked)
            mouseClick(full)
            verify(App.fullQuality)
            mouseClick(full) // the checked one stays checked
            verify(App.fullQuality)
            verify(full.checked && !proxy.checked)
            App.fullQuality = false
            verify(proxy.checked && !full.checked)
            mouseClick(proxy)
            verify(!App.fullQuality)
            verify(proxy.checked)
        }

        function test_nameStyleFollowsShowLabels() {
            const box = child("labelsBox")
            mouseClick(box)
            verify(!App.showLabels)
            verify(!box.checked)
            verify(!child("labelSizeSlider").enabled)
            verify(!child("boldButton").enabled)
            verify(child("colorSwatch").enabled)
            App.showLabels = true
            verify(box.checked)
            verify(child("labelSizeSlider").enabled)
            verify(child("boldButton").enabled)
        }

        function test_boldAndSize() {
            const bold = child("boldButton")
            mouseClick(bold)
            verify(!App.labelBold)
            verify(!bold.checked)
            App.labelBold = true
            verify(bold.checked)

            const slider = child("labelSizeSlider")
            mousePress(slider, slider.leftPadding + 2, slider.height / 2)
            mouseMove(slider, slider.width / 2, slider.height / 2)
            mouseRelease(slider, slider.width / 2, slider.height / 2)
            verify(App.labelSize > 9 && App.labelSize < 48, "" + App.labelSize)
            compare(slider.value, App.labelSize)
            App.labelSize = 30
            compare(slider.value, 30)
        }

        function test_namePopupHoldsItsOwnNameStyle() {
            bar.width = 1200
            mouseClick(child("namesButton"))
            const popup = child("namePopup")
            tryVerify(() => popup.opened)
            const box = findChild(popup.contentItem, "labelsBox")
            verify(box)
            mouseClick(box)
            verify(!App.showLabels)
            verify(!child("labelsBox").checked) // the pill's copy follows too
            compare(popup.y, child("namesButton").height + 6)
            bar.width = 1400 // the pill is back: the popup closes
            tryVerify(() => !popup.visible)
        }

        // Qt's own dialogs speak French like the rest.
        function test_colourDialogSpeaksFrench() {
            mouseClick(child("colorSwatch"))
            const dialog = child("colorDialog")
            tryVerify(() => dialog.visible)
            const shown = Dialogs.visibleTexts(root.Overlay.overlay)
            dialog.reject()
            for (const french of ["Couleur", "OK", "Annuler", "Hexa"])
                verify(shown.indexOf(french) >= 0, french + " in " + JSON.stringify(shown))
            for (const english of ["Color", "Cancel", "Hex"])
                verify(shown.indexOf(english) < 0, english + " in " + JSON.stringify(shown))
        }

        function test_colorSwatchOpensTheDialogWithTheCurrentColour() {
            App.labelColor = "#336699"
            mouseClick(child("colorSwatch"))
            const dialog = child("colorDialog")
            tryVerify(() => dialog.visible)
            compare(dialog.selectedColor, App.labelColor)
            dialog.selectedColor = "#ff0000"
            dialog.reject()
            compare(App.labelColor, Qt.color("#336699"))
            mouseClick(child("colorSwatch"))
            tryVerify(() => dialog.visible)
            dialog.selectedColor = "#00ff00"
            dialog.accept()
            compare(App.labelColor, Qt.color("#00ff00"))
        }

        function test_outputButtonTurnsRedWhileTheMosaicRuns_data() {
            return [
                { tag: "words", width: 1500, text: "⇪  Sortie NDI" },
                { tag: "icons", width: 1200, text: "⇪" },
                { tag: "compact", width: 1000, text: "⇪" },
            ]
        }
        function test_outputButtonTurnsRedWhileTheMosaicRuns(data) {
            bar.width = data.width
            const button = child("outputButton")
            compare(button.text, data.text)
            tryCompare(button, "width", data.width < 1330 ? 44 : button.implicitWidth)
            compare(button.ToolTip.text, "Émettre la mosaïque ou des flux indépendants en NDI®")
            compare(button.ToolTip.delay, 600)
            compare(button.contentItem.color, Qt.color("white"))
            App.mosaic.start()
            compare(button.contentItem.color, Theme.alert)
            App.mosaic.stop()
            compare(button.contentItem.color, Qt.color("white"))
        }

        function test_outputPopupOpensUnderTheButtonsRightEdge() {
            const button = child("outputButton")
            const popup = child("outputPopup")
            mouseClick(button)
            tryVerify(() => popup.opened)
            compare(popup.y, button.height + 6)
            compare(popup.x + popup.width, button.width)
            popup.close()
        }

        function test_sourceCounterFollowsTheNetwork() {
            const count = child("sourcesCount")
            compare(count.text, "" + App.sources.length)
            const before = App.sources.length
            ndiFixture.addSource("Toolbar counter")
            tryCompare(count, "text", "" + (before + 1), 3000)
            compare(child("sourcesPill").ToolTip.text, (before + 1) + " source(s) NDI® détectée(s)")
            ndiFixture.removeSource("Toolbar counter")
            tryCompare(count, "text", "" + before, 3000)
        }
    }
}
