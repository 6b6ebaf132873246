pragma Singleton
import QtQuick

// Colours and the monospace family shared by every screen.
QtObject {
    id: theme

    readonly property color window: "#000000"
    readonly property color bar: "#171717"
    readonly property color pill: Qt.rgba(1, 1, 1, 0.07)
    readonly property color pillBorder: Qt.rgba(1, 1, 1, 0.08)
    readonly property color muted: "#9a9fa8"
    readonly property color accent: "#2f7cf6"
    readonly property color ok: "#33dd55"
    readonly property color alert: "#ff4545"
    // Start and stop buttons of the output screens: green while stopped,
    // red while running.
    readonly property color startColor: "#1e7d32"
    readonly property color stopColor: "#b3261e"
    // Room on each side of a button's text, where a button draws its own
    // background (the style's leaves 4).
    readonly property int buttonPadding: 12
    readonly property var stripe: ["#ffeb00", "#00e5ff", "#1ad933", "#ff1ae6", "#ff1a1a", "#2633ff"]
    readonly property string mono: Qt.platform.os === "windows" ? "Consolas" : installedMono()

    // Menlo where it is installed (macOS), otherwise the first monospace
    // family of the system: an absent family would fall back to a
    // proportional one.
    function installedMono() {
        const installed = Qt.fontFamilies()
        const wanted = ["Menlo", "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Ubuntu Mono",
                        "Cousine", "Courier New", "Nimbus Mono PS", "FreeMono"]
        for (const family of wanted) {
            if (installed.indexOf(family) >= 0)
                return family
        }
        return "monospace"
    }

    // The dark control palette of the main window, the settings window and
    // the test-pattern window. Disabled controls get dimmed texts, so a
    // greyed-out entry or button reads as such.
    readonly property Palette controls: Palette {
        window: "#1c1c1e"
        windowText: "white"
        base: "#2a2a2d"
        alternateBase: "#323236"
        text: "white"
        button: "#333336"
        buttonText: "white"
        brightText: "white"
        highlight: theme.accent
        highlightedText: "white"
        placeholderText: "#8a8a8e"
        light: "#555558"
        midlight: "#444447"
        mid: "#3a3a3d"
        dark: "#111113"
        shadow: "#000000"
        toolTipBase: "#2a2a2d"
        toolTipText: "white"

        disabled.windowText: theme.disabledText
        disabled.text: theme.disabledText
        disabled.buttonText: theme.disabledText
        disabled.brightText: theme.disabledText
        disabled.highlight: theme.accentDisabled
    }
    // Bindings, as the colours above: a constant would be set before the
    // bindings of every group are, and lost.
    readonly property color disabledText: "#6e6e73"
    readonly property color accentDisabled: "#244274"

    // Text from outside (NDI names, remote peers) on one line: line breaks and
    // other control characters become spaces, and bidirectional embeddings,
    // overrides and isolates are removed so nothing reorders what is shown.
    function oneLine(text) {
        return String(text === undefined || text === null ? "" : text)
            .replace(/[\u202A-\u202E\u2066-\u2069]/g, "")
            .replace(/[\u0000-\u001F\u007F-\u009F\u2028\u2029]/g, " ")
    }

    // Qt's own file dialog cuts the text of its filter box at the box's
    // right edge (in the settings window, the closing parenthesis goes).
    // Once a dialog shows, the box under `overlay` that lists `filters`
    // shows its text whole, or elided in the middle so that both ends read.
    function fitFilterBox(overlay, filters) {
        const find = item => {
            if (item.displayText !== undefined && item.model !== undefined && String(item.model) === String(filters))
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = find(item.children[i])
                if (found)
                    return found
            }
            return null
        }
        const box = overlay ? find(overlay) : null
        if (!box)
            return
        const metrics = Qt.createQmlObject("import QtQuick; FontMetrics {}", box)
        metrics.font = Qt.binding(() => box.font)
        box.displayText = Qt.binding(() => {
            const text = box.contentItem
            const room = text ? text.width - text.leftPadding - text.rightPadding : 0
            return room > 0 ? metrics.elidedText(box.currentText, Qt.ElideMiddle, room) : box.currentText
        })
    }

    // The width of a menu that shows its widest entry whole, at least
    // `minimum` (the style's 200) and at most `maximum`. The style leaves a
    // checkable entry's check box out of its natural width.
    function menuWidth(menu, minimum, maximum) {
        let widest = minimum === undefined ? 200 : minimum
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (!item)
                continue
            const box = item.checkable && item.indicator ? item.indicator.width + item.spacing : 0
            widest = Math.max(widest, item.implicitWidth + box)
        }
        widest += menu.leftPadding + menu.rightPadding
        return maximum === undefined ? widest : Math.min(widest, maximum)
    }
}
