import QtQuick
import Korvane

NdiVideo {
    fillMode: 1 // VideoOutput.PreserveAspectFit: the view has the pictures' aspect
}
