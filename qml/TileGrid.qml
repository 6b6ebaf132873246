import QtQuick
import Korvane

// The visible tiles, row by row, in columns and rows sized by App's
// fractions. The gaps between them are separators that drag the border
// between their two neighbours; a double click on one evens out the grid.
Item {
    id: grid

    readonly property real gap: 6
    readonly property var cf: App.colFr
    readonly property var rf: App.rowFr
    readonly property real availW: Math.max(1, width - gap * (App.cols - 1))
    readonly property real availH: Math.max(1, height - gap * (App.rows - 1))

    function offset(fr, i, avail) {
        let sum = 0
        for (let k = 0; k < i; ++k)
            sum += fr[k]
        return sum * avail + i * gap
    }

    component Divider: Rectangle {
        id: divider

        property bool vertical: true
        property int idx: 0
        property var start: []
        property real startPos: 0
        property real lastClick: 0

        color: area.containsMouse || area.pressed ? Theme.accent : "#151515"

        function along(mouse) {
            const p = divider.mapToItem(grid, mouse.x, mouse.y)
            return vertical ? p.x : p.y
        }

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: divider.vertical ? Qt.SizeHorCursor : Qt.SizeVerCursor

            onPressed: mouse => {
                divider.start = (divider.vertical ? App.colFr : App.rowFr).slice()
                divider.startPos = divider.along(mouse)
            }
            onPositionChanged: mouse => {
                if (!pressed)
                    return
                const s = divider.start
                const i = divider.idx
                let d = (divider.along(mouse) - divider.startPos) / (divider.vertical ? grid.availW : grid.availH)
                d = Math.max(-(s[i] - 0.06), Math.min(s[i + 1] - 0.06, d))
                const f = s.slice()
                f[i] = s[i] + d
                f[i + 1] = s[i + 1] - d
                if (divider.vertical)
                    App.colFr = f
                else
                    App.rowFr = f
            }
            // Double clicks are told from press and release, not from the
            // platform's event, so that every mouse driver gives the same.
            onReleased: mouse => {
                if (Math.abs(divider.along(mouse) - divider.startPos) > 3) {
                    divider.lastClick = 0
                    return
                }
                const now = Date.now()
                if (now - divider.lastClick < 450) {
                    App.resetSizes()
                    divider.lastClick = 0
                } else {
                    divider.lastClick = now
                }
            }
        }
    }

    Repeater {
        model: App.visibleCount

        Tile {
            required property int index
            readonly property int col: index % App.cols
            readonly property int row: Math.floor(index / App.cols)

            slot: App.slotAt(index)
            x: grid.offset(grid.cf, col, grid.availW)
            y: grid.offset(grid.rf, row, grid.availH)
            width: grid.cf[col] * grid.availW
            height: grid.rf[row] * grid.availH
        }
    }

    Repeater {
        model: App.cols - 1

        Divider {
            required property int index
            objectName: "colDivider" + index
            z: 1
            vertical: true
            idx: index
            x: grid.offset(grid.cf, index + 1, grid.availW) - grid.gap
            y: 0
            width: grid.gap
            height: grid.height
        }
    }

    Repeater {
        model: App.rows - 1

        Divider {
            required property int index
            objectName: "rowDivider" + index
            z: 2
            vertical: false
            idx: index
            x: 0
            y: grid.offset(grid.rf, index + 1, grid.availH) - grid.gap
            width: grid.width
            height: grid.gap
        }
    }
}
