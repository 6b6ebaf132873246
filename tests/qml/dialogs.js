// Choosing a file in Qt Quick's own file dialog as a user does: the folder,
// then a click on the file's entry (a selectedFile set from outside is
// forgotten when the dialog is accepted), then accept.
function chooseFile(test, dialog, url, overlay) {
    const folder = url.toString().replace(/\/[^\/]*$/, "")
    dialog.currentFolder = folder
    test.tryVerify(() => dialog.visible)
    const list = test.findChild(overlay, "fileDialogListView")
    test.verify(list, "the dialog's list of files")
    test.tryVerify(() => {
        for (let i = 0; i < list.count; ++i) {
            const entry = test.findChild(list, "fileDialogDelegate" + i)
            if (entry && entry.file.toString() === url.toString())
                return true
        }
        return false
    })
    for (let i = 0; i < list.count; ++i) {
        const entry = test.findChild(list, "fileDialogDelegate" + i)
        if (entry && entry.file.toString() === url.toString()) {
            list.positionViewAtIndex(i, ListView.Contain)
            test.mouseClick(entry)
            break
        }
    }
    test.compare(dialog.selectedFile.toString(), url.toString())
    dialog.accept()
}

// The texts of the visible items under `item` (a dialog's overlay).
function visibleTexts(item, list) {
    list = list || []
    if (typeof item.text === "string" && item.visible)
        list.push(item.text)
    for (let i = 0; i < item.children.length; ++i)
        visibleTexts(item.children[i], list)
    return list
}
