import QtQuick
import Korvane

NdiVideo {
    fillMode: 1 // VideoOutput.PreserveAspectCrop: the picture fills the view
}
