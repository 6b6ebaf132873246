import QtQuick
import QtQuick.Controls
import QtTest
import Korvane

Item {
    id: root
    width: 800
    height: 700

    ControlPopup {
        id: popup
        x: 20
        y: 20
    }

    TestCase {
        id: test
        name: "ControlPopup"
        when: windowShown
        visible: true

        readonly property ControlServer ctl: App.control

        function group(name) {
            const box = findChild(popup.contentItem, name)
            verify(box, name)
            return box
        }
        function child(box, name) {
            const item = findChild(group(box), name)
            verify(item, box + "/" + name)
            return item
        }
        function lastEventLabel() {
            const item = findChild(popup.contentItem, "lastEvent")
            verify(item)
            return item
        }
        function typePort(box, text) {
            const field = child(box, "port")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (const c of text)
                keyClick(c)
            keyClick(Qt.Key_Return)
        }

        function init() {
            ctl.oscEnabled = false
            ctl.httpEnabled = false
            ctl.oscPort = 9000
            ctl.httpPort = 8081
            popup.open()
            tryCompare(popup, "opened", true)
        }
        function cleanup() {
            popup.close()
            ctl.oscEnabled = false
            ctl.httpEnabled = false
            netFixture.release()
        }

        function test_stoppedListeners() {
            compare(child("osc", "switch").checked, false)
            compare(child("http", "switch").checked, false)
            compare(child("osc", "status").text, "Arrêté")
            compare(child("osc", "status").visible, true)
            compare(child("http", "selectableStatus").text, "Arrêté")
            compare(child("http", "status").visible, false)
            compare(child("osc", "port").text, "9000")
            compare(child("http", "port").text, "8081")
            compare(lastEventLabel().visible, ctl.lastEvent !== "")
            compare(popup.width, 500)
        }

        function test_switchOpensAndClosesTheListener() {
            const port = netFixture.freeUdpPort()
            ctl.oscPort = port
            compare(child("osc", "port").text, String(port))
            mouseClick(child("osc", "switch"))
            compare(ctl.oscEnabled, true)
            compare(child("osc", "switch").checked, true)
            compare(child("osc", "status").text, "À l'écoute · UDP " + port)
            mouseClick(child("osc", "switch"))
            compare(ctl.oscEnabled, false)
            compare(child("osc", "status").text, "Arrêté")
        }

        function test_portInUseShowsTheError() {
            ctl.oscPort = netFixture.holdUdpPort()
            mouseClick(child("osc", "switch"))
            verify(child("osc", "status").text.startsWith("Erreur : "), child("osc", "status").text)
        }

        function test_portFieldWritesOnlyValidPorts_data() {
            return [
                { tag: "70000", text: "70000", port: 9000 },
                { tag: "0", text: "0", port: 9000 },
                { tag: "9123", text: "9123", port: 9123 },
            ]
        }
        function test_portFieldWritesOnlyValidPorts(data) {
            typePort("osc", data.text)
            compare(ctl.oscPort, data.port)
            typePort("http", data.text)
            compare(ctl.httpPort, data.port === 9000 ? 8081 : data.port)
            // Once left, a refused field shows the port in use again.
            child("osc", "switch").forceActiveFocus()
            compare(child("osc", "port").text, String(ctl.oscPort))
        }

        function test_commandShowsAtOnce() {
            const port = netFixture.freeUdpPort()
            ctl.oscPort = port
            ctl.oscEnabled = true
            netFixture.sendOsc(port, "/orn/clear")
            tryCompare(lastEventLabel(), "text", "Dernière commande : OSC /orn/clear → OK")
            compare(lastEventLabel().visible, true)

            // A long one is cut, not widening the popup; line breaks from
            // the peer do not reach the screen.
            netFixture.sendOsc(port, "/orn/clear/" + "x".repeat(400) + "\n\u202Eend")
            tryVerify(() => lastEventLabel().text.endsWith(" end → OK"))
            verify(lastEventLabel().text.indexOf("\n") < 0)
            verify(lastEventLabel().text.indexOf("\u202E") < 0)
            // Text lays itself out, and finds it is cut, at its next polish.
            tryVerify(() => lastEventLabel().truncated)
            compare(popup.width, 500)
            verify(lastEventLabel().width <= popup.availableWidth)
        }
    }
}
