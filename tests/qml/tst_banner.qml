import QtQuick
import QtQuick.Controls
import QtTest
import Korvane
import "dialogs.js" as Dialogs

Item {
    id: root
    width: 1400
    height: 300

    Component {
        id: bannerComponent
        Banner {
            width: 1400
        }
    }

    TestCase {
        id: test
        name: "Banner"
        when: windowShown
        visible: true

        property var banner: null

        function child(name, parent) {
            const item = findChild(parent || banner, name)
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
            App.resetTitleStyle()
            banner = createTemporaryObject(bannerComponent, root)
            verify(banner)
            waitForRendering(banner)
        }

        function test_layout() {
            compare(banner.implicitHeight, 118)
            const company = child("companyZone")
            const title = child("titleZone")
            const client = child("clientZone")
            // 1400 less the margins (52) and two gaps of 20, shared 1 : 1.6 : 1.
            const unit = (1400 - 52 - 40) / 3.6
            fuzzyCompare(company.width, unit, 1)
            fuzzyCompare(title.width, 1.6 * unit, 1)
            fuzzyCompare(client.width, unit, 1)
            compare(company.mapToItem(banner, 0, 0), Qt.point(26, 12))
            compare(client.mapToItem(banner, client.width, 0).x, 1400 - 26)
            compare(company.height, 118 - 12 - 15)

            const stripe = child("stripe")
            compare(stripe.y, 115)
            compare(stripe.height, 3)
            const colours = []
            for (let i = 0; i < stripe.children.length; ++i) {
                const r = stripe.children[i]
                if (r.color === undefined)
                    continue
                fuzzyCompare(r.width, 1400 / 6, 1e-9)
                colours.push(r.color.toString())
            }
            compare(colours, Theme.stripe.map(c => Qt.color(c).toString()))
        }

        function test_placeholdersWithoutLogos() {
            const left = child("placeholderButton", child("companyZone"))
            const right = child("placeholderButton", child("clientZone"))
            verify(left.visible && right.visible)
            compare(left.text, "+ Logo prestataire")
            compare(right.text, "+ Logo client")
            compare(left.x, 0)
            compare(right.x + right.width, child("clientZone").width)
            verify(!child("logo", child("companyZone")).visible)
            verify(!child("plate", child("companyZone")).visible)
        }

        function test_logoBoxAndPlate_data() {
            return [
                { tag: "wide logo, left", zone: "companyZone", w: 1000, h: 100, paintedW: 340, paintedH: 34 },
                { tag: "tall logo, left", zone: "companyZone", w: 100, h: 400, paintedW: 22, paintedH: 88 },
                { tag: "wide logo, right", zone: "clientZone", w: 1000, h: 100, paintedW: 340, paintedH: 34 },
            ]
        }
        function test_logoBoxAndPlate(data) {
            const client = data.zone === "clientZone"
            const url = desktopFixture.image("logo-" + data.tag.replace(/[ ,]/g, ""), data.w, data.h, "#204080")
            if (client) {
                App.setClientLogo(url)
                App.clientPlate = true
            } else {
                App.setCompanyLogo(url)
                App.companyPlate = true
            }
            const zone = child(data.zone)
            const logo = child("logo", zone)
            const box = child("logoBox", zone)
            const plate = child("plate", zone)
            tryCompare(logo, "status", Image.Ready)
            verify(logo.visible)
            verify(!child("placeholderButton", zone).visible)
            compare(box.height, 88)
            compare(box.width, 340)
            compare(box.x, client ? zone.width - 340 : 0)
            fuzzyCompare(logo.paintedWidth, data.paintedW, 0.5)
            fuzzyCompare(logo.paintedHeight, data.paintedH, 0.5)
            // The plate hugs the painted picture, 8 beyond each side.
            verify(plate.visible)
            fuzzyCompare(plate.width, logo.paintedWidth + 16, 1e-9)
            fuzzyCompare(plate.height, logo.paintedHeight + 16, 1e-9)
            fuzzyCompare(plate.x, (client ? 340 - logo.paintedWidth : 0) - 8, 1e-9)
            fuzzyCompare(plate.y, (88 - logo.paintedHeight) / 2 - 8, 1e-9)
            compare(plate.color, Qt.color("#f5f5f5"))

            if (client)
                App.clientPlate = false
            else
                App.companyPlate = false
            verify(!plate.visible)
        }

        function test_narrowZoneGivesANarrowerBox() {
            banner.width = 700
            const zone = child("companyZone")
            verify(zone.width < 340)
            compare(child("logoBox", zone).width, zone.width)
        }

        function test_undecodableLogoStillCountsAsPresent() {
            App.setCompanyLogo(desktopFixture.image("spoilt", 200, 100, "#204080"))
            verify(desktopFixture.spoil(App.companyLogo))
            App.companyPlate = true
            verify(App.companyLogo.toString() !== "")
            const zone = child("companyZone")
            tryCompare(child("logo", zone), "status", Image.Error)
            verify(!child("placeholderButton", zone).visible)
            verify(!child("plate", zone).visible)
            verify(child("logoArea", zone).enabled)
        }

        function test_logoMenu() {
            App.setCompanyLogo(desktopFixture.image("menu-logo", 200, 100, "#ffffff", "#ffffff"))
            const zone = child("companyZone")
            const area = child("logoArea", zone)
            const menu = child("logoMenu", zone)
            tryCompare(child("logo", zone), "status", Image.Ready)
            mouseClick(area, area.width / 2, area.height / 2, Qt.RightButton)
            tryVerify(() => menu.opened)
            const texts = []
            for (let i = 0; i < menu.count; ++i)
                texts.push(menu.itemAt(i).text)
            compare(texts, ["Choisir une image…", "Fond blanc transparent", "Plaque claire derrière le logo", "Retirer"])
            for (let i = 0; i < menu.count; ++i)
                verify(menu.itemAt(i).implicitWidth <= menu.width, menu.itemAt(i).text)

            const transparent = menu.itemAt(1)
            verify(!transparent.checked)
            transparent.triggered()
            verify(App.companyTransparent)
            verify(transparent.checked)
            transparent.triggered()
            verify(!App.companyTransparent)
            verify(!transparent.checked)
            App.companyTransparent = true // from the settings window
            verify(transparent.checked)

            const plate = menu.itemAt(2)
            plate.triggered()
            verify(App.companyPlate)
            verify(plate.checked)
            App.companyPlate = false
            verify(!plate.checked)

            menu.itemAt(3).triggered()
            compare(App.companyLogo.toString(), "")
            verify(child("placeholderButton", zone).visible)
        }

        function test_choosingALogo_data() {
            return [
                { tag: "company", zone: "companyZone", title: "Logo prestataire", client: false },
                { tag: "client", zone: "clientZone", title: "Logo client", client: true },
            ]
        }
        function test_choosingALogo(data) {
            const dialog = child("logoDialog")
            const zone = child(data.zone)
            mouseClick(child("placeholderButton", zone))
            tryVerify(() => dialog.visible)
            compare(dialog.title, data.title)
            compare(dialog.nameFilters, ["Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.gif *.webp)"])
            dialog.reject()
            compare((data.client ? App.clientLogo : App.companyLogo).toString(), "")

            const url = desktopFixture.image("chosen-" + data.tag, 160, 80, "#aa3300")
            mouseClick(child("placeholderButton", zone))
            Dialogs.chooseFile(test, dialog, url, root.Overlay.overlay)
            const stored = (data.client ? App.clientLogo : App.companyLogo).toString().replace(/\?.*/, "")
            verify(stored.endsWith("/logos/" + data.tag + ".png"), stored)
            // A left click on the logo chooses again.
            const area = child("logoArea", zone)
            tryCompare(child("logo", zone), "status", Image.Ready)
            mouseClick(area)
            tryVerify(() => dialog.visible)
            compare(dialog.title, data.title)
            dialog.reject()
        }

        function test_fileDialogSpeaksFrench() {
            const dialog = child("logoDialog")
            mouseClick(child("placeholderButton", child("companyZone")))
            tryVerify(() => dialog.visible)
            // Once the files of the folder are listed, with their dates.
            const list = findChild(root.Overlay.overlay, "fileDialogListView")
            tryVerify(() => findChild(list, "fileDialogDelegate0") !== null)
            const shown = Dialogs.visibleTexts(root.Overlay.overlay)
            dialog.reject()
            for (const french of ["Logo prestataire", "Ouvrir", "Annuler"])
                verify(shown.indexOf(french) >= 0, french + " in " + JSON.stringify(shown))
            for (const english of ["Open", "Cancel", "Filter", "File name"])
                verify(shown.indexOf(english) < 0, english + " in " + JSON.stringify(shown))
            // The files' dates too.
            const months = /\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\b/
            verify(!shown.some(t => months.test(t)), JSON.stringify(shown))
        }

        function test_titleText_data() {
            return [
                { tag: "empty", name: "", upper: false, text: "Nom du projet / événement", opacity: 0.35 },
                { tag: "empty, capitals on", name: "", upper: true, text: "Nom du projet / événement", opacity: 0.35 },
                { tag: "name", name: "Fête de la musique", upper: false, text: "Fête de la musique", opacity: 1 },
                { tag: "name in capitals", name: "Fête de la musique", upper: true, text: "FÊTE DE LA MUSIQUE", opacity: 1 },
            ]
        }
        function test_titleText(data) {
            App.projectName = data.name
            App.titleUppercase = data.upper
            const title = child("title")
            compare(title.text, data.text)
            compare(title.opacity, data.opacity)
            compare(title.textFormat, Text.PlainText)
        }

        function test_titleStyleFollowsApp() {
            const title = child("title")
            App.projectName = "Régie"
            App.titleSize = 33.9
            compare(title.font.pixelSize, 33)
            App.titleWeight = 5
            compare(title.font.weight, Font.Black)
            App.titleWeight = 0
            compare(title.font.weight, Font.Normal)
            App.titleTracking = 2.5
            compare(title.font.letterSpacing, 2.5)
            App.titleColor = "#ff8800"
            compare(title.color, Qt.color("#ff8800"))
            App.fontFamily = "DejaVu Serif"
            compare(title.font.family, "DejaVu Serif")
            App.titleFont = "DejaVu Sans Mono"
            compare(title.font.family, "DejaVu Sans Mono")
            App.titleFont = ""
            App.fontFamily = ""
            compare(title.font.family, Qt.application.font.family)
            compare(title.minimumPixelSize, 18)
            compare(title.elide, Text.ElideRight)
        }

        function openField() {
            const area = child("titleArea")
            mouseClick(area)
            const field = child("titleField")
            verify(field.visible)
            verify(!child("title").visible)
            verify(field.activeFocus)
            return field
        }

        function test_titleFieldHoldsTheNameAsTyped() {
            App.projectName = "Fête"
            App.titleUppercase = true
            const field = openField()
            compare(field.text, "Fête")
            compare(field.selectedText, "Fête")
            compare(field.font.pixelSize, 36)
            verify(field.font.bold)
            compare(field.placeholderText, "Nom du projet / événement")
        }

        function test_titleEditing_data() {
            return [
                { tag: "Return saves", keys: [Qt.Key_Return], typed: "Concert", name: "Concert" },
                { tag: "Enter saves", keys: [Qt.Key_Enter], typed: "Salon", name: "Salon" },
                { tag: "Escape keeps the name", keys: [Qt.Key_Escape], typed: "Oups", name: "Avant" },
                { tag: "Return on an empty field clears", keys: [Qt.Key_Return], typed: "", name: "" },
            ]
        }
        function test_titleEditing(data) {
            App.projectName = "Avant"
            const field = openField()
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_Delete)
            for (const c of data.typed)
                keyClick(c)
            for (const k of data.keys)
                keyClick(k)
            compare(App.projectName, data.name)
            verify(!field.visible)
            verify(child("title").visible)
        }

        function test_focusLossSavesOnce() {
            App.projectName = "Avant"
            const field = openField()
            field.text = "Ailleurs"
            const other = createTemporaryObject(otherFocus, root)
            other.forceActiveFocus()
            compare(App.projectName, "Ailleurs")
            verify(!field.visible)
            // Losing the focus again writes nothing more.
            App.projectName = "Ensuite"
            field.focus = false
            compare(App.projectName, "Ensuite")
        }
    }

    Component {
        id: otherFocus
        TextField {}
    }
}
