import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 100
    height: 100

    Component {
        id: mainComponent
        Main {}
    }

    Component {
        id: metricsComponent
        TextMetrics {
            property string family
            font.family: family
            font.pixelSize: 14
        }
    }

    TestCase {
        id: test
        name: "Main"
        when: windowShown
        visible: true

        property var window: null

        function child(name) {
            const item = findChild(window.contentItem, name)
            verify(item, name)
            return item
        }
        function buttonsOf(row) {
            const list = []
            for (let i = 0; i < row.children.length; ++i) {
                if (row.children[i].checkable !== undefined)
                    list.push(row.children[i])
            }
            return list
        }

        function init() {
            App.mode = "viewer"
            App.setPreset(2, 2)
            App.resetSizes()
            App.focused = -1
            window = createTemporaryObject(mainComponent, root)
            verify(window)
            waitForRendering(window.contentItem)
        }
        function cleanup() {
            App.mode = "viewer"
            App.focused = -1
        }

        function test_window() {
            compare(window.title, Qt.platform.os === "windows" ? "" : "Korvane Multiviewer")
            compare(window.width, 1400)
            compare(window.height, 900)
            compare(window.minimumWidth, 860)
            compare(window.minimumHeight, 560)
            compare(window.color, Theme.window)
            compare(window.palette.highlight, Theme.accent)
            const menus = []
            for (let i = 0; i < window.menuBar.count; ++i)
                menus.push(window.menuBar.menuAt(i).title)
            compare(menus, ["Korvane", "Aide"])
        }

        // Monospace texts come out monospaced: Menlo where it is installed,
        // else an installed monospace family, never an absent one.
        function test_monoIsAnInstalledMonospaceFamily() {
            if (Qt.platform.os === "windows") {
                compare(Theme.mono, "Consolas")
                return
            }
            const installed = Qt.fontFamilies()
            if (installed.indexOf("Menlo") >= 0)
                compare(Theme.mono, "Menlo")
            verify(installed.indexOf(Theme.mono) >= 0, Theme.mono)
            const narrow = createTemporaryObject(metricsComponent, root, { family: Theme.mono, text: "iiiiiiii" })
            const wide = createTemporaryObject(metricsComponent, root, { family: Theme.mono, text: "MMMMMMMM" })
            verify(narrow.advanceWidth > 0)
            compare(narrow.advanceWidth, wide.advanceWidth)
        }

        function menuTexts(menu) {
            const texts = []
            for (let i = 0; i < menu.count; ++i)
                texts.push(menu.itemAt(i).text === undefined ? "" : menu.itemAt(i).text)
            return texts
        }

        function test_menus() {
            const korvane = window.menuBar.menuAt(0)
            const help = window.menuBar.menuAt(1)
            compare(menuTexts(korvane), ["Réglages…", "À propos de Korvane DUV Edevezezova", "", "Quitter"])
            compare(korvane.itemAt(0).action.shortcut, "Ctrl+,")
            compare(menuTexts(help), ["Notice de Korvane DUV Edevezezova", "", "Site NDI® (ndi.video)", "Licence NDI®"])
            // Every entry shows whole: the menu is as wide as the widest.
            for (const menu of [korvane, help]) {
                verify(menu.width >= 200)
                for (let i = 0; i < menu.count; ++i) {
                    const item = menu.itemAt(i)
                    verify(item.implicitWidth <= menu.availableWidth, item.text + " " + item.implicitWidth + " > " + menu.availableWidth)
                }
            }
            verify(help.width > 200)
        }

        function test_menuEntriesShowTheWindows() {
            const settings = findChild(window, "settingsWindow")
            const about = findChild(window, "aboutWindow")
            verify(settings && about)
            verify(!settings.visible && !about.visible) // created hidden with the main window
            window.menuBar.menuAt(0).itemAt(0).action.trigger()
            tryVerify(() => settings.visible)
            window.menuBar.menuAt(0).itemAt(0).action.trigger() // only raises it again
            verify(settings.visible)
            window.menuBar.menuAt(0).itemAt(1).triggered()
            tryVerify(() => about.visible)
            settings.close()
            about.close()
            verify(!settings.visible && !about.visible)
            // Closing only hides: the same windows come back.
            window.menuBar.menuAt(0).itemAt(1).triggered()
            compare(findChild(window, "aboutWindow"), about)
            tryVerify(() => about.visible)
            about.close()
        }

        function test_toolbarButtonsShowTheirWindows() {
            const settings = findChild(window, "settingsWindow")
            mouseClick(child("settingsButton"))
            tryVerify(() => settings.visible)
            settings.close()
            const mires = findChild(child("mainToolbar"), "mireWindow")
            verify(mires)
            verify(!mires.visible)
            mouseClick(child("miresButton"))
            tryVerify(() => mires.visible)
            // The test-pattern window goes with the multiviewer screen.
            App.mode = "router"
            App.mode = "viewer"
            const again = findChild(child("mainToolbar"), "mireWindow")
            verify(again !== mires)
            verify(!again.visible)
        }

        function test_bannerInBothModes() {
            const banner = child("banner")
            compare(banner.y, 0)
            compare(banner.width, window.contentItem.width)
            compare(banner.height, 118)
            App.mode = "router"
            verify(child("banner").visible)
            compare(child("banner"), banner)
            compare(findChild(window.contentItem, "routerLoader").mapToItem(window.contentItem, 0, 0).y, 118)
        }

        // Disabled controls read as disabled: dimmed text, not the white of
        // the enabled ones.
        function test_disabledControlsLookDisabled() {
            App.showLabels = true
            const bold = child("boldButton")
            compare(bold.contentItem.color, Qt.color("white"))
            App.showLabels = false
            verify(!bold.enabled)
            compare(bold.contentItem.color, Theme.disabledText)
            verify(Theme.disabledText !== Qt.color("white"))
            App.showLabels = true
            compare(window.palette.disabled.windowText, Theme.disabledText)
            compare(window.palette.disabled.text, Theme.disabledText)
            compare(window.palette.disabled.buttonText, Theme.disabledText)
            compare(window.palette.active.buttonText, Qt.color("white"))
            compare(window.palette.inactive.buttonText, Qt.color("white"))
        }

        // Buttons that draw their own background keep room beside their
        // words, in the toolbar and in the test-pattern window.
        function test_buttonsKeepRoomBesideTheirText() {
            const mires = findChild(child("mainToolbar"), "mireWindow")
            mires.show()
            const buttons = []
            const collect = item => {
                if (item.text !== undefined && item.contentItem && item.background && item.checkable !== undefined
                        && ["Multiviewer", "Grille NDI", "Proxy", "Full", "+  Mire", "+  Horloge", "Tout arrêter"].indexOf(item.text) >= 0)
                    buttons.push(item)
                for (let i = 0; i < item.children.length; ++i)
                    collect(item.children[i])
            }
            collect(child("mainToolbar"))
            collect(mires.contentItem)
            compare(buttons.length, 7)
            for (const button of buttons) {
                const room = (button.width - button.contentItem.implicitWidth) / 2
                verify(room >= 10, button.text + ": " + room)
            }
            mires.close()
        }

        // Escape closes the toolbars' popups, right after they open and
        // after a click inside them (on a text, and on a control).
        function test_escapeClosesThePopups_data() {
            return [
                { tag: "Sorties NDI", mode: "viewer", width: 1400, button: "outputButton", popup: "outputPopup",
                  control: "mosaicName" },
                { tag: "names", mode: "viewer", width: 1200, button: "namesButton", popup: "namePopup",
                  control: "labelsBox" },
                { tag: "Contrôle externe", mode: "router", width: 1400, button: "controlButton", popup: "controlPopup",
                  control: "port" },
            ]
        }
        function test_escapeClosesThePopups(data) {
            App.mode = data.mode
            window.width = data.width
            window.requestActivate()
            tryVerify(() => window.active)
            const button = child(data.button)
            tryVerify(() => button.visible)
            const popup = findChild(button, data.popup)
            verify(popup, data.popup)
            const clickAnd = (x, y) => {
                mouseClick(button)
                tryVerify(() => popup.opened)
                if (x !== undefined)
                    mouseClick(popup.contentItem, x, y)
                keyClick(Qt.Key_Escape)
                tryVerify(() => !popup.visible, 1000, "open after Escape")
            }
            clickAnd()
            clickAnd(popup.contentItem.width / 2, 4)
            mouseClick(button)
            tryVerify(() => popup.opened)
            const control = findChild(popup.contentItem, data.control)
            verify(control, data.control)
            mouseClick(control)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !popup.visible, 1000, "open after Escape")
            App.showLabels = true // the names' check box was clicked
        }

        // Every control, in every window, that an operator finds disabled
        // reads as disabled: its text is clearly dimmer than it is while the
        // control is enabled (white, for the few never enabled here).
        function test_everyDisabledControlIsDimmed() {
            const tileSource = ndiFixture.addSource("Dim")
            const settings = findChild(window, "settingsWindow")
            const about = findChild(window, "aboutWindow")
            const mires = findChild(child("mainToolbar"), "mireWindow")
            const roots = () => [window.contentItem, window.menuBar, window.contentItem.Overlay.overlay, settings.contentItem,
                                 settings.contentItem.Overlay.overlay, about.contentItem, mires.contentItem]
            const textColour = item => {
                if (!("contentItem" in item) && !("placeholderText" in item))
                    return null // not a control
                if (item.contentItem && item.contentItem.color !== undefined)
                    return item.contentItem.color
                return item.placeholderText !== undefined && item.color !== undefined ? item.color : null
            }
            const controls = () => {
                const found = []
                const walk = item => {
                    if (!item || !item.visible)
                        return
                    // A style may disable a control's inner text field (an
                    // enabled combo box that cannot be typed in): that is
                    // the control's business, not a control of its own.
                    const inner = item.parent && item.parent.contentItem === item && item.parent.enabled
                    const colour = inner ? null : textColour(item)
                    if (colour !== null)
                        found.push({ item: item, colour: Qt.color(colour) })
                    for (let i = 0; i < item.children.length; ++i)
                        walk(item.children[i])
                }
                roots().forEach(walk)
                return found
            }
            const lightness = c => c.a * (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b)
            const showAll = () => {
                for (const w of [settings, about, mires])
                    w.show()
                const outputs = findChild(child("mainToolbar"), "outputPopup")
                outputs.open()
                const tile = tileOf(0)
                tile.openMenu()
                tryVerify(() => tile.sourceMenu.opened && outputs.opened)
                waitForRendering(window.contentItem)
            }

            // What can be enabled is: names, a logo, a tile's source and clock,
            // the mosaic and the generators stopped.
            App.showLabels = true
            App.setCompanyLogo(desktopFixture.image("dim-company", 200, 100, "#3366cc"))
            App.setClientLogo(desktopFixture.image("dim-client", 200, 100, "#cc6633"))
            App.assign(0, tileSource)
            App.slotAt(0).showClock = true
            showAll()
            const enabled = controls().filter(c => c.item.enabled)
            const enabledColour = item => {
                const known = enabled.find(c => c.item === item)
                return known ? known.colour : Qt.color("white")
            }
            tileOf(0).sourceMenu.close()
            findChild(child("mainToolbar"), "outputPopup").close()

            // Then everything that disables a control.
            App.showLabels = false
            App.clearCompanyLogo()
            App.clearClientLogo()
            App.assign(0, "")
            App.slotAt(0).showClock = false
            App.mosaic.start()
            App.startMire(0)
            showAll()
            const disabled = controls().filter(c => !c.item.enabled)
            const names = disabled.map(c => c.item.objectName)
            for (const name of ["mosaicName", "mosaicResolution", "mosaicRate", "boldButton", "nameField",
                                "resolutionBox", "rateBox", "logosBox", "removeButton", "transparentBox"])
                verify(names.indexOf(name) >= 0, name + " not found disabled")
            for (const c of disabled) {
                const from = enabledColour(c.item)
                verify(lightness(from) - lightness(c.colour) >= 0.25,
                       (c.item.objectName || c.item.text || c.item) + ": " + c.colour + " disabled, " + from + " enabled")
            }
            // The bold button's accent and the slider's fill dim with them.
            verify(child("boldButton").background.opacity < 0.5)
            verify(!Qt.colorEqual(child("labelSizeSlider").palette.highlight, Theme.accent))

            App.mosaic.stop()
            App.stopAllMires()
            tileOf(0).sourceMenu.close()
            for (const w of [settings, about, mires])
                w.close()

            // The router screen: its viewer on an output with a source, then
            // on the same output without one.
            App.mode = "router"
            const output = App.router.outputAt(0)
            const route = output.source
            output.source = tileSource
            App.router.viewOutput(0)
            App.router.viewerShown = true
            waitForRendering(window.contentItem)
            const routed = controls().filter(c => c.item.enabled)
            output.source = ""
            waitForRendering(window.contentItem)
            const unrouted = controls().filter(c => !c.item.enabled)
            verify(unrouted.some(c => c.item.objectName === "disconnectButton"), "disconnectButton not found disabled")
            for (const c of unrouted) {
                const known = routed.find(r => r.item === c.item)
                const from = known ? known.colour : Qt.color("white")
                verify(lightness(from) - lightness(c.colour) >= 0.25,
                       (c.item.objectName || c.item.text || c.item) + ": " + c.colour + " disabled, " + from + " enabled")
            }
            output.source = route
            ndiFixture.removeSource("Dim")
        }

        function test_modeSwitchRecreatesTheScreens() {
            App.setPreset(3, 2)
            App.colFr = [0.2, 0.3, 0.5]
            const viewer = findChild(window.contentItem, "viewerLoader")
            const router = findChild(window.contentItem, "routerLoader")
            const toolbar = child("mainToolbar")
            const [multi, grille] = buttonsOf(child("modeSwitch"))
            verify(multi.checked && !grille.checked)
            mouseClick(multi) // the checked one stays checked
            compare(App.mode, "viewer")
            verify(multi.checked)
            compare(viewer.item !== null, true)

            mouseClick(grille)
            compare(App.mode, "router")
            compare(viewer.item, null)
            verify(!viewer.visible)
            verify(router.active && router.visible)
            compare(findChild(window.contentItem, "mainToolbar"), null)

            // The way back from the router screen.
            const back = buttonsOf(findChild(window.contentItem, "routerModeSwitch"))
            verify(!back[0].checked && back[1].checked)
            mouseClick(back[0])
            compare(App.mode, "viewer")
            verify(viewer.item !== null)
            verify(!router.active)
            const again = child("mainToolbar")
            verify(again !== toolbar)
            compare(App.cols, 3)
            compare(App.rows, 2)
            compare(App.colFr, [0.2, 0.3, 0.5])
            verify(buttonsOf(child("modeSwitch"))[0].checked)
        }

        function tileOf(index) {
            const grid = child("tileGrid")
            for (let i = 0; i < grid.children.length; ++i) {
                const c = grid.children[i]
                if (c.slot !== undefined && c.index === index)
                    return c
            }
            return null
        }

        function test_singleTileViewInAndOut() {
            const grid = child("tileGrid")
            const single = child("singleTile")
            verify(grid.visible)
            verify(!single.visible)
            compare(single.slot, null)

            const tile = tileOf(3)
            mouseDoubleClickSequence(tile)
            compare(App.focused, 3)
            verify(!grid.visible)
            verify(single.visible)
            compare(single.slot, App.slotAt(3))
            compare(single.width, grid.width)
            compare(single.height, grid.height)
            compare(findChild(tile, "video").attached, null) // hidden tiles let go of their video
            compare(findChild(single, "video").attached, App.slotAt(3).receiver)

            mouseDoubleClickSequence(single)
            compare(App.focused, -1)
            verify(grid.visible)
            verify(!single.visible)
            compare(single.slot, null)
            compare(findChild(single, "video").attached, null)

            mouseDoubleClickSequence(tileOf(1))
            compare(App.focused, 1)
            App.cols = 3 // a new grid size ends the single view
            compare(App.focused, -1)
            verify(child("tileGrid").visible)
        }
    }
}
