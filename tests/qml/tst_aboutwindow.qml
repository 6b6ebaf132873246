import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 100
    height: 100

    Component {
        id: aboutComponent
        AboutWindow {}
    }

    TestCase {
        id: test
        name: "AboutWindow"
        when: windowShown
        visible: true

        property var about: null

        function child(name) {
            const item = findChild(about.contentItem, name)
            verify(item, name)
            return item
        }

        function init() {
            about = createTemporaryObject(aboutComponent, root)
            verify(about)
            verify(!about.visible)
            about.show()
            tryVerify(() => about.visible && about.contentItem.width > 0)
        }

        function test_fixedSize() {
            compare(about.title, "À propos")
            for (const [prop, value] of [["width", 440], ["height", 620], ["minimumWidth", 440], ["maximumWidth", 440],
                                         ["minimumHeight", 620], ["maximumHeight", 620]])
                compare(about[prop], value, prop)
            compare(about.color, Qt.color("black"))
            compare(about.palette.window, Qt.color("black"))
            compare(about.palette.highlight, Theme.accent)
        }

        // The version line names the system the program runs on.
        function test_versionLine() {
            const names = { windows: "Windows", osx: "macOS", linux: "Linux" }
            const expected = names[Qt.platform.os] || about.systemName
            compare(child("versionLine").text, "Version " + App.appVersion + " · " + expected)
            verify(about.systemName !== "")
            if (Qt.platform.os !== "osx")
                verify(!child("versionLine").text.endsWith("macOS"))
        }

        function test_logo() {
            const logo = child("aboutLogo")
            compare(logo.source, "qrc:/qt/qml/Korvane/resources/logo.png")
            compare(logo.width, 360)
            compare(logo.height, 360)
            compare(logo.status, Image.Ready)
        }

        function test_documents_data() {
            return [
                { tag: "NDI licence", button: "ndiLicenseButton", text: "Licence NDI®", file: "/libndi_licenses.txt" },
                { tag: "Qt licence", button: "qtLicenseButton", text: "Licence Qt", file: "/licences_Qt.txt" },
                { tag: "terms", button: "termsButton", text: "Conditions", file: "/Conditions_utilisation.txt" },
            ]
        }
        function test_documents(data) {
            const button = child(data.button)
            compare(button.text, data.text)
            const before = desktopFixture.openCount
            mouseClick(button)
            compare(desktopFixture.openCount, before + 1)
            const opened = desktopFixture.lastOpened.toString()
            verify(opened.startsWith("file://") && opened.endsWith(data.file), opened)
        }

        function test_linkOpensTheNdiSite() {
            const link = child("ndiLink")
            const before = desktopFixture.openCount
            mouseClick(link, link.width / 2, link.height / 2)
            compare(desktopFixture.openCount, before + 1)
            compare(desktopFixture.lastOpened.toString(), "https://ndi.video/")
        }
    }
}
