pragma Singleton
import QtQuick

// Colours and the monospace family shared by every screen.
QtObject {
    readonly property color window: "#000000"
    readonly property color bar: "#171717"
    readonly property color pill: Qt.rgba(1, 1, 1, 0.07)
    readonly property color pillBorder: Qt.rgba(1, 1, 1, 0.08)
    readonly property color muted: "#9a9fa8"
    readonly property color accent: "#2f7cf6"
    readonly property color ok: "#33dd55"
    readonly property color alert: "#ff4545"
    readonly property var stripe: ["#ffeb00", "#00e5ff", "#1ad933", "#ff1ae6", "#ff1a1a", "#2633ff"]
    readonly property string mono: Qt.platform.os === "windows" ? "Consolas" : "Menlo"

    // Text from outside (NDI names, remote peers) on one line: line breaks and
    // other control characters become spaces, and bidirectional embeddings,
    // overrides and isolates are removed so nothing reorders what is shown.
    function oneLine(text) {
        return String(text === undefined || text === null ? "" : text)
            .replace(/[\u202A-\u202E\u2066-\u2069]/g, "")
            .replace(/[\u0000-\u001F\u007F-\u009F\u2028\u2029]/g, " ")
    }
}
