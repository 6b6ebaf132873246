import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 1300
    height: 700

    Component {
        id: gridComponent
        TileGrid {
            width: 1000
            height: 600
        }
    }

    SignalSpy {
        id: sizesSpy
        target: App
        signalName: "sizesChanged"
    }

    TestCase {
        id: test
        name: "TileGrid"
        when: windowShown
        visible: true

        property var grid: null

        function tiles() {
            const list = []
            for (let i = 0; i < grid.children.length; ++i) {
                const c = grid.children[i]
                if (c.slot !== undefined)
                    list.push(c)
            }
            return list.sort((a, b) => a.index - b.index)
        }
        function divider(name) {
            const d = findChild(grid, name)
            verify(d, name)
            return d
        }

        function init() {
            App.setPreset(2, 2)
            App.resetSizes()
            App.focused = -1
            grid = createTemporaryObject(gridComponent, root)
            verify(grid)
            sizesSpy.clear()
        }

        function test_layout_data() {
            return [
                { tag: "2 columns in 1000", cols: 2, rows: 2, width: 1000, xs: [0, 503], w: 497, dividerX: 497 },
                { tag: "3 columns in 1200", cols: 3, rows: 2, width: 1200, xs: [0, 402, 804], w: 396, dividerX: 396 },
                { tag: "one tile", cols: 1, rows: 1, width: 1000, xs: [0], w: 1000, dividerX: -1 },
            ]
        }
        function test_layout(data) {
            App.setPreset(data.cols, data.rows)
            grid.width = data.width
            const list = tiles()
            compare(list.length, data.cols * data.rows)
            for (let c = 0; c < data.cols; ++c) {
                fuzzyCompare(list[c].x, data.xs[c], 1e-9)
                fuzzyCompare(list[c].width, data.w, 1e-9)
            }
            compare(list[0].height, data.rows === 1 ? 600 : (600 - 6) / data.rows)
            compare(findChild(grid, "colDivider0") !== null, data.cols > 1)
            if (data.cols > 1) {
                const d = divider("colDivider0")
                fuzzyCompare(d.x, data.dividerX, 1e-9)
                compare(d.width, 6)
                compare(d.height, 600)
            }
        }

        function test_tilesFillRowByRow_data() {
            return [
                { tag: "3x2", cols: 3, rows: 2 },
                { tag: "8x8", cols: 8, rows: 8 },
            ]
        }
        function test_tilesFillRowByRow(data) {
            App.setPreset(data.cols, data.rows)
            const list = tiles()
            compare(list.length, data.cols * data.rows)
            for (let i = 0; i < list.length; ++i) {
                compare(list[i].slot.index, i)
                compare(list[i].col, i % data.cols)
                compare(list[i].row, Math.floor(i / data.cols))
            }
        }

        function test_dragWritesTheFractionsOnEveryMove() {
            mousePress(grid, 500, 100)
            mouseMove(grid, 550, 100)
            compare(sizesSpy.count, 1)
            mouseMove(grid, 600, 100)
            compare(sizesSpy.count, 2)
            fuzzyCompare(App.colFr[0], 0.5 + 100 / 994, 1e-12)
            fuzzyCompare(App.colFr[1], 0.5 - 100 / 994, 1e-12)
            compare(App.rowFr, [0.5, 0.5])
            fuzzyCompare(tiles()[1].x, (0.5 + 100 / 994) * 994 + 6, 1e-9)
            mouseMove(grid, 2000, 100) // stops at 0.06 of the width
            fuzzyCompare(App.colFr[0], 0.94, 1e-12)
            fuzzyCompare(App.colFr[1], 0.06, 1e-12)
            mouseRelease(grid, 2000, 100)
            const count = sizesSpy.count
            mouseMove(grid, 500, 100) // no button held
            compare(sizesSpy.count, count)
        }

        function test_rowDividerTakesThePressWhereTheyCross() {
            const y = divider("rowDivider0").y + 3
            mousePress(grid, 500, y)
            mouseMove(grid, 560, y + 60)
            mouseRelease(grid, 560, y + 60)
            compare(App.colFr, [0.5, 0.5])
            fuzzyCompare(App.rowFr[0], 0.5 + 60 / 594, 1e-12)
        }

        function clickAt(x, y) {
            mousePress(grid, x, y)
            mouseRelease(grid, x + 2, y)
        }

        function test_doubleClickResets_data() {
            return [
                { tag: "two quick clicks", second: "col", pause: 0, drag: false, reset: true },
                { tag: "two clicks 450 ms apart", second: "col", pause: 460, drag: false, reset: false },
                { tag: "a drag then a click", second: "col", pause: 0, drag: true, reset: false },
                { tag: "clicks on two dividers", second: "row", pause: 0, drag: false, reset: false },
            ]
        }
        function test_doubleClickResets(data) {
            App.colFr = [0.3, 0.7]
            App.rowFr = [0.6, 0.4]
            const x = divider("colDivider0").x + 3
            if (data.drag) {
                mousePress(grid, x, 100)
                mouseMove(grid, x + 10, 100)
                mouseRelease(grid, x + 10, 100)
            } else {
                clickAt(x, 100)
            }
            if (data.pause)
                wait(data.pause)
            if (data.second === "col")
                clickAt(divider("colDivider0").x + 3, 100)
            else
                clickAt(100, divider("rowDivider0").y + 3)
            if (data.reset) {
                compare(App.colFr, [0.5, 0.5])
                compare(App.rowFr, [0.5, 0.5])
            } else {
                verify(App.rowFr[0] !== 0.5)
            }
        }

        function test_thirdQuickClickStartsANewPair() {
            const x = divider("colDivider0").x + 3
            clickAt(x, 100)
            clickAt(x, 100) // reset
            App.colFr = [0.3, 0.7]
            clickAt(divider("colDivider0").x + 3, 100)
            fuzzyCompare(App.colFr[0], 0.3, 1e-12)
        }

        function test_dividerLightsUpUnderThePointer() {
            const d = divider("colDivider0")
            compare(d.color, Qt.color("#151515"))
            mouseMove(grid, d.x + 3, 100)
            tryCompare(d, "color", Theme.accent)
            mouseMove(grid, 100, 100)
            tryCompare(d, "color", Qt.color("#151515"))
        }

        function test_hiddenGridDetachesItsVideo() {
            const videos = tiles().map(t => findChild(t, "video"))
            compare(videos.length, 4)
            for (const v of videos)
                compare(v.attached, v.receiver)
            grid.visible = false
            for (const v of videos)
                compare(v.attached, null)
            grid.visible = true
            for (const v of videos)
                verify(v.attached !== null)
        }
    }
}
