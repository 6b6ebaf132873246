import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 600
    height: 900

    Component {
        id: panelComponent
        ViewerPanel {
            width: 420
            height: 800
        }
    }

    // What the level and status rules read of a receiver.
    component FakeReceiver: QtObject {
        property real levelDb: -90
        property bool connected: true
        property bool live: connected
        property string resolution: "1920×1080"
        property real fps: 50
    }
    Component {
        id: fakeComponent
        FakeReceiver {}
    }

    TestCase {
        id: test
        name: "ViewerPanel"
        when: windowShown
        visible: true

        readonly property RouterEngine router: App.router
        property var panel: null
        property string input: ""

        function child(name) {
            const item = findChild(panel, name)
            verify(item, name)
            return item
        }

        function resetRouter() {
            router.closeViewer()
            router.viewerFull = false
            router.outputCount = 4
            for (let i = 0; i < 4; ++i) {
                const output = router.outputAt(i)
                output.source = ""
                output.enabled = false
                output.name = ""
            }
        }

        function initTestCase() {
            input = ndiFixture.addSource("Preview A")
            tryVerify(() => router.inputs.indexOf(input) >= 0, 5000)
        }
        function cleanupTestCase() {
            resetRouter()
            ndiFixture.removeSource("Preview A")
        }
        function init() {
            resetRouter()
            panel = createTemporaryObject(panelComponent, root)
            verify(panel)
            // The panel reports itself once it has settled.
            tryVerify(() => panel.announced)
        }
        function cleanup() {
            resetRouter()
        }

        function overlays() {
            return [child("message").visible, child("noSignalMark").visible, child("blackBadge").visible]
        }

        function test_nothingViewed() {
            compare(child("title").text, "Visualiseur")
            verify(!child("closeButton").visible)
            verify(child("detachButton").visible)
            compare(child("message").text, "Clique sur une entrée ou sur la vignette d'une sortie")
            compare(child("message").color, Theme.muted)
            compare(overlays(), [true, false, false])
            verify(!child("statusBlock").visible)
            verify(!child("inputActions").visible)
            verify(!child("outputActions").visible)
            panel.docked = false
            verify(!child("detachButton").visible)
            // 16:9 at the default docked width.
            tryCompare(child("picture"), "width", 396)
            tryCompare(child("picture"), "height", 222.75)
        }

        function test_engineReceivesForThePreviewOnlyWhileAPanelExists() {
            router.viewInput(input)
            verify(router.viewerReceiver !== null)
            panel.destroy()
            tryCompare(router, "viewerReceiver", null)
            // Two panels, one after the other within one change: still counted right.
            const first = createTemporaryObject(panelComponent, root)
            tryVerify(() => first.announced)
            verify(router.viewerReceiver !== null)
            const second = createTemporaryObject(panelComponent, root)
            first.destroy()
            tryVerify(() => second.announced)
            wait(0)
            verify(router.viewerReceiver !== null)
            second.destroy()
            tryCompare(router, "viewerReceiver", null)
        }

        function test_detachButtonOnlyEmits() {
            let detached = 0
            panel.detach.connect(() => ++detached)
            mouseClick(child("detachButton"))
            compare(detached, 1)
            verify(!router.viewerDetached)
        }

        function test_inputViewed() {
            router.viewInput(input)
            compare(child("title").text, input)
            verify(child("closeButton").visible)
            verify(child("inputActions").visible)
            verify(!child("outputActions").visible)
            // No output receives it: the panel's own preview receiver.
            verify(panel.rx !== null)
            compare(panel.rx, router.viewerReceiver)
            compare(router.receiverFor(input), null)
            compare(child("video").attached, panel.rx)
            compare(overlays(), [false, true, false])
            compare(child("statusText").text, "Pas de signal")
            compare(child("statusDot").color, Theme.alert)

            tryVerify(() => { ndiFixture.send("Preview A", 64, 36, 200); return panel.rx.connected }, 3000)
            compare(overlays(), [false, false, false])
            compare(child("statusDot").color, Theme.ok)
            verify(child("statusText").text.startsWith("64×36 · "))
            tryVerify(() => { ndiFixture.send("Preview A", 64, 36, 16); return panel.rx.isBlack }, 3000)
            compare(overlays(), [false, false, true])

            mouseClick(child("closeButton"))
            compare(router.viewerKind, "")
            compare(child("title").text, "Visualiseur")
            verify(!child("closeButton").visible)
            compare(overlays(), [true, false, false])
        }

        function test_qualityPair() {
            router.viewInput(input)
            const proxy = child("proxyButton")
            const full = child("fullButton")
            verify(proxy.checked && !full.checked)
            mouseClick(proxy) // the checked one stays checked
            verify(!router.viewerFull && proxy.checked)
            mouseClick(full)
            verify(router.viewerFull && full.checked && !proxy.checked)
            compare(full.background.color, Theme.accent)
            router.viewerFull = false
            verify(proxy.checked && !full.checked)
        }

        function openRouteMenu() {
            const menu = findChild(panel, "routeMenu")
            mouseClick(child("routeButton"))
            tryVerify(() => menu.opened)
            // Entries stand at y = 0 until the menu lays them out.
            tryVerify(() => {
                for (let i = 1; i < menu.count; ++i)
                    if (menu.itemAt(i).y <= menu.itemAt(i - 1).y)
                        return false
                return true
            })
            return menu
        }

        function test_routeMenu() {
            router.viewInput(input)
            let menu = openRouteMenu()
            compare(menu.count, 4)
            compare(menu.itemAt(2).text, "Sortie 3 · ORN Out 3")
            compare(menu.itemAt(2).contentItem.textFormat, Text.PlainText)
            mouseClick(menu.itemAt(2))
            compare(router.outputAt(2).source, input)
            verify(router.outputAt(2).enabled)
            // Now the output's shared receiver shows the preview.
            compare(panel.rx, router.receiverFor(input))

            router.outputAt(2).enabled = false
            menu = openRouteMenu()
            verify(menu.itemAt(2).checked && !menu.itemAt(1).checked)
            mouseClick(menu.itemAt(2)) // checked: same route, switched on
            compare(router.outputAt(2).source, input)
            verify(router.outputAt(2).enabled)
            verify(menu.itemAt(2).checked)

            router.outputCount = 6 // the menu follows the outputs in use
            compare(menu.count, 6)
            router.outputAt(2).source = ""
            verify(!menu.itemAt(2).checked)
        }

        function test_outputViewed() {
            const output = router.outputAt(1)
            router.viewOutput(1)
            compare(child("title").text, "Sortie 2 · ORN Out 2")
            verify(child("outputActions").visible)
            verify(!child("inputActions").visible)
            const active = child("activeSwitch")
            const disconnect = child("disconnectButton")

            // Off without a source.
            compare(child("message").text, "Sortie désactivée")
            compare(child("routedInput").text, "Entrée routée : aucune")
            verify(!active.checked)
            verify(!disconnect.enabled)
            mouseClick(active)
            verify(output.enabled)
            compare(child("message").text, "Aucune entrée routée")
            compare(overlays(), [true, false, false])

            // On and routed: the route's shared receiver.
            output.source = input
            compare(child("routedInput").text, "Entrée routée : " + input)
            compare(panel.rx, router.receiverFor(input))
            verify(disconnect.enabled)
            mouseClick(disconnect)
            compare(output.source, "")
            verify(output.enabled)
            compare(child("message").text, "Aucune entrée routée")

            // Off with a source: disconnecting still possible.
            output.source = input
            mouseClick(active)
            verify(!output.enabled)
            compare(panel.rx, null)
            compare(child("message").text, "Sortie désactivée")
            verify(disconnect.enabled)

            // An output that leaves the outputs in use is no longer shown.
            router.outputCount = 1
            compare(panel.viewedOutput, null)
            compare(child("title").text, "Visualiseur")
            verify(child("closeButton").visible)
            verify(!child("outputActions").visible)
            compare(child("message").text, "Clique sur une entrée ou sur la vignette d'une sortie")

            router.outputCount = 4
            output.name = "<b>Régie</b>"
            compare(child("title").text, "Sortie 2 · <b>Régie</b>")
            compare(child("title").textFormat, Text.PlainText)
        }

        function test_levelRule_data() {
            return [
                { tag: "-90: floor", level: -90, text: "−∞ dB", fill: 0 },
                { tag: "-89 exactly", level: -89, text: "−∞ dB", fill: 0 },
                { tag: "-88.6", level: -88.6, text: "-89 dB", fill: 0 },
                { tag: "-60", level: -60, text: "-60 dB", fill: 0 },
                { tag: "-30: half", level: -30, text: "-30 dB", fill: 0.5 },
                { tag: "-2.5 rounds up", level: -2.5, text: "-2 dB", fill: 57.5 / 60 },
                { tag: "-0.4: no sign on zero", level: -0.4, text: "0 dB", fill: 59.6 / 60 },
                { tag: "+3.2: full", level: 3.2, text: "3 dB", fill: 1 },
            ]
        }
        function test_levelRule(data) {
            const fake = createTemporaryObject(fakeComponent, test, { levelDb: data.level })
            compare(panel.levelText(fake), data.text)
            fuzzyCompare(panel.meterFraction(fake), data.fill, 1e-9)
        }

        function test_statusRule_data() {
            return [
                { tag: "29.97", fps: 29.97, connected: true, text: "1920×1080 · 30 fps" },
                { tag: "59.94", fps: 59.94, connected: true, text: "1920×1080 · 60 fps" },
                { tag: "2.5 rounds up", fps: 2.5, connected: true, text: "1920×1080 · 3 fps" },
                { tag: "0 while connected", fps: 0, connected: true, text: "1920×1080 · 0 fps" },
                { tag: "lost", fps: 50, connected: false, text: "Pas de signal" },
                { tag: "frozen: connected, no picture for 2 s", fps: 0, connected: true, live: false, text: "Pas de signal" },
            ]
        }
        function test_statusRule(data) {
            const fake = createTemporaryObject(fakeComponent, test, { fps: data.fps, connected: data.connected,
                                                                       live: data.live ?? data.connected })
            compare(panel.statusText(fake), data.text)
        }

        function test_noReceiverReadsMinusInfinity() {
            compare(panel.levelText(null), "−∞ dB")
            compare(panel.meterFraction(null), 0)
        }

        function test_meterFollowsTheReceiver() {
            router.viewInput(input)
            const track = child("meterTrack")
            const fill = child("meterFill")
            compare(child("levelText").text, "−∞ dB")
            compare(fill.width, 0)
            tryVerify(() => {
                ndiFixture.sendAudio("Preview A", 0.1) // -20 dBFS
                return Math.abs(panel.rx.levelDb + 20) < 0.01
            }, 3000)
            compare(child("levelText").text, "-20 dB")
            fuzzyCompare(fill.width, track.width * 2 / 3, 0.01)
        }
    }
}
