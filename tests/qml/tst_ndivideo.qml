import QtQuick
import QtTest
import Korvane

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: videoComponent
        NdiVideo {
            width: 160
            height: 90
        }
    }

    TestCase {
        name: "NdiVideo"
        when: windowShown

        function sinkOf(item) { return item.children[0] }

        function cleanup() { ndiFixture.stopAll() }

        function test_attachesWhileVisibleWithAReceiver() {
            const video = createTemporaryObject(videoComponent, root)
            compare(video.attached, null)
            video.receiver = ndiFixture.receiverA
            compare(video.attached, ndiFixture.receiverA)

            ndiFixture.connect(ndiFixture.receiverA, "Qml video A")
            tryVerify(function() {
                ndiFixture.send("Qml video A", 320, 180)
                return ndiFixture.frameSize(sinkOf(video)).width === 320
            }, 3000)

            video.visible = false
            compare(video.attached, null)
            compare(ndiFixture.frameSize(sinkOf(video)).width, -1) // blanked

            video.visible = true
            compare(video.attached, ndiFixture.receiverA)
            video.receiver = ndiFixture.receiverA // the same again: nothing changes
            compare(video.attached, ndiFixture.receiverA)
            video.receiver = null
            compare(video.attached, null)
        }

        function test_switchingReceiversMovesTheSink() {
            const video = createTemporaryObject(videoComponent, root, { receiver: ndiFixture.receiverA })
            compare(video.attached, ndiFixture.receiverA)
            ndiFixture.connect(ndiFixture.receiverB, "Qml video B")
            video.receiver = ndiFixture.receiverB
            compare(video.attached, ndiFixture.receiverB)
            tryVerify(function() {
                ndiFixture.send("Qml video B", 256, 144)
                return ndiFixture.frameSize(sinkOf(video)).width === 256
            }, 3000)
        }

        function test_twoItemsOnOneReceiverBothShowIt() {
            const first = createTemporaryObject(videoComponent, root, { receiver: ndiFixture.receiverA })
            const second = createTemporaryObject(videoComponent, root, { receiver: ndiFixture.receiverA })
            ndiFixture.connect(ndiFixture.receiverA, "Qml video two")
            tryVerify(function() {
                ndiFixture.send("Qml video two", 192, 108)
                return ndiFixture.frameSize(sinkOf(first)).width === 192
                    && ndiFixture.frameSize(sinkOf(second)).width === 192
            }, 3000)
            second.destroy()
            wait(0)
            tryVerify(function() {
                ndiFixture.send("Qml video two", 128, 72)
                return ndiFixture.frameSize(sinkOf(first)).width === 128
            }, 3000)
        }
    }
}
