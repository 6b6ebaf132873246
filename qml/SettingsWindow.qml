import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Korvane

// The branding: both logos with their options, the project title and its
// style, and the font of the tile names. App applies and stores every change
// at once, so there is nothing to confirm; closing only hides the window.
Window {
    id: settings

    title: "Réglages"
    width: 580
    height: 740
    minimumWidth: 520
    minimumHeight: 560
    color: "#1c1c1e"
    palette: Theme.controls

    readonly property var weights: [Font.Normal, Font.Medium, Font.DemiBold, Font.Bold, Font.ExtraBold, Font.Black]
    // Taken once: families installed later are offered after a restart.
    readonly property var families: Qt.fontFamilies()
    property int currentTab: 0

    function familyEntry(family) {
        return family === "" ? 0 : families.indexOf(family) + 1
    }
    function styledFamily() {
        return App.titleFont !== "" ? App.titleFont : App.fontFamily !== "" ? App.fontFamily : Qt.application.font.family
    }

    component LogoSlot: ColumnLayout {
        id: slot

        property string title
        property url source
        property bool transparent: false
        property bool plate: false
        signal choose()
        signal remove()
        signal setTransparent(bool v)
        signal setPlate(bool v)

        readonly property bool shown: source.toString() !== ""

        spacing: 6
        Layout.fillWidth: true

        Label {
            text: slot.title
            font.bold: true
        }
        Rectangle {
            objectName: "preview"
            Layout.fillWidth: true
            implicitHeight: 140
            radius: 8
            color: "#26262a"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.25)

            Rectangle {
                objectName: "plate"
                visible: slot.plate && picture.visible && picture.status === Image.Ready
                anchors.centerIn: parent
                width: picture.paintedWidth + 20
                height: picture.paintedHeight + 20
                radius: 8
                color: "#f5f5f5"
            }
            Image {
                id: picture
                objectName: "logo"
                anchors.fill: parent
                anchors.margins: 22
                visible: slot.shown
                source: slot.source
                fillMode: Image.PreserveAspectFit
                mipmap: true
                smooth: true
            }
            Label {
                objectName: "noLogo"
                anchors.centerIn: parent
                visible: !picture.visible
                text: "Aucun logo"
                color: Theme.muted
            }
        }
        RowLayout {
            Layout.fillWidth: true

            Button {
                objectName: "chooseButton"
                text: "Choisir…"
                onClicked: slot.choose()
            }
            Button {
                objectName: "removeButton"
                text: "Retirer"
                enabled: picture.visible
                onClicked: slot.remove()
            }
            Item {
                Layout.fillWidth: true
            }
            CheckBox {
                id: transparentBox
                objectName: "transparentBox"
                text: "Fond blanc transparent"
                checked: slot.transparent
                enabled: picture.visible
                onToggled: {
                    slot.setTransparent(checked)
                    checked = Qt.binding(() => slot.transparent)
                }
            }
            CheckBox {
                id: plateBox
                objectName: "plateBox"
                text: "Plaque claire"
                checked: slot.plate
                enabled: picture.visible
                onToggled: {
                    slot.setPlate(checked)
                    checked = Qt.binding(() => slot.plate)
                }
            }
        }
    }

    // A tab button, highlighted while its tab is current.
    component PageButton: Button {
        id: tab

        property int tabIndex: 0

        implicitWidth: 160
        onClicked: settings.currentTab = tabIndex

        background: Rectangle {
            radius: 6
            color: settings.currentTab === tab.tabIndex ? Theme.accent : Qt.rgba(1, 1, 1, 0.06)
        }
    }

    // A label of the style grid.
    component GridLabel: Label {
        Layout.alignment: Qt.AlignVCenter
    }

    FileDialog {
        id: logoDialog
        objectName: "logoDialog"

        property bool forClient: false

        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.gif *.webp)"]
        onVisibleChanged: {
            if (visible)
                Theme.fitFilterBox(settings.contentItem.Overlay.overlay, nameFilters)
        }
        onAccepted: {
            if (forClient)
                App.setClientLogo(selectedFile)
            else
                App.setCompanyLogo(selectedFile)
        }
    }

    ColorDialog {
        id: titleColorDialog
        objectName: "titleColorDialog"
        selectedColor: App.titleColor
        onAccepted: App.titleColor = selectedColor
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 46
            color: Theme.bar

            Row {
                anchors.centerIn: parent
                spacing: 0

                PageButton {
                    objectName: "logosTab"
                    text: "Logos"
                    tabIndex: 0
                }
                PageButton {
                    objectName: "styleTab"
                    text: "Charte graphique"
                    tabIndex: 1
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: settings.currentTab

            ScrollView {
                id: logosPage
                objectName: "logosPage"
                contentWidth: availableWidth
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                ColumnLayout {
                    x: 16
                    width: logosPage.availableWidth - 32
                    spacing: 18

                    Item {
                        implicitHeight: 4
                    }
                    LogoSlot {
                        objectName: "companySlot"
                        title: "Logo prestataire / société"
                        source: App.companyLogo
                        transparent: App.companyTransparent
                        plate: App.companyPlate
                        onChoose: {
                            logoDialog.forClient = false
                            logoDialog.open()
                        }
                        onRemove: App.clearCompanyLogo()
                        onSetTransparent: v => App.companyTransparent = v
                        onSetPlate: v => App.companyPlate = v
                    }
                    LogoSlot {
                        objectName: "clientSlot"
                        title: "Logo client / événement"
                        source: App.clientLogo
                        transparent: App.clientTransparent
                        plate: App.clientPlate
                        onChoose: {
                            logoDialog.forClient = true
                            logoDialog.open()
                        }
                        onRemove: App.clearClientLogo()
                        onSetTransparent: v => App.clientTransparent = v
                        onSetPlate: v => App.clientPlate = v
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                        color: Theme.muted
                        font.pixelSize: 11
                        text: "Affichés dans le bandeau et sur les mires générées. « Fond blanc transparent » retire le blanc relié aux bords (l'intérieur du logo est conservé). « Plaque claire » place le logo sur un cadre clair, utile pour un logo sombre."
                    }
                }
            }

            ScrollView {
                id: stylePage
                objectName: "stylePage"
                contentWidth: availableWidth
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                ColumnLayout {
                    x: 16
                    width: stylePage.availableWidth - 32
                    spacing: 10

                    Item {
                        implicitHeight: 4
                    }
                    Label {
                        text: "Projet"
                        font.bold: true
                    }
                    TextField {
                        objectName: "projectField"
                        Layout.fillWidth: true
                        text: App.projectName
                        placeholderText: "Nom du projet / événement"
                        onEditingFinished: {
                            App.projectName = text
                            text = Qt.binding(() => App.projectName)
                        }
                    }
                    Label {
                        Layout.topMargin: 10
                        text: "Écriture du titre du projet"
                        font.bold: true
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 8

                        GridLabel {
                            text: "Police"
                        }
                        ComboBox {
                            id: titleFontBox
                            objectName: "titleFontBox"
                            Layout.fillWidth: true
                            model: ["Police de la charte"].concat(settings.families)
                            currentIndex: settings.familyEntry(App.titleFont)
                            onActivated: index => {
                                App.titleFont = index === 0 ? "" : settings.families[index - 1]
                                currentIndex = Qt.binding(() => settings.familyEntry(App.titleFont))
                            }
                        }

                        GridLabel {
                            text: "Taille"
                        }
                        RowLayout {
                            Layout.fillWidth: true

                            Slider {
                                id: sizeSlider
                                objectName: "titleSizeSlider"
                                Layout.fillWidth: true
                                from: 20
                                to: 72
                                stepSize: 1
                                value: App.titleSize
                                onMoved: {
                                    App.titleSize = value
                                    value = Qt.binding(() => App.titleSize)
                                }
                            }
                            Label {
                                objectName: "titleSizeLabel"
                                Layout.preferredWidth: 48
                                font.family: Theme.mono
                                text: Math.floor(App.titleSize + 0.5) + " pt"
                            }
                        }

                        GridLabel {
                            text: "Graisse"
                        }
                        ComboBox {
                            objectName: "titleWeightBox"
                            Layout.fillWidth: true
                            model: ["Normal", "Moyen", "Demi-gras", "Gras", "Très gras", "Noir"]
                            currentIndex: App.titleWeight
                            onActivated: index => {
                                App.titleWeight = index
                                currentIndex = Qt.binding(() => App.titleWeight)
                            }
                        }

                        GridLabel {
                            text: "Couleur"
                        }
                        Rectangle {
                            objectName: "titleColorSwatch"
                            implicitWidth: 48
                            implicitHeight: 24
                            radius: 5
                            color: App.titleColor
                            border.color: "#666"

                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: titleColorDialog.open()
                            }
                        }

                        GridLabel {
                            text: "Majuscules"
                        }
                        CheckBox {
                            objectName: "uppercaseBox"
                            text: "Tout en majuscules"
                            checked: App.titleUppercase
                            onToggled: {
                                App.titleUppercase = checked
                                checked = Qt.binding(() => App.titleUppercase)
                            }
                        }

                        GridLabel {
                            text: "Espacement"
                        }
                        RowLayout {
                            Layout.fillWidth: true

                            Slider {
                                objectName: "trackingSlider"
                                Layout.fillWidth: true
                                from: 0
                                to: 12
                                stepSize: 0.5
                                value: App.titleTracking
                                onMoved: {
                                    App.titleTracking = value
                                    value = Qt.binding(() => App.titleTracking)
                                }
                            }
                            Label {
                                objectName: "trackingLabel"
                                Layout.preferredWidth: 48
                                font.family: Theme.mono
                                text: App.titleTracking.toFixed(1)
                            }
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 90
                        radius: 8
                        color: "#141414"

                        Text {
                            objectName: "titlePreview"
                            anchors.fill: parent
                            anchors.margins: 10
                            readonly property string shown: App.projectName !== "" ? App.projectName : "Mon événement"
                            text: App.titleUppercase ? shown.toUpperCase() : shown
                            textFormat: Text.PlainText
                            color: App.titleColor
                            font.family: settings.styledFamily()
                            font.pixelSize: Math.trunc(App.titleSize)
                            font.weight: settings.weights[App.titleWeight]
                            font.letterSpacing: App.titleTracking
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.NoWrap
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 10
                        }
                    }
                    Button {
                        objectName: "resetStyleButton"
                        text: "Rétablir le style par défaut"
                        onClicked: App.resetTitleStyle()
                    }
                    Label {
                        Layout.topMargin: 10
                        text: "Police des noms et du bandeau"
                        font.bold: true
                    }
                    ComboBox {
                        objectName: "namesFontBox"
                        Layout.fillWidth: true
                        model: ["Système"].concat(settings.families)
                        currentIndex: settings.familyEntry(App.fontFamily)
                        onActivated: index => {
                            App.fontFamily = index === 0 ? "" : settings.families[index - 1]
                            currentIndex = Qt.binding(() => settings.familyEntry(App.fontFamily))
                        }
                    }
                    Label {
                        objectName: "fontSample"
                        text: "Aperçu : Régie vidéo — Mur LED 6 × 3,4 m"
                        font.pixelSize: 14
                        font.family: App.fontFamily !== "" ? App.fontFamily : Qt.application.font.family
                    }
                    Item {
                        implicitHeight: 12
                    }
                }
            }
        }
    }
}
