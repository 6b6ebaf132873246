import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 1500
    height: 1000

    Component {
        id: viewComponent
        RouterView {
            width: 1400
            height: 900
        }
    }

    Component {
        id: mainComponent
        Main {}
    }

    TestCase {
        id: test
        name: "RouterView"
        when: windowShown
        visible: true

        readonly property RouterEngine router: App.router
        property var view: null
        property string inputA: ""
        property string inputB: ""

        function child(name, parent) {
            const item = findChild(parent || view, name)
            verify(item, name)
            return item
        }

        function resetRouter() {
            router.closeViewer()
            router.viewerDetached = false
            router.viewerShown = true
            router.viewerWidth = 420
            router.viewerFull = false
            router.outputCount = 16
            for (let i = 0; i < 16; ++i) {
                const output = router.outputAt(i)
                output.source = ""
                output.enabled = false
                output.name = ""
                output.fallbackMode = "black"
                output.fallbackSource = ""
            }
            router.outputCount = 4
            while (router.scenes.length > 0)
                router.deleteScene(0)
        }

        function initTestCase() {
            inputA = ndiFixture.addSource("Matrix A")
            inputB = ndiFixture.addSource("Matrix B")
            tryVerify(() => router.inputs.indexOf(inputA) >= 0 && router.inputs.indexOf(inputB) >= 0, 5000)
        }
        function cleanupTestCase() {
            resetRouter()
            ndiFixture.removeSource("Matrix A")
            ndiFixture.removeSource("Matrix B")
        }

        function init() {
            resetRouter()
            view = createTemporaryObject(viewComponent, root)
            verify(view)
            waitForRendering(view)
        }
        function cleanup() {
            resetRouter()
        }

        function itemsWith(parent, property) {
            const list = []
            for (let i = 0; i < parent.children.length; ++i) {
                if (parent.children[i][property] !== undefined)
                    list.push(parent.children[i])
            }
            return list
        }
        function headers() {
            return itemsWith(child("headerRow"), "output")
        }
        // Labels made since the last frame stand at y = 0 until the column
        // lays them out.
        function labels() {
            const column = child("inputColumn")
            tryVerify(() => {
                const list = itemsWith(column, "viewed")
                return list.length === router.inputs.length && list.every((l, i) => i === 0 || l.y > list[i - 1].y)
            })
            return itemsWith(column, "viewed")
        }
        function labelOf(source) {
            return labels().find(l => l.modelData === source)
        }
        // Chips made since the last frame stand at x = 0 until the row lays
        // them out.
        function chips() {
            const row = child("chipRow")
            tryVerify(() => {
                const list = itemsWith(row, "shortcut")
                return list.every((c, i) => i === 0 || c.x > list[i - 1].x)
            })
            return itemsWith(row, "shortcut")
        }
        function cell(source, k) {
            const row = itemsWith(child("outputGrid"), "modelData").find(r => r.modelData === source)
            verify(row, source)
            return itemsWith(row.children[0], "on")[k]
        }
        function buttonsOf(row) {
            return itemsWith(row, "checkable")
        }

        // The toolbar

        function test_levels_data() {
            return [
                { tag: "1250", width: 1250, level: 0 },
                { tag: "1249", width: 1249, level: 1 },
                { tag: "980", width: 980, level: 1 },
                { tag: "979", width: 979, level: 2 },
            ]
        }
        function test_levels(data) {
            view.width = data.width
            compare(view.level, data.level)
            compare(child("routerModeSwitch").compact, data.level === 2)
            compare(child("outputsLabel").visible, data.level === 0)
            const buttons = [
                ["viewerButton", "👁", "Visualiseur"],
                ["controlButton", "📡", "Contrôle OSC / HTTP"],
                ["clearButton", "⊗", "Vider les routes"],
                ["disableButton", "⏻", "Tout couper"],
            ]
            // Symbols from taller fonts do not lift their button's words:
            // every symbol and word stands on one baseline.
            const baselines = []
            for (const [name] of buttons) {
                for (const part of ["barSymbol", "barWords"]) {
                    const text = child(part, child(name))
                    baselines.push(text.mapToItem(null, 0, text.baselineOffset).y)
                }
            }
            verify(Math.max(...baselines) - Math.min(...baselines) < 0.5, baselines)
            for (const [name, symbol, words] of buttons) {
                const button = child(name)
                if (data.level === 0) {
                    compare(button.text, symbol + "  " + words)
                    tryVerify(() => button.width > 44)
                } else {
                    compare(button.text, symbol)
                    tryCompare(button, "width", 44)
                }
                mouseMove(button, button.width / 2, button.height / 2)
                tryCompare(button, "hovered", true)
                compare(button.ToolTip.visible, data.level > 0)
                compare(button.ToolTip.text, words)
            }
            mouseMove(root, 1, root.height - 1)
        }

        function test_outputCountSpinBox() {
            const spin = child("outputsSpin")
            compare(spin.value, 4)
            compare(headers().length, 4)
            spin.forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(router.outputCount, 5)
            compare(headers().length, 5)
            router.outputCount = 16 // from elsewhere: the spin box and the matrix follow
            compare(spin.value, 16)
            compare(headers().length, 16)
            keyClick(Qt.Key_Up)
            compare(spin.value, 16)
            compare(router.outputCount, 16)
            router.outputCount = 1
            compare(headers().length, 1)
            keyClick(Qt.Key_Down)
            compare(spin.value, 1)
            compare(router.outputCount, 1)
        }

        function test_viewerButton() {
            const button = child("viewerButton")
            const handle = child("resizeHandle")
            const docked = child("dockedViewer")
            verify(button.checked && handle.visible && docked.item)
            mouseClick(button)
            verify(!router.viewerShown)
            verify(!button.checked && !handle.visible && !docked.item)
            mouseClick(button)
            verify(router.viewerShown && button.checked && docked.item)

            // Detached: the button stays checked and only raises the window.
            router.viewerShown = false
            router.viewerDetached = true
            verify(button.checked)
            mouseClick(button)
            verify(router.viewerDetached && !router.viewerShown)
            verify(button.checked)
            verify(child("viewerWindow").visible)
        }

        function test_controlButtonOpensThePopupUnderIt() {
            const button = child("controlButton")
            const popup = child("controlPopup")
            verify(!popup.opened)
            mouseClick(button)
            tryVerify(() => popup.opened)
            const below = button.mapToItem(null, button.width, button.height)
            const corner = popup.contentItem.parent.mapToItem(null, popup.width, 0)
            compare(corner.x, below.x)
            compare(corner.y, below.y + 6)
            popup.close()
            tryVerify(() => !popup.visible)
        }

        function test_clearAndDisableAll() {
            router.routeAndEnable(0, inputA)
            router.routeAndEnable(1, inputB)
            mouseClick(child("disableButton"))
            verify(!router.outputAt(0).enabled && !router.outputAt(1).enabled)
            compare(router.outputAt(0).source, inputA)
            mouseClick(child("clearButton"))
            compare(router.outputAt(0).source, "")
            compare(router.outputAt(1).source, "")
        }

        // The docked preview and its window

        function test_handleDragsAndClamps() {
            const handle = child("resizeHandle")
            const docked = child("dockedViewer")
            compare(docked.width, 420)
            const start = handle.mapToItem(root, handle.width / 2, 300)
            mouseMove(root, start.x, start.y)
            tryCompare(handle, "color", Theme.accent)
            mousePress(root, start.x, start.y)
            mouseMove(root, start.x - 50, start.y, -1, Qt.LeftButton)
            mouseMove(root, start.x - 100, start.y, -1, Qt.LeftButton)
            compare(router.viewerWidth, 520)
            tryCompare(docked, "width", 520)
            mouseMove(root, start.x + 400, start.y, -1, Qt.LeftButton)
            compare(router.viewerWidth, 300)
            mouseMove(root, start.x - 600, start.y, -1, Qt.LeftButton)
            compare(router.viewerWidth, 760)
            mouseRelease(root, start.x - 600, start.y)
            tryCompare(docked, "width", 760)
        }

        function test_detachAndDockAgain_data() {
            return [
                { tag: "shown", shown: true },
                { tag: "hidden", shown: false },
            ]
        }
        function test_detachAndDockAgain(data) {
            router.viewInput(inputA)
            const window = child("viewerWindow")
            verify(!window.visible)
            const panel = child("dockedViewer").item
            mouseClick(findChild(panel, "detachButton"))
            verify(router.viewerDetached)
            verify(!child("resizeHandle").visible)
            compare(child("dockedViewer").item, null)
            verify(window.visible)
            compare(window.title, "Visualiseur")
            const detached = findChild(window.contentItem, "detachedViewer").item
            verify(detached)
            verify(!detached.docked)
            verify(!findChild(detached, "detachButton").visible)
            compare(findChild(detached, "title").text, inputA)

            router.viewerShown = data.shown
            window.close()
            verify(!router.viewerDetached)
            verify(!window.visible)
            compare(child("resizeHandle").visible, data.shown)
            compare(child("dockedViewer").item !== null, data.shown)
            // The same input is still viewed.
            compare(router.viewerKind, "input")
            compare(router.viewerInput, inputA)
        }

        function test_detachedWindowComesBackAcrossAModeSwitch() {
            App.mode = "router"
            const main = createTemporaryObject(mainComponent, root)
            verify(main)
            const routerView = findChild(main.contentItem, "routerView")
            verify(routerView)
            router.viewerDetached = true
            const first = findChild(routerView, "viewerWindow")
            verify(first.visible)
            App.mode = "viewer"
            tryVerify(() => findChild(main.contentItem, "routerView") === null)
            App.mode = "router"
            const again = findChild(main.contentItem, "routerView")
            verify(again && again !== routerView)
            const window = findChild(again, "viewerWindow")
            verify(window.visible)
            verify(findChild(window.contentItem, "detachedViewer").item)
            App.mode = "viewer"
        }

        // Scenes

        // Ten scenes that differ in which of the four outputs are on.
        function tenScenes() {
            for (let i = 0; i < 10; ++i) {
                for (let k = 0; k < 4; ++k)
                    router.outputAt(k).enabled = (((i + 1) >> k) & 1) === 1
                router.saveScene("S" + (i + 1))
            }
            for (let k = 0; k < 4; ++k)
                router.outputAt(k).enabled = false
        }
        function pattern() {
            let bits = 0
            for (let k = 0; k < 4; ++k)
                bits |= router.outputAt(k).enabled ? 1 << k : 0
            return bits
        }

        function test_noSceneShowsOnlyTheSaveButton() {
            verify(!child("scenesLabel").visible)
            compare(chips().length, 0)
            verify(child("saveSceneButton").visible)
            compare(child("saveSceneButton").text, "+  Enregistrer la scène")
        }

        function test_chipsAndShortcuts() {
            tenScenes()
            verify(child("scenesLabel").visible)
            const list = chips()
            compare(list.length, 10)
            compare(list[0].children[0].text, "1 · S1")
            compare(list[9].children[0].text, "10 · S10")
            compare(list[9].tipText, "Rappeler · clic droit : mettre à jour, renommer, supprimer")
            const tip = child("outsideTip")
            mouseMove(list[0], 10, 10)
            tryVerify(() => tip.visible)
            compare(tip.text, "Rappeler (Ctrl+1) · clic droit : mettre à jour, renommer, supprimer")
            compare(tip.delay, 600)
            mousePress(list[0], 10, 10) // a click puts the tip away
            verify(!tip.visible)
            mouseRelease(list[0], 10, 10)
            mouseMove(root, 1, root.height - 1)

            const keys = [Qt.Key_1, Qt.Key_2, Qt.Key_3, Qt.Key_4, Qt.Key_5, Qt.Key_6, Qt.Key_7, Qt.Key_8, Qt.Key_9]
            for (let i = 0; i < 9; ++i) {
                keyClick(keys[i], Qt.ControlModifier)
                compare(pattern(), i + 1, "Ctrl+" + (i + 1))
                verify(router.scenes[i].active)
            }
            const tenth = chips()[9]
            verify(!tenth.shortcut.enabled)
            compare(tenth.shortcut.sequence, "")
            mouseClick(tenth)
            compare(pattern(), 10)

            // Active chips are red; a change of route turns them neutral.
            const lit = chips()[9]
            compare(lit.color, Qt.rgba(0.9, 0.2, 0.18, 0.9))
            compare(chips()[0].color, Qt.rgba(1, 1, 1, 0.1))
            router.outputAt(0).enabled = true
            compare(chips()[9].color, Qt.rgba(1, 1, 1, 0.1))
        }

        function openChipMenu(index) {
            mouseClick(chips()[index], 10, 10, Qt.RightButton)
            const menu = chips()[index].menu
            verify(menu)
            tryVerify(() => menu.opened)
            return menu
        }

        function test_chipMenuUpdatesAndDeletes() {
            tenScenes()
            router.outputAt(3).enabled = true
            let menu = openChipMenu(0)
            compare([0, 1, 2].map(i => menu.itemAt(i).text),
                    ["Mettre à jour avec les routes actuelles", "Renommer…", "Supprimer"])
            mouseClick(menu.itemAt(0))
            verify(router.scenes[0].active)
            compare(router.scenes.length, 10)

            menu = openChipMenu(1)
            mouseClick(menu.itemAt(2))
            compare(router.scenes.length, 9)
            compare(chips()[1].children[0].text, "2 · S3")
            // Shortcuts moved with the chips: Ctrl+2 is now S3 (outputs 1 and 2).
            keyClick(Qt.Key_2, Qt.ControlModifier)
            compare(pattern(), 3)
            verify(chips()[8].shortcut.enabled)
        }

        function typeText(text) {
            for (const c of text)
                keyClick(c)
        }

        function test_namingPopupNewAndRename() {
            const dialog = child("sceneDialog")
            const field = child("sceneNameField", dialog.contentItem)
            const title = child("sceneDialogTitle", dialog.contentItem)
            const confirm = child("sceneConfirmButton", dialog.contentItem)

            // A blank name: the engine names it.
            mouseClick(child("saveSceneButton"))
            tryVerify(() => dialog.opened)
            compare(title.text, "Nouvelle scène")
            compare(confirm.text, "Enregistrer")
            compare(field.placeholderText, "Nom (ex. Plénière, Pause, Show)")
            verify(field.activeFocus)
            typeText("   ")
            keyClick(Qt.Key_Return)
            tryVerify(() => !dialog.visible)
            compare(router.scenes.map(s => s.name), ["Scène 1"])

            mouseClick(child("saveSceneButton"))
            tryVerify(() => dialog.opened)
            compare(field.text, "")
            typeText("Pleniere")
            mouseClick(confirm)
            tryVerify(() => !dialog.visible)
            compare(router.scenes.map(s => s.name), ["Scène 1", "Pleniere"])

            // Rename from the chip menu.
            let menu = openChipMenu(1)
            mouseClick(menu.itemAt(1))
            tryVerify(() => dialog.opened)
            compare(title.text, "Renommer la scène")
            compare(confirm.text, "OK")
            compare(field.text, "Pleniere")
            field.selectAll()
            typeText("Pause")
            keyClick(Qt.Key_Return)
            tryVerify(() => !dialog.visible)
            compare(router.scenes[1].name, "Pause")

            // An emptied field, Escape and "Annuler" keep the name.
            menu = openChipMenu(1)
            mouseClick(menu.itemAt(1))
            tryVerify(() => dialog.opened)
            field.text = ""
            mouseClick(confirm)
            tryVerify(() => !dialog.visible)
            compare(router.scenes[1].name, "Pause")
            menu = openChipMenu(1)
            mouseClick(menu.itemAt(1))
            tryVerify(() => dialog.opened)
            typeText("X")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
            menu = openChipMenu(1)
            mouseClick(menu.itemAt(1))
            tryVerify(() => dialog.opened)
            typeText("Y")
            mouseClick(child("sceneCancelButton", dialog.contentItem))
            tryVerify(() => !dialog.visible)
            compare(router.scenes.map(s => s.name), ["Scène 1", "Pause"])

            // The save button after a rename: a new scene again.
            mouseClick(child("saveSceneButton"))
            tryVerify(() => dialog.opened)
            compare(title.text, "Nouvelle scène")
            compare(field.text, "")
            compare(confirm.text, "Enregistrer")
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
            compare(router.scenes.length, 2)
        }

        // The matrix

        function test_crosspointTaps_data() {
            return [
                { tag: "output on", enabled: true, lit: "#e5322d" },
                { tag: "output off", enabled: false, lit: "#ff9f1a" },
            ]
        }
        function test_crosspointTaps(data) {
            const output = router.outputAt(2)
            output.enabled = data.enabled
            const a = cell(inputA, 2)
            verify(!a.on)
            compare(a.color, Qt.rgba(1, 1, 1, 0.07))
            mouseMove(a, 10, 10)
            compare(a.color, Qt.rgba(1, 1, 1, 0.14))
            mouseClick(a)
            compare(output.source, inputA)
            verify(a.on)
            compare(a.color, data.lit)
            compare(output.enabled, data.enabled)

            // Another row moves the lit cell of the column.
            const b = cell(inputB, 2)
            mouseClick(b)
            compare(output.source, inputB)
            verify(b.on && !cell(inputA, 2).on)
            // A second tap disconnects, the switch stays as it was.
            mouseClick(b)
            compare(output.source, "")
            verify(!b.on)
            compare(output.enabled, data.enabled)

            // One input may light several cells of its row.
            mouseClick(cell(inputA, 0))
            mouseClick(cell(inputA, 1))
            verify(cell(inputA, 0).on && cell(inputA, 1).on)
        }

        function test_fallbackMenuChecks() {
            const header = headers()[1]
            const output = header.output
            const button = child("fallbackButton", header)
            compare(button.text, "↺ Repli : noir")
            mouseClick(button)
            const menu = header.fallbackMenu
            verify(menu)
            tryVerify(() => menu.opened)
            const checks = () => [0, 1, 2].map(i => menu.itemAt(i).checked)
            compare([0, 1, 2, 3].map(i => menu.itemAt(i).text === undefined || menu.itemAt(i).subMenu
                                        ? menu.itemAt(i).subMenu.title : menu.itemAt(i).text),
                    ["Aucun repli", "Noir", "Mire (barres)", "Autre source…"])
            compare(checks(), [false, true, false])
            mouseClick(menu.itemAt(2))
            compare(output.fallbackMode, "bars")
            compare(button.text, "↺ Repli : mire")
            mouseClick(button)
            tryVerify(() => menu.opened)
            compare(checks(), [false, false, true])
            mouseClick(menu.itemAt(2)) // the checked one stays checked
            compare(output.fallbackMode, "bars")
            compare(checks(), [false, false, true])
            mouseClick(button)
            tryVerify(() => menu.opened)
            mouseClick(menu.itemAt(0))
            compare(button.text, "↺ Repli : aucun")

            mouseClick(button)
            tryVerify(() => menu.opened)
            const other = menu.itemAt(3).subMenu
            mouseClick(menu.itemAt(3))
            tryVerify(() => other.opened)
            const names = []
            for (let i = 0; i < other.count; ++i)
                names.push(other.itemAt(i).text)
            compare(names, router.inputs)
            mouseClick(other.itemAt(router.inputs.indexOf(inputB)))
            compare(output.fallbackSource, inputB)
            compare(output.fallbackMode, "source")
            compare(button.text, "↺ Repli : source")
            compare(checks(), [false, false, false])
            for (let i = 0; i < other.count; ++i)
                verify(!other.itemAt(i).checked)
        }

        function test_inputLabelsAndViewedMarks() {
            const label = labelOf(inputA)
            verify(label)
            compare(child("inputName", label).text, "Matrix A")
            compare(child("inputMachine", label).text, router.machinePart(inputA))
            verify(child("inputMachine", label).visible)
            // Previewed only: no shared receiver, the neutral dot.
            mouseClick(label)
            compare(router.viewerKind, "input")
            compare(router.viewerInput, inputA)
            verify(label.viewed)
            compare(label.color, Qt.rgba(0.18, 0.49, 0.96, 0.22))
            verify(child("viewedEye", label).visible)
            compare(label.rx, null)
            compare(child("inputDot", label).color, Qt.rgba(1, 1, 1, 0.3))

            // Routed: the shared receiver's state.
            router.routeAndEnable(0, inputA)
            compare(label.rx, router.receiverFor(inputA))
            verify(label.rx !== null)
            compare(child("inputDot", label).color, Theme.alert)
            tryVerify(() => { ndiFixture.send("Matrix A", 64, 36); return label.rx.connected }, 3000)
            compare(child("inputDot", label).color, Theme.ok)

            // A thumbnail takes the mark.
            const header = headers()[3]
            const thumbnail = child("thumbnail", header)
            mouseClick(thumbnail)
            compare(router.viewerKind, "output")
            compare(router.viewerOutput, 3)
            verify(header.viewed && !label.viewed)
            compare(thumbnail.border.width, 2)
            compare(thumbnail.border.color, Theme.accent)
            verify(!child("viewedEye", label).visible)
            compare(label.color, Qt.rgba(0, 0, 0, 0))

            // The hidden preview comes back on a click.
            router.viewerShown = false
            verify(!child("dockedViewer").item)
            mouseClick(label)
            verify(router.viewerShown)
            verify(child("dockedViewer").item)
        }

        // A routed input that stays connected but sends no picture: 2 s
        // after its last one its dot, the preview of it, the thumbnail and
        // the output it feeds all say lost, as its tile would, and its next
        // picture brings them back.
        function test_frozenInputShownLostInItsDotAndPreview() {
            const output = router.outputAt(0)
            router.routeAndEnable(0, inputA)
            const label = labelOf(inputA)
            mouseClick(label)
            const panel = child("dockedViewer").item
            verify(panel)
            compare(panel.rx, label.rx)
            const dot = child("inputDot", label)
            tryVerify(() => { ndiFixture.send("Matrix A", 64, 36); return Qt.colorEqual(dot.color, Theme.ok) }, 3000)
            const last = Date.now()
            compare(child("statusDot", panel).color, Theme.ok)
            verify(!child("noSignalMark", panel).visible)
            const thumbnail = child("thumbnailLoader", headers()[0]).item
            compare(thumbnail.opacity, 1)
            compare(child("video", panel).opacity, 1)
            tryVerify(() => output.live, 1000)

            tryCompare(dot, "color", Theme.alert, 4000)
            verify(Date.now() - last >= 1900, Date.now() - last)
            verify(label.rx.connected)
            verify(child("noSignalMark", panel).visible)
            compare(child("statusDot", panel).color, Theme.alert)
            compare(child("statusText", panel).text, "Pas de signal")
            compare(thumbnail.opacity, 0) // its last picture goes
            compare(child("video", panel).opacity, 0)
            tryVerify(() => !output.live, 1000)

            ndiFixture.send("Matrix A", 64, 36)
            tryCompare(dot, "color", Theme.ok, 500)
            verify(!child("noSignalMark", panel).visible)
            compare(child("statusDot", panel).color, Theme.ok)
            verify(child("statusText", panel).text.startsWith("64×36"))
            compare(thumbnail.opacity, 1)
            compare(child("video", panel).opacity, 1)
        }

        function test_thumbnailShowsVideoOnlyWhileOnAndRouted() {
            const header = headers()[0]
            const output = header.output
            const states = [
                { source: "", enabled: false },
                { source: "", enabled: true },
                { source: inputA, enabled: false },
                { source: inputA, enabled: true },
            ]
            for (const s of states) {
                output.source = s.source
                output.enabled = s.enabled
                const feeding = s.source !== "" && s.enabled
                const video = child("thumbnailLoader", header).item
                compare(video !== null, feeding, JSON.stringify(s))
                if (feeding)
                    compare(video.attached, router.receiverFor(inputA))
            }
        }

        // A name another sender holds: the output's dot is red and its tip
        // says why, until the name comes free.
        function test_takenNameGivesARedDotAndItsReason() {
            ndiFixture.addSource("ORN Out 1")
            const header = headers()[0]
            const output = header.output
            output.source = inputA
            output.enabled = true
            const dot = child("outputDot", header)
            compare(dot.color, Theme.alert)
            mouseMove(dot, 4, 4)
            const tip = child("outsideTip")
            tryVerify(() => tip.visible)
            verify(tip.text.indexOf("« ORN Out 1 »") >= 0, tip.text)
            compare(tip.text, output.error)
            ndiFixture.removeSource("ORN Out 1")
            tryVerify(() => output.error === "", 3500)
            compare(dot.color, Qt.color("#ff9f1a")) // on, its input sends nothing: not live
            mouseMove(root, 1, root.height - 1)
        }

        function test_inlineNameEdits() {
            const header = headers()[0]
            const name = child("outputName", header)
            const text = child("nameText", name)
            compare(text.text, "ORN Out 1")
            mouseClick(name)
            let field = findChild(name, "nameField")
            verify(field)
            verify(field.activeFocus)
            compare(field.selectedText, "ORN Out 1")
            typeText("Regie")
            keyClick(Qt.Key_Return)
            compare(header.output.name, "Regie")
            compare(text.text, "Regie")
            verify(!findChild(name, "nameField"))

            // Escape keeps the name, and the focus loss after it commits nothing.
            mouseClick(name)
            typeText("Autre")
            keyClick(Qt.Key_Escape)
            compare(header.output.name, "Regie")
            compare(findChild(name, "nameField"), null)

            // Only spaces: the default name. Losing the focus commits.
            mouseClick(name)
            field = findChild(name, "nameField")
            typeText("   ")
            child("outputsSpin").forceActiveFocus()
            compare(header.output.name, "ORN Out 1")

            // A header made anew while its name is edited drops the edit.
            mouseClick(name)
            typeText("Perdu")
            router.outputCount = 5
            compare(headers().length, 5)
            compare(router.outputAt(0).name, "ORN Out 1")

            router.outputAt(0).name = "<b>Plateau</b>\nB"
            const shown = child("nameText", child("outputName", headers()[0]))
            compare(shown.text, "<b>Plateau</b> B")
            compare(shown.textFormat, Text.PlainText)
        }

        function test_sixteenOutputsScrollWithAFixedInputColumn() {
            const area = child("outputArea")
            verify(area.contentWidth <= area.width)
            verify(!child("outputScrollBar").visible)
            router.outputCount = 16
            compare(headers().length, 16)
            tryCompare(area, "contentWidth", 16 * 148 + 15 * 8 + 16)
            verify(area.contentWidth > area.width)
            verify(child("outputScrollBar").visible)
            const label = labelOf(inputA)
            const labelX = label.mapToItem(view, 0, 0).x
            const cellX = cell(inputA, 0).mapToItem(view, 0, 0).x
            area.contentX = 300
            compare(label.mapToItem(view, 0, 0).x, labelX)
            compare(cell(inputA, 0).mapToItem(view, 0, 0).x, cellX - 300)

            // Thumbnails scrolled out of view make no video item.
            router.routeAndEnable(0, inputA)
            router.routeAndEnable(15, inputA)
            const first = child("thumbnailLoader", headers()[0])
            const last = child("thumbnailLoader", headers()[15])
            area.contentX = 0
            verify(first.item !== null && last.item === null)
            area.contentX = area.contentWidth - area.width
            verify(first.item === null && last.item !== null)
            compare(last.item.attached, router.receiverFor(inputA))

            // Vertically, labels and crosspoint rows move together.
            const matrix = child("matrix")
            view.height = 400
            verify(matrix.contentHeight > matrix.height)
            matrix.contentY = 120
            for (const source of [inputA, inputB]) {
                const l = labelOf(source).mapToItem(view, 0, 0).y
                const c = cell(source, 0).mapToItem(view, 0, 0).y
                compare(c, l + (40 - 28) / 2)
            }
            verify(last.item !== null)
            matrix.contentY = 16 + 190
            compare(last.item, null)
        }

        function test_narrowAreaGivesTheOutputsNoWidth() {
            router.viewerWidth = 760
            view.width = 1000
            const area = child("outputArea")
            compare(area.width, Math.max(0, child("matrix").width - 316))
            view.width = 860
            verify(child("matrix").width < 316)
            compare(area.width, 0)
        }

        function test_outsideTextIsPlainAndOnOneLine() {
            const name = ndiFixture.addSource("<i>Évasion</i>\u202E")
            tryVerify(() => router.inputs.indexOf(name) >= 0, 5000)
            const label = labelOf(name)
            const text = child("inputName", label)
            compare(text.text, "<i>Évasion</i>")
            compare(text.textFormat, Text.PlainText)
            mouseMove(label, 20, 20)
            const tip = child("outsideTip")
            tryVerify(() => tip.visible)
            compare(tip.text, router.machinePart(name) + " (<i>Évasion</i>) · cliquer pour visualiser")
            compare(tip.contentItem.textFormat, Text.PlainText)
            // The source goes while its tip shows: the label goes, and the tip with it.
            ndiFixture.removeSource("<i>Évasion</i>\u202E")
            tryVerify(() => router.inputs.indexOf(name) < 0, 5000)
            tryVerify(() => !tip.visible)
            mouseMove(root, 1, root.height - 1)
        }
    }
}
