import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 700
    height: 1000

    Component {
        id: tileComponent
        Tile {
            width: 640
            height: 360
        }
    }

    TestCase {
        id: test
        name: "Tile"
        when: windowShown
        visible: true

        readonly property int index: 0
        property var tile: null
        property var slot: null

        function child(name) {
            const item = findChild(tile, name)
            verify(item, name)
            return item
        }

        function resetSlot() {
            App.assign(index, "")
            App.setForward(index, false)
            slot.alias = ""
            slot.showClock = false
            slot.clockPos = 2
            slot.clockScale = 0.35
        }

        function init() {
            App.setPreset(2, 2)
            App.focused = -1
            App.showLabels = true
            App.labelSize = 12
            slot = App.slotAt(index)
            resetSlot()
            tile = createTemporaryObject(tileComponent, root, { slot: slot })
            verify(tile)
        }

        function cleanup() {
            resetSlot()
            App.focused = -1
        }

        function test_clockAndPillGeometry_data() {
            return [
                { tag: "labels, top left", labels: true, pos: 0, x: 10, y: 32, pillY: 360 - 30, blackY: 360 - 28 },
                { tag: "labels, top right", labels: true, pos: 1, x: 640 - 268.8 - 10, y: 32, pillY: 330, blackY: 332 },
                { tag: "labels, centre", labels: true, pos: 2, x: (640 - 268.8) / 2, y: (360 - 86.016) / 2,
                  pillY: 330, blackY: 332 },
                { tag: "labels, bottom left", labels: true, pos: 3, x: 10, y: 360 - 86.016 - 10, pillY: 36, blackY: 36 },
                { tag: "no labels, top left", labels: false, pos: 0, x: 10, y: 10, pillY: 330, blackY: 332 },
                { tag: "no labels, bottom right", labels: false, pos: 4, x: 640 - 268.8 - 10, y: 360 - 86.016 - 10,
                  pillY: 10, blackY: 10 },
            ]
        }
        function test_clockAndPillGeometry(data) {
            App.showLabels = data.labels
            slot.showClock = true
            slot.clockPos = data.pos
            const clock = child("clock")
            verify(clock.visible)
            fuzzyCompare(clock.width, 268.8, 1e-9)
            fuzzyCompare(clock.height, 86.016, 1e-9)
            fuzzyCompare(clock.x, data.x, 1e-9)
            fuzzyCompare(clock.y, data.y, 1e-9)
            compare(child("noSignalPill").y, data.pillY)
            compare(child("blackPill").y, data.blackY)
            compare(child("header").visible, data.labels)
            compare(child("header").height, 26)
        }

        // A clip makes every overlay of the tile a batch of its own: the
        // tiles of an 8 × 8 grid would then cost a few hundred draws.
        function test_clippedOnlyWhereAnOverlayReachesPast_data() {
            return [
                { tag: "8 × 8 on 1920 × 1080", w: 240, h: 110, clock: false, clipped: false },
                { tag: "a clock", w: 640, h: 360, clock: true, clipped: true },
                { tag: "shorter than the names", w: 240, h: 25, clock: false, clipped: true },
                { tag: "narrower than the hint", hintWidth: -1, h: 110, clock: false, clipped: true },
                { tag: "just as wide as the hint", hintWidth: 0, h: 110, clock: false, clipped: false },
            ]
        }
        function test_clippedOnlyWhereAnOverlayReachesPast(data) {
            slot.showClock = data.clock
            tile.width = data.hintWidth !== undefined ? child("sourceHint").implicitWidth + data.hintWidth : data.w
            tile.height = data.h
            compare(tile.clip, data.clipped)
        }

        function test_clockSize_data() {
            return [
                { tag: "640x360 at 0.35", w: 640, h: 360, s: 0.35, width: 268.8 },
                { tag: "1920x1080 at 0.7", w: 1920, h: 1080, s: 0.7, width: 1612.8 },
                { tag: "200x112 at 0.22: at least 96", w: 200, h: 112, s: 0.22, width: 96 },
                { tag: "90 wide: at most 0.96 W", w: 90, h: 200, s: 0.35, width: 86.4 },
                { tag: "flat tile: by height", w: 1000, h: 100, s: 0.5, width: 168 },
            ]
        }
        function test_clockSize(data) {
            tile.width = data.w
            tile.height = data.h
            slot.showClock = true
            slot.clockScale = data.s
            fuzzyCompare(child("clock").width, data.width, 1e-9)
            fuzzyCompare(child("clock").height, 0.32 * data.width, 1e-9)
        }

        function test_headerFollowsTheLabelSize() {
            App.labelSize = 20.7
            fuzzyCompare(child("header").height, 1.9 * 20.7, 1e-9)
            compare(child("nameText").font.pixelSize, 20)
            compare(child("formatText").font.pixelSize, 17) // 0.85 × 20.7 = 17.6
            App.labelSize = 12
            compare(child("formatText").font.pixelSize, 10)
        }

        function test_formatLineRoundsTheRate_data() {
            return [
                { tag: "29.97", fps: 29.97, text: "1920×1080 · 30 fps" },
                { tag: "59.94", fps: 59.94, text: "1920×1080 · 60 fps" },
                { tag: "24.5", fps: 24.5, text: "1920×1080 · 25 fps" },
                { tag: "24.49", fps: 24.49, text: "1920×1080 · 24 fps" },
                { tag: "not measured yet", fps: 0, text: "1920×1080" },
            ]
        }
        function test_formatLineRoundsTheRate(data) {
            compare(tile.formatLine("1920×1080", data.fps), data.text)
        }

        function test_withoutSourceOnlyTheHint() {
            verify(child("sourceHint").visible)
            verify(!child("meter").visible)
            verify(!child("noSignalCover").visible)
            verify(!child("formatText").visible)
            compare(child("statusDot").color, Theme.alert)
            compare(child("nameText").text, "— aucune —")
            slot.showClock = true // the clock alone
            verify(!child("sourceHint").visible)
            verify(child("clock").visible)
            verify(!child("meter").visible)
        }

        function test_withoutSlot() {
            tile.slot = null
            verify(child("sourceHint").visible)
            compare(child("nameText").text, "")
            compare(child("statusDot").color, Theme.alert)
            verify(!child("clock").visible)
            compare(child("clock").width, 0)
            compare(child("meterBar").height, 0)
            mouseDoubleClickSequence(tile)
            compare(App.focused, -1)
        }

        function test_signalStates() {
            const name = "Tile signal"
            App.assign(index, ndiFixture.addSource(name))
            // Waiting for the first frame.
            verify(child("noSignalCover").visible)
            verify(child("noSignalText").visible)
            verify(!child("noSignalPill").visible)
            verify(child("meter").visible)
            compare(child("meterBar").height, 0)
            verify(!child("formatText").visible)
            slot.showClock = true
            verify(child("noSignalCover").visible)
            verify(!child("noSignalText").visible)
            verify(child("noSignalPill").visible)
            verify(child("clock").z > child("noSignalCover").z)

            tryVerify(() => { ndiFixture.send(name, 320, 180); return slot.receiver.connected }, 3000)
            verify(!child("noSignalCover").visible)
            verify(!child("noSignalPill").visible)
            compare(child("statusDot").color, Theme.ok)
            verify(child("formatText").visible)
            // One frame gives no rate yet: the resolution alone, not "0 fps".
            tryCompare(child("formatText"), "text", "320×180") // once laid out
            verify(!child("blackPill").visible)

            tryVerify(() => { ndiFixture.send(name, 320, 180, 16); return slot.receiver.isBlack }, 3000)
            verify(child("blackPill").visible)
            verify(!child("noSignalCover").visible)
        }

        // A source that stays connected but sends no picture is shown lost
        // 2 s after its last one, as the router sees it, and live again with
        // its next picture.
        function test_frozenSourceShownLost() {
            const name = "Tile frozen"
            App.assign(index, ndiFixture.addSource(name))
            tryVerify(() => { ndiFixture.send(name, 320, 180); return slot.live }, 3000)
            verify(!child("noSignalCover").visible)
            const last = Date.now()
            tryVerify(() => child("noSignalCover").visible, 4000)
            verify(Date.now() - last >= 1900, Date.now() - last)
            verify(slot.receiver.connected)
            compare(child("statusDot").color, Theme.alert)
            verify(!child("formatText").visible)
            verify(child("noSignalText").visible)
            ndiFixture.send(name, 320, 180)
            tryVerify(() => !child("noSignalCover").visible, 1000)
            compare(child("statusDot").color, Theme.ok)
            ndiFixture.removeSource(name)
        }

        // Centred as long as it clears the names; in a short tile the bolt
        // goes, and the words sit just below the names.
        function test_noSignalClearsTheNames_data() {
            return [
                { tag: "tall tile", height: 360, bolt: true },
                { tag: "short tile", height: 60, bolt: false },
            ]
        }

        function test_noSignalClearsTheNames(data) {
            tile.height = data.height
            App.assign(index, "Absente du réseau")
            verify(child("noSignalCover").visible)
            compare(child("noSignalBolt").visible, data.bolt)
            const words = child("noSignalText")
            waitForItemPolished(words.parent) // the column lays its words out
            const top = words.mapToItem(tile, 0, 0).y
            verify(top >= child("header").height, "under the names: " + top)
            verify(top + words.height <= tile.height, "past the tile: " + top)
            if (data.bolt) {
                const block = words.parent
                compare(block.mapToItem(tile, 0, 0).y, (tile.height - block.height) / 2)
            }
        }

        function test_levelMeter_data() {
            return [
                { tag: "-20 dBFS: two thirds", peak: 0.1, fill: 2 / 3 },
                { tag: "-6 dBFS", peak: 0.5, fill: (60 + 20 * Math.log10(0.5)) / 60 },
                { tag: "-60 dBFS: empty", peak: 0.001, fill: 0 },
                { tag: "above 0 dBFS: full", peak: 2.0, fill: 1 },
            ]
        }
        function test_levelMeter(data) {
            const name = "Tile level " + data.tag
            App.assign(index, ndiFixture.addSource(name))
            const bar = child("meterBar")
            const track = child("meter")
            tryVerify(() => {
                ndiFixture.sendAudio(name, data.peak)
                return Math.abs(slot.receiver.levelDb - 20 * Math.log10(data.peak)) < 0.01
            }, 3000)
            fuzzyCompare(bar.height, track.height * data.fill, 0.01)
            compare(track.height, 360 - 34 - 6)
            ndiFixture.removeSource(name)
        }

        function menuLayout(menu) {
            const items = []
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                items.push(item.subMenu ? item.subMenu.title : item.text === undefined ? "-" : item.text)
            }
            return items
        }

        // Entries inserted since the last frame stand at y = 0 until the
        // menu's list lays them out.
        function laidOut(menu) {
            for (let i = 1; i < menu.count; ++i) {
                if (menu.itemAt(i).y <= menu.itemAt(i - 1).y)
                    return false
            }
            return true
        }

        // The whole menu, in order, for a list of sources.
        function menuFor(sources) {
            return ["Renommer l'affichage…", "Sortie NDI indépendante de ce flux", "Horloge radio dans cette fenêtre",
                    "Position de l'horloge", "Taille de l'horloge", "-", "Aucune"]
                .concat(sources).concat(["-", "Sources NDI® · ndi.video"])
        }

        function openMenu() {
            mouseClick(tile, 300, 30, Qt.RightButton)
            const menu = tile.sourceMenu
            verify(menu)
            tryVerify(() => menu.opened)
            tryVerify(() => laidOut(menu))
            return menu
        }

        function test_menuListsTheSourcesLive() {
            for (const n of ["Tile menu 2", "Tile menu 10", "Tile menu 3"])
                ndiFixture.addSource(n)
            tryVerify(() => App.sources.filter(s => s.includes("(Tile menu ")).length === 3, 3000)
            const menu = openMenu()
            compare(menuLayout(menu), menuFor(App.sources))
            const ours = App.sources.filter(s => s.includes("(Tile menu "))
            verify(ours[0].endsWith("(Tile menu 2)") && ours[2].endsWith("(Tile menu 10)"), ours)

            ndiFixture.addSource("Tile menu 1") // while the menu is open
            tryVerify(() => App.sources.filter(s => s.includes("(Tile menu ")).length === 4, 3000)
            verify(menu.opened)
            compare(menuLayout(menu), menuFor(App.sources))
            verify(App.sources.filter(s => s.includes("(Tile menu "))[0].endsWith("(Tile menu 1)"))
            for (let i = 7; i < 7 + App.sources.length; ++i)
                compare(menu.itemAt(i).contentItem.textFormat, Text.PlainText)
            menu.close()
            for (const n of ["Tile menu 1", "Tile menu 2", "Tile menu 10", "Tile menu 3"])
                ndiFixture.removeSource(n)
        }

        // More sources than the window holds: the menu fits the window,
        // scrolls under a scroll bar, opens with the checked source in view,
        // and sources that come and go while it is open warn of nothing.
        function test_longMenuFitsWithTheCheckedSourceInView() {
            const names = []
            for (let i = 0; i < 40; ++i)
                names.push("Tile long " + (i < 10 ? "0" : "") + i)
            for (const n of names)
                ndiFixture.addSource(n)
            tryVerify(() => App.sources.filter(s => s.includes("(Tile long ")).length === 40, 3000)
            App.assign(index, App.sources.find(s => s.endsWith("(Tile long 35)")))
            try {
                failOnWarning(/Binding loop/)
                const menu = openMenu()
                const list = menu.contentItem
                verify(menu.y >= 0 && menu.y + menu.height <= root.height + 0.5, menu.y + " + " + menu.height)
                verify(list.contentHeight > list.height)
                const bar = list.ScrollBar.vertical
                verify(bar && bar.visible && bar.size < 1)
                const checked = sourceEntry(menu, "Tile long 35")
                verify(checked.checked)
                const y = checked.mapToItem(list, 0, 0).y
                verify(y >= 0 && y + checked.height <= list.height + 0.5, y)

                ndiFixture.addSource("Tile long 00a") // comes before the checked one
                ndiFixture.removeSource("Tile long 01")
                tryVerify(() => App.sources.some(s => s.endsWith("(Tile long 00a)"))
                          && !App.sources.some(s => s.endsWith("(Tile long 01)")), 3000)
                tryCompare(menu, "count", 7 + App.sources.length + 2)
                menu.close()
            } finally {
                App.assign(index, "")
                for (const n of names.concat(["Tile long 00a"]))
                    ndiFixture.removeSource(n)
            }
        }

        function sourceEntry(menu, ownName) {
            return menu.itemAt(7 + App.sources.findIndex(s => s.endsWith("(" + ownName + ")")))
        }

        function test_menuFollowsSourcesOnlyWhileOpenAndEntryByEntry() {
            ndiFixture.addSource("Tile churn A")
            tryVerify(() => App.sources.some(s => s.endsWith("(Tile churn A)")), 3000)
            let menu = openMenu()
            const closedCount = menu.count
            const kept = sourceEntry(menu, "Tile churn A")
            menu.close()
            tryVerify(() => !menu.visible)

            // Closed: a source that comes makes no entry.
            ndiFixture.addSource("Tile churn B")
            tryVerify(() => App.sources.some(s => s.endsWith("(Tile churn B)")), 3000)
            compare(menu.count, closedCount)

            // Opened again it is current, and the entry that stayed is the
            // same one.
            menu = openMenu()
            compare(menuLayout(menu), menuFor(App.sources))
            verify(sourceEntry(menu, "Tile churn A") === kept)

            // Open: a source that goes takes its own entry away, no other.
            const other = sourceEntry(menu, "Tile churn B")
            ndiFixture.removeSource("Tile churn B")
            tryVerify(() => !App.sources.some(s => s.endsWith("(Tile churn B)")), 3000)
            tryCompare(menu, "count", closedCount)
            compare(menuLayout(menu), menuFor(App.sources))
            verify(sourceEntry(menu, "Tile churn A") === kept)
            for (let i = 0; i < menu.count; ++i)
                verify(menu.itemAt(i) !== other)
            menu.close()
            ndiFixture.removeSource("Tile churn A")
        }

        function test_menuAssignsSources() {
            const full = ndiFixture.addSource("Tile pick")
            tryVerify(() => App.sources.indexOf(full) >= 0, 3000)
            let menu = openMenu()
            const entry = menu.itemAt(7 + App.sources.indexOf(full))
            compare(entry.text, full)
            verify(!entry.checked)
            mouseClick(entry)
            compare(slot.sourceName, full)
            menu = openMenu()
            verify(entry.checked)
            mouseClick(entry) // again: still checked
            compare(slot.sourceName, full)
            verify(entry.checked)
            menu = openMenu()
            mouseClick(menu.itemAt(6)) // "Aucune"
            compare(slot.sourceName, "")
            verify(!entry.checked)
            ndiFixture.removeSource("Tile pick")
        }

        function test_forwardingEntry() {
            App.setForward(index, true) // stored although there is no source
            let menu = openMenu()
            const forward = menu.itemAt(1)
            verify(!forward.enabled)
            verify(forward.checked)
            menu.close()
            App.assign(index, ndiFixture.addSource("Tile forward"))
            menu = openMenu()
            verify(forward.enabled)
            mouseClick(forward)
            verify(!slot.forwardEnabled)
            verify(!forward.checked)
            menu = openMenu()
            mouseClick(forward)
            verify(slot.forwardEnabled)
            verify(forward.checked)
            ndiFixture.removeSource("Tile forward")
        }

        function openSubMenu(menu, position) {
            const item = menu.itemAt(position)
            verify(item.enabled)
            mouseClick(item)
            tryVerify(() => item.subMenu.opened)
            return item.subMenu
        }

        function test_clockEntries() {
            let menu = openMenu()
            verify(!menu.itemAt(3).enabled)
            verify(!menu.itemAt(4).enabled)
            mouseClick(menu.itemAt(2))
            verify(slot.showClock)

            menu = openMenu()
            verify(menu.itemAt(2).checked)
            let positions = openSubMenu(menu, 3)
            compare(menuLayout(positions), ["Haut gauche", "Haut droite", "Centre", "Bas gauche", "Bas droite"])
            verify(positions.itemAt(2).checked)
            mouseClick(positions.itemAt(4))
            compare(slot.clockPos, 4)

            menu = openMenu()
            positions = openSubMenu(menu, 3)
            verify(positions.itemAt(4).checked && !positions.itemAt(2).checked)
            mouseClick(positions.itemAt(4)) // the checked one stays checked
            compare(slot.clockPos, 4)
            verify(positions.itemAt(4).checked)

            menu = openMenu()
            const sizes = openSubMenu(menu, 4)
            compare(menuLayout(sizes), ["Petite", "Moyenne", "Grande", "Très grande"])
            verify(sizes.itemAt(1).checked)
            mouseClick(sizes.itemAt(3))
            compare(slot.clockScale, 0.7)
            slot.clockScale = 0.495 // within 0.01 of "Grande"
            verify(sizes.itemAt(2).checked && !sizes.itemAt(3).checked)

            menu = openMenu()
            mouseClick(menu.itemAt(2))
            verify(!slot.showClock)
        }

        function test_renamePopup() {
            const full = ndiFixture.addSource("Tile rename")
            App.assign(index, full)
            compare(tile.renamePopup, null) // made on first use
            mouseClick(child("renameButton"))
            const popup = tile.renamePopup
            verify(popup)
            const field = findChild(popup.contentItem, "nameField")
            tryVerify(() => popup.opened)
            compare(field.text, full)
            compare(field.selectedText, full)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            for (const c of "  Camera 1 ")
                keyClick(c)
            keyClick(Qt.Key_Return)
            tryVerify(() => !popup.visible)
            compare(slot.alias, "Camera 1")
            compare(child("nameText").text, "Camera 1")

            const menu = openMenu()
            mouseClick(menu.itemAt(0))
            compare(tile.renamePopup, popup)
            tryVerify(() => popup.opened)
            compare(field.text, "Camera 1")
            keyClick(Qt.Key_X)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !popup.visible)
            compare(slot.alias, "Camera 1")

            popup.openFor()
            tryVerify(() => popup.opened)
            mouseClick(findChild(popup.contentItem, "originalNameButton"))
            tryVerify(() => !popup.visible)
            compare(slot.alias, "")
            compare(child("nameText").text, full)

            popup.openFor()
            tryVerify(() => popup.opened)
            field.text = ""
            mouseClick(findChild(popup.contentItem, "okButton"))
            compare(slot.alias, "")
            ndiFixture.removeSource("Tile rename")
        }

        function test_namesAreShownAsPlainText() {
            slot.alias = "<b>Régie</b> &amp; 2"
            const name = child("nameText")
            compare(name.text, "<b>Régie</b> &amp; 2")
            compare(name.textFormat, Text.PlainText)
            compare(child("formatText").textFormat, Text.PlainText)
        }

        // Names come from the network: one line, nothing that reorders them.
        function test_outsideTextOnOneLine_data() {
            return [
                { tag: "line breaks", raw: "Caméra\nA\r\nPlateau", shown: "Caméra A  Plateau" },
                { tag: "tab and other controls", raw: "Cam\t1\u0001\u007f\u0085x", shown: "Cam 1   x" },
                { tag: "line and paragraph separators", raw: "A\u2028B\u2029C", shown: "A B C" },
                { tag: "right-to-left override", raw: "photo\u202Egpj.exe", shown: "photogpj.exe" },
                { tag: "embeddings and isolates", raw: "\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069",
                  shown: "abcdefg" },
                { tag: "ordinary text", raw: "VM (Régie – Caméra 1)", shown: "VM (Régie – Caméra 1)" },
            ]
        }
        function test_outsideTextOnOneLine(data) {
            compare(Theme.oneLine(data.raw), data.shown)
            slot.alias = data.raw
            const name = child("nameText")
            compare(name.text, data.shown)
            compare(name.lineCount, 1)
            compare(name.height, name.implicitHeight)
            tile.openRename()
            compare(findChild(tile.renamePopup.contentItem, "nameField").text, data.shown)
            tile.renamePopup.close()
        }

        function test_sourceNamesInTheMenuOnOneLine() {
            const full = ndiFixture.addSource("Evil\n\u202Egpj.exe")
            tryVerify(() => App.sources.indexOf(full) >= 0, 3000)
            const menu = openMenu()
            const entry = menu.itemAt(7 + App.sources.indexOf(full))
            compare(entry.text, full)
            compare(entry.contentItem.text, Theme.oneLine(full))
            verify(entry.contentItem.text.indexOf("\n") < 0 && entry.contentItem.text.indexOf("\u202E") < 0)
            menu.close()
            ndiFixture.removeSource("Evil\n\u202Egpj.exe")
        }

        // In a narrow tile the format line is shown whole, or only the
        // resolution, or nothing: never digits cut off.
        function test_formatShownWholeOrLeftOut_data() {
            return [
                { tag: "wide tile", width: 640, shows: "line" },
                { tag: "narrow tile", width: 220, shows: "resolution" },
                { tag: "8x8 tile", width: 170, shows: "nothing" },
            ]
        }
        function test_formatShownWholeOrLeftOut(data) {
            App.labelSize = 14
            const name = "Tile format"
            App.assign(index, ndiFixture.addSource(name))
            tryVerify(() => { ndiFixture.send(name, 1920, 1080); return slot.receiver.connected }, 3000)
            slot.alias = "Cam 1"
            tile.width = data.width
            tile.height = 0.5625 * data.width
            const format = child("formatText")
            const line = tile.formatLine(slot.receiver.resolution, slot.receiver.fps)
            const expected = { line: line, resolution: slot.receiver.resolution, nothing: "" }[data.shows]
            tryCompare(format, "text", expected)
            verify(format.implicitWidth <= format.width + 0.5, format.implicitWidth + " > " + format.width)
            if (expected !== "")
                verify(format.mapToItem(tile, format.width, 0).x <= tile.width)
            App.assign(index, "")
            ndiFixture.removeSource(name)
        }

        // The name and its two buttons stand at the same places whether the
        // format shows or not: the header does not spread out without it.
        function test_headerLaysOutAlikeConnectedOrNot() {
            tile.width = 697
            slot.alias = "Cam 1"
            const places = () => ["nameText", "menuButton", "renameButton"].map(
                                   name => child(name).mapToItem(tile, 0, 0).x)
            const name = "Tile header"
            App.assign(index, ndiFixture.addSource(name))
            const laidOut = () => Math.abs(child("nameText").width - child("nameText").implicitWidth) < 1
            tryVerify(laidOut)
            verify(!child("formatText").visible)
            const waiting = places()
            verify(waiting[0] < 30 && waiting[2] < 150, waiting)
            tryVerify(() => { ndiFixture.send(name, 1920, 1080); return slot.receiver.connected }, 3000)
            tryVerify(() => child("formatText").visible && child("formatText").text !== "" && laidOut())
            compare(places(), waiting)
            App.assign(index, "")
            ndiFixture.removeSource(name)
        }

        function test_headerButtonOpensTheMenu() {
            compare(tile.sourceMenu, null) // made on first use
            mouseClick(child("menuButton"))
            verify(tile.sourceMenu)
            tryVerify(() => tile.sourceMenu.opened)
        }

        function test_doubleClickTogglesTheSingleTileView() {
            mouseDoubleClickSequence(tile)
            compare(App.focused, index)
            mouseDoubleClickSequence(tile, 50, 300)
            compare(App.focused, -1)
            mouseClick(tile) // a single click does nothing
            compare(App.focused, -1)
        }
    }
}
