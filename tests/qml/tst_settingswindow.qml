import QtQuick
import QtQuick.Controls
import QtTest
import Korvane
import "dialogs.js" as Dialogs

Item {
    id: root
    width: 100
    height: 100

    Component {
        id: settingsComponent
        SettingsWindow {}
    }
    Component {
        id: bannerComponent
        Banner {
            width: 1400
        }
    }

    TestCase {
        id: test
        name: "SettingsWindow"
        when: windowShown
        visible: true

        property var settings: null

        function child(name, parent) {
            const item = findChild(parent || settings.contentItem, name)
            verify(item, name)
            return item
        }

        function init() {
            App.clearCompanyLogo()
            App.clearClientLogo()
            App.companyPlate = false
            App.clientPlate = false
            App.companyTransparent = false
            App.clientTransparent = false
            App.projectName = ""
            App.fontFamily = ""
            App.resetTitleStyle()
            settings = createTemporaryObject(settingsComponent, root)
            verify(settings)
            verify(!settings.visible) // hidden until asked for
            settings.show()
            tryVerify(() => settings.visible && settings.contentItem.width > 0)
        }

        function test_window() {
            compare(settings.title, "Réglages")
            compare(settings.width, 580)
            compare(settings.height, 740)
            compare(settings.minimumWidth, 520)
            compare(settings.minimumHeight, 560)
            compare(settings.color, Qt.color("#1c1c1e"))
            compare(settings.palette.window, Qt.color("#1c1c1e"))
            compare(settings.palette.highlight, Theme.accent)
            compare(settings.weights, [Font.Normal, Font.Medium, Font.DemiBold, Font.Bold, Font.ExtraBold, Font.Black])
            compare(settings.families, Qt.fontFamilies())
        }

        function test_tabs() {
            const logos = child("logosTab")
            const style = child("styleTab")
            compare(logos.width, 160)
            compare(settings.currentTab, 0)
            verify(child("logosPage").visible)
            mouseClick(style)
            compare(settings.currentTab, 1)
            verify(child("stylePage").visible)
            verify(!child("logosPage").visible)
            mouseClick(style) // the current tab stays current
            compare(settings.currentTab, 1)
            compare(style.background.color, Theme.accent)
            compare(logos.background.color, Qt.rgba(1, 1, 1, 0.06))
            // Hidden and shown again: the same tab.
            settings.close()
            verify(!settings.visible)
            settings.show()
            compare(settings.currentTab, 1)
        }

        function test_logoSlotWithoutLogo_data() {
            return [{ tag: "company", slot: "companySlot" }, { tag: "client", slot: "clientSlot" }]
        }
        function test_logoSlotWithoutLogo(data) {
            const slot = child(data.slot)
            verify(child("noLogo", slot).visible)
            verify(!child("removeButton", slot).enabled)
            verify(!child("transparentBox", slot).enabled)
            verify(!child("plateBox", slot).enabled)
            verify(child("chooseButton", slot).enabled)
            const dialog = findChild(settings, "logoDialog")
            verify(dialog)
            mouseClick(child("chooseButton", slot))
            tryVerify(() => dialog.visible)
            compare(dialog.title, "")
            compare(dialog.forClient, data.tag === "client")
            dialog.reject()
        }

        // The filter of the file dialog reads whole, or elided in the
        // middle: its name and its closing parenthesis always show.
        function test_fileDialogFilterReadsToItsEnd_data() {
            return [{ tag: "settings window, 580 wide", width: 580 }, { tag: "narrowest", width: 520 }]
        }
        function test_fileDialogFilterReadsToItsEnd(data) {
            settings.width = data.width
            const dialog = findChild(settings, "logoDialog")
            mouseClick(child("chooseButton", child("companySlot")))
            tryVerify(() => dialog.visible)
            const overlay = settings.contentItem.Overlay.overlay
            const findBox = item => {
                if (item.displayText !== undefined && String(item.model) === String(dialog.nameFilters))
                    return item
                for (let i = 0; i < item.children.length; ++i) {
                    const found = findBox(item.children[i])
                    if (found)
                        return found
                }
                return null
            }
            const box = findBox(overlay)
            verify(box, "the filter box")
            const full = "Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.gif *.webp)"
            compare(box.currentText, full)
            tryVerify(() => box.contentItem.width > 0 && box.displayText !== full)
            const shown = box.displayText
            verify(shown.startsWith("Images (*.png") && shown.endsWith("*.webp)") && shown.indexOf("…") > 0, shown)
            const text = box.contentItem
            verify(text.contentWidth <= text.width - text.leftPadding - text.rightPadding + 0.5,
                   text.contentWidth + " > " + text.width)
            dialog.reject()
        }

        function test_choosingALogoShowsIt_data() {
            return [
                { tag: "company", slot: "companySlot", client: false },
                { tag: "client", slot: "clientSlot", client: true },
            ]
        }
        function test_choosingALogoShowsIt(data) {
            const slot = child(data.slot)
            const dialog = findChild(settings, "logoDialog")
            mouseClick(child("chooseButton", slot))
            Dialogs.chooseFile(test, dialog, desktopFixture.image("settings-" + data.tag, 300, 100, "#ffffff", "#ffffff"),
                               settings.contentItem.Overlay.overlay)
            const url = data.client ? App.clientLogo : App.companyLogo
            verify(url.toString().indexOf("/logos/" + data.tag + ".png") > 0, url.toString())
            const logo = child("logo", slot)
            tryCompare(logo, "status", Image.Ready)
            verify(!child("noLogo", slot).visible)
            verify(child("removeButton", slot).enabled)

            // Both check boxes act on App, and follow it.
            const transparent = child("transparentBox", slot)
            const plateBox = child("plateBox", slot)
            verify(transparent.enabled && plateBox.enabled)
            mouseClick(transparent)
            compare(data.client ? App.clientTransparent : App.companyTransparent, true)
            verify(transparent.checked)
            mouseClick(plateBox)
            compare(data.client ? App.clientPlate : App.companyPlate, true)
            if (data.client)
                App.clientTransparent = false
            else
                App.companyTransparent = false
            verify(!transparent.checked)

            // The plate stands 10 beyond the painted picture on every side.
            const plate = child("plate", slot)
            tryCompare(logo, "status", Image.Ready)
            verify(plate.visible)
            fuzzyCompare(plate.width, logo.paintedWidth + 20, 1e-9)
            fuzzyCompare(plate.height, logo.paintedHeight + 20, 1e-9)
            compare(plate.x + plate.width / 2, plate.parent.width / 2)
            // 300 × 100 fitted into the box less 22 on each side.
            fuzzyCompare(logo.paintedHeight, Math.min(140 - 44, (plate.parent.width - 44) / 3), 0.5)

            mouseClick(child("removeButton", slot))
            compare((data.client ? App.clientLogo : App.companyLogo).toString(), "")
            verify(child("noLogo", slot).visible)
        }

        function test_undecodableLogoStillCountsAsPresent() {
            App.setCompanyLogo(desktopFixture.image("spoilt", 200, 100, "#204080"))
            verify(desktopFixture.spoil(App.companyLogo))
            App.companyPlate = true
            const slot = child("companySlot")
            tryCompare(child("logo", slot), "status", Image.Error)
            verify(!child("noLogo", slot).visible)
            verify(!child("plate", slot).visible)
            verify(child("removeButton", slot).enabled)
            verify(child("transparentBox", slot).enabled)
            verify(child("plateBox", slot).enabled)
        }

        function test_bannerFollowsThePlateAtOnce() {
            const banner = createTemporaryObject(bannerComponent, root)
            App.setCompanyLogo(desktopFixture.image("both", 200, 100, "#102030"))
            const slot = child("companySlot")
            tryCompare(child("logo", slot), "status", Image.Ready)
            const bannerPlate = findChild(findChild(banner, "companyZone"), "plate")
            tryCompare(findChild(findChild(banner, "companyZone"), "logo"), "status", Image.Ready)
            verify(!bannerPlate.visible)
            mouseClick(child("plateBox", slot))
            verify(bannerPlate.visible)
            verify(child("plate", slot).visible)
        }

        function showStyle() {
            mouseClick(child("styleTab"))
            compare(settings.currentTab, 1)
        }

        function test_projectField() {
            showStyle()
            const field = child("projectField")
            compare(field.placeholderText, "Nom du projet / événement")
            mouseClick(field)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            for (const c of "Salon")
                keyClick(c)
            compare(App.projectName, "") // not before editing finishes
            keyClick(Qt.Key_Return)
            compare(App.projectName, "Salon")
            App.projectName = "Ailleurs" // from the banner
            compare(field.text, "Ailleurs")
        }

        function test_fontBoxes_data() {
            return [
                { tag: "title font", box: "titleFontBox", first: "Police de la charte", prop: "titleFont" },
                { tag: "names font", box: "namesFontBox", first: "Système", prop: "fontFamily" },
            ]
        }
        function test_fontBoxes(data) {
            showStyle()
            const box = child(data.box)
            compare(box.count, settings.families.length + 1)
            compare(box.textAt(0), data.first)
            compare(box.currentIndex, 0)
            const family = settings.families[settings.families.length - 1]
            box.activated(settings.families.length)
            compare(App[data.prop], family)
            compare(box.currentIndex, settings.families.length)
            box.activated(0)
            compare(App[data.prop], "")
            // A family that is not installed: the first entry, App keeps it.
            App[data.prop] = "Police Absente"
            compare(box.currentIndex, 0)
            compare(App[data.prop], "Police Absente")
            App[data.prop] = ""
        }

        function test_titleFontFallsBackToTheNamesFont() {
            showStyle()
            const preview = child("titlePreview")
            App.fontFamily = "DejaVu Serif"
            compare(preview.font.family, "DejaVu Serif")
            App.titleFont = "DejaVu Sans Mono"
            compare(preview.font.family, "DejaVu Sans Mono")
            child("titleFontBox").activated(0)
            compare(App.titleFont, "")
            compare(preview.font.family, "DejaVu Serif")
            compare(child("fontSample").font.family, "DejaVu Serif")
            App.fontFamily = ""
            compare(child("fontSample").font.family, Qt.application.font.family)
            compare(child("fontSample").text, "Aperçu : Régie vidéo — Mur LED 6 × 3,4 m")
        }

        function drag(slider, fraction) {
            const y = slider.height / 2
            mousePress(slider, slider.leftPadding + slider.visualPosition * slider.availableWidth, y)
            mouseMove(slider, slider.leftPadding + fraction * slider.availableWidth, y)
            mouseRelease(slider, slider.leftPadding + fraction * slider.availableWidth, y)
        }

        function test_sizeSlider() {
            showStyle()
            const banner = createTemporaryObject(bannerComponent, root)
            const slider = child("titleSizeSlider")
            compare(slider.from, 20)
            compare(slider.to, 72)
            drag(slider, 0.37)
            verify(App.titleSize > 20 && App.titleSize < 72)
            compare(slider.value, App.titleSize)
            compare(findChild(banner, "title").font.pixelSize, Math.trunc(App.titleSize))
            compare(child("titlePreview").font.pixelSize, Math.trunc(App.titleSize))
            compare(child("titleSizeLabel").text, Math.floor(App.titleSize + 0.5) + " pt")
            App.titleSize = 41.5
            compare(child("titleSizeLabel").text, "42 pt")
            compare(slider.value, 41.5)
        }

        function test_trackingSlider() {
            showStyle()
            const slider = child("trackingSlider")
            compare(slider.to, 12)
            compare(slider.stepSize, 0.5)
            drag(slider, 0.5)
            verify(App.titleTracking > 0)
            compare(child("titlePreview").font.letterSpacing, App.titleTracking)
            App.titleTracking = 2.25
            compare(child("trackingLabel").text, "2.3")
            App.titleTracking = 0
            compare(child("trackingLabel").text, "0.0")
        }

        function test_weightBox() {
            showStyle()
            const box = child("titleWeightBox")
            const names = []
            for (let i = 0; i < box.count; ++i)
                names.push(box.textAt(i))
            compare(names, ["Normal", "Moyen", "Demi-gras", "Gras", "Très gras", "Noir"])
            compare(box.currentIndex, 3)
            box.activated(5)
            compare(App.titleWeight, 5)
            compare(child("titlePreview").font.weight, Font.Black)
            App.titleWeight = 1
            compare(box.currentIndex, 1)
        }

        function test_colourSwatch() {
            showStyle()
            const dialog = findChild(settings, "titleColorDialog")
            verify(dialog)
            App.titleColor = "#123456"
            compare(dialog.selectedColor, App.titleColor)
            mouseClick(child("titleColorSwatch"))
            tryVerify(() => dialog.visible)
            dialog.selectedColor = "#ff0000"
            dialog.reject()
            compare(App.titleColor, Qt.color("#123456"))
            mouseClick(child("titleColorSwatch"))
            tryVerify(() => dialog.visible)
            dialog.selectedColor = "#00ff00"
            dialog.accept()
            compare(App.titleColor, Qt.color("#00ff00"))
            compare(child("titleColorSwatch").color, Qt.color("#00ff00"))
            compare(child("titlePreview").color, Qt.color("#00ff00"))
        }

        function test_previewText_data() {
            return [
                { tag: "hint", name: "", upper: false, text: "Mon événement" },
                { tag: "hint in capitals", name: "", upper: true, text: "MON ÉVÉNEMENT" },
                { tag: "name in capitals", name: "Fête", upper: true, text: "FÊTE" },
            ]
        }
        function test_previewText(data) {
            showStyle()
            const banner = createTemporaryObject(bannerComponent, root)
            App.projectName = data.name
            const box = child("uppercaseBox")
            if (data.upper)
                mouseClick(box)
            compare(App.titleUppercase, data.upper)
            const preview = child("titlePreview")
            compare(preview.text, data.text)
            compare(preview.minimumPixelSize, 10)
            compare(preview.elide, Text.ElideNone)
            // The banner keeps its own hint unchanged.
            if (data.name === "")
                compare(findChild(banner, "title").text, "Nom du projet / événement")
        }

        function test_resetTitleStyle() {
            showStyle()
            App.titleSize = 60
            App.titleWeight = 5
            App.titleColor = "red"
            App.titleUppercase = true
            App.titleTracking = 4
            App.titleFont = settings.families[0]
            App.fontFamily = settings.families[0]
            mouseClick(child("resetStyleButton"))
            compare(child("titleSizeSlider").value, 42)
            compare(child("titleSizeLabel").text, "42 pt")
            compare(child("titleWeightBox").currentText, "Gras")
            compare(child("titleColorSwatch").color, Qt.color("white"))
            verify(!child("uppercaseBox").checked)
            compare(child("trackingLabel").text, "0.0")
            compare(child("titleFontBox").currentIndex, 0)
            compare(child("namesFontBox").currentIndex, 1) // the names font keeps its choice
            App.fontFamily = ""
        }
    }
}
