// Saves a screenshot of the main window in a chosen state, without a
// desktop: run it under Xvfb (scripts/screenshot.sh) so the video renders.
// Settings go to a temporary folder, never the user's. It runs on the
// in-process runtime, or with KORVANE_NDI_RUNTIME=ndi on the real one, only
// inside the test harness's loopback-only namespace, beside bare peers.
#include "Ndi.h"
#include "AppController.h"
#include "Headless.h"
#include "LoopbackOnly.h"
#include "MainWindowKit.h"
#include "MireGenerator.h"
#include "MosaicOutput.h"
#include "NdiReceiver.h"
#include "PeerProcess.h"
#include "RouterEngine.h"
#include "RouterOutput.h"
#include "Slot.h"
#include "VideoScaler.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// "Mire 1" finds "MACHINE (Mire 1)"; a full name is taken as it is.
QString resolveSource(const AppController& app, const QString& name)
{
    // The first match in list order wins. The test includes both parentheses, so "Mire 1" matches
    // "MACHINE (Mire 1)" but not "MACHINE (Mire 10)".
    for (const QString& source : app.sources()) {
        if (source == name || source.endsWith(QLatin1Char('(') + name + QLatin1Char(')')))
            return source;
    }
    // An empty result means the source is not in the list at this moment; callers that can wait
    // poll again until it is there.
    return QString();
}

// "3=text" into 3 and "text".
bool indexed(const QString& arg, int& index, QString& value)
{
    // Splits at the first '=', so the value may hold more of them: "3=a=b" gives 3 and "a=b".
    const int eq = arg.indexOf(QLatin1Char('='));
    bool ok = false;
    // Without '=', eq is -1 and left(-1) is the whole text, so a bare "3" parses as a number here;
    // the eq > 0 test below is what turns it down. "=text" fails both, since an empty string is no
    // number.
    index = arg.left(eq).toInt(&ok);
    value = eq < 0 ? QString() : arg.mid(eq + 1);
    // index and value are written even when this is false, so callers must look at the result
    // before using them.
    return ok && eq > 0;
}

// The tile item that shows `slot`: in the grid, or alone.
QQuickItem* findTile(QQuickItem* root, const Slot* slot)
{
    // A null slot must not match: items without a "slot" property also yield a null pointer here,
    // and the root would be returned at once. isVisible() takes hidden parents into account, so a
    // tile inside a hidden view is passed over.
    if (slot && root->isVisible() && root->property("slot").value<Slot*>() == slot)
        return root;
    // Depth first, parent before children, so the outermost visible item holding the slot is
    // returned, not some part inside it that carries the same property.
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findTile(child, slot))
            return found;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // The real runtime as the tests take it: refused outside the harness,
    // where it would reach the machine's network.
    const bool real = qgetenv("KORVANE_NDI_RUNTIME") == "ndi";
    // Tested before anything else is built, so a refused run has started no runtime, peer or
    // window. Exit code 2 means the run was refused for its setup; 1, further down, means it could
    // not produce its picture.
    if (real && !loopbackOnly()) {
        std::fprintf(stderr, "korvane-shot: KORVANE_NDI_RUNTIME=ndi runs only inside the NDI test harness "
                             "(tests/interop/ndi-netns.sh, as scripts/screenshot.sh does)\n");
        return 2;
    }
    // The runtime is settled here, ahead of the peers, the controller and the receivers, all of
    // which are created later.
    if (real)
        qputenv("KORVANE_NDI_LOOPBACK_ONLY", "1");
    else
        ndi::useInProcessRuntime(); // our own sources only, never the network
    // Declared before the application and the engine, so it is destroyed after them: the folder is
    // removed once the objects that may still write settings are gone.
    QTemporaryDir home;
    mainwindow::useTemporaryHome(home);

    // Qt picks its platform plugin in the QGuiApplication constructor, so this has to come before
    // the next line to have an effect.
    headless::offscreenWithoutDisplay();
    QGuiApplication app(argc, argv);
    mainwindow::setProgramIdentity();

    // Options read with parser.value() use the last one given, or the default; those read with
    // parser.values() further down (tile, alias, route, peer and so on) may be repeated and are
    // applied in command line order.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Screenshot of the Korvane main window"));
    parser.addHelpOption();
    const QCommandLineOption out({QStringLiteral("o"), QStringLiteral("out")}, QStringLiteral("PNG file to write"),
                                 QStringLiteral("file"), QStringLiteral("korvane.png"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("window size"), QStringLiteral("WxH"),
                                  QStringLiteral("1400x900"));
    const QCommandLineOption grid(QStringLiteral("grid"), QStringLiteral("columns × rows"), QStringLiteral("CxR"));
    const QCommandLineOption mode(QStringLiteral("mode"), QStringLiteral("viewer or router"), QStringLiteral("mode"));
    const QCommandLineOption mires(QStringLiteral("mires"), QStringLiteral("generators to run"), QStringLiteral("n"),
                                   QStringLiteral("0"));
    const QCommandLineOption pattern(QStringLiteral("pattern"), QStringLiteral("pattern kind of a generator"),
                                     QStringLiteral("i=kind"));
    const QCommandLineOption mireName(QStringLiteral("mire-name"), QStringLiteral("NDI name of a generator"),
                                      QStringLiteral("i=name"));
    const QCommandLineOption tile(QStringLiteral("tile"), QStringLiteral("source of a tile (\"Mire 1\" or a full name)"),
                                  QStringLiteral("i=source"));
    const QCommandLineOption alias(QStringLiteral("alias"), QStringLiteral("name shown on a tile"),
                                   QStringLiteral("i=name"));
    // For example "2=4:1.5" puts a clock on tile 2 at position 4 with scale 1.5.
    const QCommandLineOption clock(QStringLiteral("clock"), QStringLiteral("clock on a tile, position 0..4 and scale"),
                                   QStringLiteral("i=pos:scale"));
    const QCommandLineOption focus(QStringLiteral("focus"), QStringLiteral("tile shown alone"), QStringLiteral("i"));
    const QCommandLineOption menu(QStringLiteral("menu"), QStringLiteral("open the context menu of a tile"),
                                  QStringLiteral("i"));
    const QCommandLineOption rename(QStringLiteral("rename"), QStringLiteral("open the rename popup of a tile"),
                                    QStringLiteral("i"));
    const QCommandLineOption outputs(QStringLiteral("outputs"), QStringLiteral("open the NDI output popup"));
    const QCommandLineOption mosaicShot(QStringLiteral("mosaic"),
                                        QStringLiteral("start the mosaic and save a frame of it as received"),
                                        QStringLiteral("file"));
    const QCommandLineOption full(QStringLiteral("full"), QStringLiteral("receive at full bandwidth"));
    const QCommandLineOption shown(QStringLiteral("window"),
                                   QStringLiteral("window to save instead of the main one: settings, about or mire"),
                                   QStringLiteral("name"));
    const QCommandLineOption tab(QStringLiteral("tab"), QStringLiteral("tab of the settings window (0 or 1)"),
                                 QStringLiteral("i"));
    const QCommandLineOption project(QStringLiteral("project"), QStringLiteral("project title"), QStringLiteral("text"));
    const QCommandLineOption companyLogo(QStringLiteral("company-logo"), QStringLiteral("company logo picture"),
                                         QStringLiteral("file"));
    const QCommandLineOption clientLogo(QStringLiteral("client-logo"), QStringLiteral("client logo picture"),
                                        QStringLiteral("file"));
    const QCommandLineOption plates(QStringLiteral("plates"), QStringLiteral("both logos on their plates"));
    const QCommandLineOption menuOf(QStringLiteral("open-menu"),
                                    QStringLiteral("open a menu of the menu bar: 0 Korvane, 1 Aide"), QStringLiteral("i"));
    const QCommandLineOption noLabels(QStringLiteral("no-labels"), QStringLiteral("hide the tiles' names"));
    const QCommandLineOption notice(QStringLiteral("notice"), QStringLiteral("a line under the banner, as a problem shows"),
                                    QStringLiteral("text"));
    const QCommandLineOption dialog(QStringLiteral("open-dialog"),
                                    QStringLiteral("open a dialog of the saved window by its object name"),
                                    QStringLiteral("name"));
    const QCommandLineOption settle(QStringLiteral("wait"), QStringLiteral("time after the pictures came, in ms"),
                                    QStringLiteral("ms"), QStringLiteral("600"));
    const QCommandLineOption routerOutputs(QStringLiteral("router-outputs"), QStringLiteral("router outputs in use"),
                                           QStringLiteral("n"));
    // Router outputs count from 1 here and in --view-output, while tiles, generators and peers
    // count from 0. The code takes 1 off before it calls the router.
    const QCommandLineOption route(QStringLiteral("route"),
                                   QStringLiteral("route a source to a router output (1-based) and switch it on"),
                                   QStringLiteral("k=source"));
    const QCommandLineOption scene(QStringLiteral("scene"), QStringLiteral("save the routes as a scene"),
                                   QStringLiteral("name"));
    const QCommandLineOption viewInput(QStringLiteral("view-input"), QStringLiteral("preview a router input"),
                                       QStringLiteral("source"));
    const QCommandLineOption viewOutput(QStringLiteral("view-output"), QStringLiteral("preview a router output (1-based)"),
                                        QStringLiteral("k"));
    const QCommandLineOption hideViewer(QStringLiteral("hide-viewer"), QStringLiteral("hide the docked preview"));
    const QCommandLineOption detach(QStringLiteral("detach"),
                                    QStringLiteral("preview in its own window, saved beside the main one as <out>-visualiseur.png"));
    // The whole peer command is one argument, quotes included; it is split into words further
    // down.
    const QCommandLineOption peer(QStringLiteral("peer"),
                                  QStringLiteral("start a bare NDI peer first, e.g. 'send \"Cam 1\" --audio' "
                                                 "(real runtime only; ndi-peer from KORVANE_NDI_PEER)"),
                                  QStringLiteral("args"));
    const QCommandLineOption freezePeer(QStringLiteral("freeze-peer"),
                                        QStringLiteral("stop peer i (0-based, SIGSTOP) once the pictures came"),
                                        QStringLiteral("i"));
    const QCommandLineOption thawPeer(QStringLiteral("thaw-after"),
                                      QStringLiteral("with --freeze-peer, let the peer go on (SIGCONT) ms after"),
                                      QStringLiteral("ms"));
    const QCommandLineOption forward(QStringLiteral("forward"), QStringLiteral("re-send a tile as its own NDI source"),
                                     QStringLiteral("i"));
    const QCommandLineOption startMosaic(QStringLiteral("start-mosaic"), QStringLiteral("start the mosaic output"));
    const QCommandLineOption hover(QStringLiteral("hover"),
                                   QStringLiteral("rest the pointer on the first item of that object name"),
                                   QStringLiteral("name"));
    // An option missing from this list would be rejected as unknown: process() prints the error
    // and ends the program itself, as it also does after --help.
    parser.addOptions({out, size, grid, mode, mires, pattern, mireName, tile, alias, clock, focus, menu, rename, outputs, mosaicShot,
                       full, noLabels, notice, dialog, settle, shown, tab, project, companyLogo, clientLogo, plates, menuOf, routerOutputs, route,
                       scene, viewInput, viewOutput, hideViewer, detach, peer, freezePeer, thawPeer, forward,
                       startMosaic, hover});
    parser.process(app);
    // Peers are separate processes, which the in-process runtime cannot see, so the option is
    // refused instead of leaving tiles to wait for them.
    if (parser.isSet(peer) && !real) {
        std::fprintf(stderr, "korvane-shot: --peer needs the real runtime (KORVANE_NDI_RUNTIME=ndi)\n");
        return 2;
    }
    // Started before the window, so their sources are up when it looks for
    // them; a peer that sends says "ready" once its sender exists.
    std::vector<std::unique_ptr<PeerProcess>> peers;
    // The order of the --peer options is the numbering --freeze-peer uses. A peer that failed to
    // start keeps its place, so the numbers of the later ones do not shift.
    for (const QString& args : parser.values(peer)) {
        // Splits as a command line would, with quotes respected: send "Cam 1" --audio becomes the
        // three words send, Cam 1 and --audio.
        const QStringList words = QProcess::splitCommand(args);
        peers.push_back(std::make_unique<PeerProcess>(words));
        // Just the "send" peers are waited for, up to 5 seconds each. A failure is reported and
        // the run goes on without that source.
        if (!peers.back()->started()
            || (words.value(0) == QLatin1String("send") && !peers.back()->waitForWord(QStringLiteral("ready"), 5000)))
            std::fprintf(stderr, "peer %s did not start\n", qPrintable(args));
    }

    QQmlApplicationEngine engine;
    mainwindow::loadMain(engine);
    QQuickWindow* window = nullptr;
    AppController* controller = nullptr;
    if (!mainwindow::mainObjects(engine, window, controller))
        return 1;
    // The default makes this run without --size too. Text that does not split into two parts
    // leaves the window at the size it was loaded with.
    const QStringList wh = parser.value(size).split(QLatin1Char('x'));
    if (wh.size() == 2)
        window->resize(wh[0].toInt(), wh[1].toInt());

    if (parser.isSet(mode))
        controller->setMode(parser.value(mode));
    if (parser.isSet(project))
        controller->setProjectName(parser.value(project));
    // Made absolute against the working directory first, because a relative path would give a
    // relative URL that QML could resolve against another base.
    if (parser.isSet(companyLogo))
        controller->setCompanyLogo(QUrl::fromLocalFile(QFileInfo(parser.value(companyLogo)).absoluteFilePath()));
    if (parser.isSet(clientLogo))
        controller->setClientLogo(QUrl::fromLocalFile(QFileInfo(parser.value(clientLogo)).absoluteFilePath()));
    if (parser.isSet(plates)) {
        controller->setCompanyPlate(true);
        controller->setClientPlate(true);
    }
    // Comes before the tile options: they skip an index for which slotAt() has no slot, so the
    // grid should have its final shape by then.
    if (parser.isSet(grid)) {
        const QStringList cr = parser.value(grid).split(QLatin1Char('x'));
        if (cr.size() == 2)
            controller->setPreset(cr[0].toInt(), cr[1].toInt());
    }
    // Called with or without --full, so the bandwidth follows the command line and not whatever
    // the controller started with.
    controller->setFullQuality(parser.isSet(full));
    if (parser.isSet(noLabels))
        controller->setShowLabels(false);
    if (parser.isSet(notice))
        controller->setNotice(QStringLiteral("shot"), parser.value(notice));
    const int mireCount = parser.value(mires).toInt();
    // Counts generators already in the list: with one present, --mires 3 adds two. It does not
    // remove any when there are more than asked for.
    while (controller->mires().size() < mireCount)
        controller->addMire();
    for (const QString& arg : parser.values(pattern)) {
        int i = 0;
        QString kind;
        if (indexed(arg, i, kind) && i < controller->mires().size())
            qobject_cast<MireGenerator*>(controller->mires().at(i))->setPattern(kind.toInt());
    }
    // Names are set before the generators start below, so that --tile and --route can look them up
    // under the new name.
    for (const QString& arg : parser.values(mireName)) {
        int i = 0;
        QString name;
        if (indexed(arg, i, name) && i < controller->mires().size())
            qobject_cast<MireGenerator*>(controller->mires().at(i))->setName(name);
    }
    for (int i = 0; i < mireCount; ++i)
        controller->startMire(i);

    // Slots given a source here; the shot is held back later until their receivers are connected.
    QList<Slot*> waiting;
    for (const QString& arg : parser.values(tile)) {
        int i = 0;
        QString name;
        if (!indexed(arg, i, name) || !controller->slotAt(i))
            continue;
        QString source;
        // Sources are discovered while the event loop runs, so a generator started just above may
        // not be listed yet. The lambda stores each lookup in source and stops the wait at the
        // first one that is not empty.
        mainwindow::spinUntil([&] { return !(source = resolveSource(*controller, name)).isEmpty(); }, 5000);
        // The name is assigned as typed, which allows a picture of a tile whose source is absent.
        // Its slot still joins the waiting list, so the wait for pictures below can then last its
        // full 10 seconds.
        if (source.isEmpty()) {
            std::fprintf(stderr, "no source named %s\n", qPrintable(name));
            source = name;
        }
        controller->assign(i, source);
        waiting.append(controller->slotAt(i));
    }
    for (const QString& arg : parser.values(forward))
        controller->setForward(arg.toInt(), true);
    for (const QString& arg : parser.values(alias)) {
        int i = 0;
        QString name;
        if (indexed(arg, i, name) && controller->slotAt(i))
            controller->slotAt(i)->setAlias(name);
    }
    for (const QString& arg : parser.values(clock)) {
        int i = 0;
        QString value;
        if (!indexed(arg, i, value) || !controller->slotAt(i))
            continue;
        Slot* slot = controller->slotAt(i);
        slot->setShowClock(true);
        // Both parts are optional: "4:1.5" sets position and scale, "4" the position alone, ":2"
        // the scale alone, and an empty value just shows the clock with its present settings.
        const QStringList parts = value.split(QLatin1Char(':'));
        if (!parts.value(0).isEmpty())
            slot->setClockPos(parts[0].toInt());
        if (parts.size() > 1)
            slot->setClockScale(parts[1].toDouble());
    }
    if (parser.isSet(focus))
        controller->setFocused(parser.value(focus).toInt());

    RouterEngine* router = controller->router();
    // Set before the routes, since a route to an output that does not exist is skipped.
    if (parser.isSet(routerOutputs))
        router->setOutputCount(parser.value(routerOutputs).toInt());
    QList<NdiReceiver*> routed;
    for (const QString& arg : parser.values(route)) {
        int k = 0;
        QString name;
        // "1=Mire 2" asks for output index 0. A number with no output behind it is dropped here,
        // so the outputAt() calls below have an object to work on.
        if (!indexed(arg, k, name) || !router->outputAt(k - 1))
            continue;
        QString source;
        mainwindow::spinUntil([&] { return !(source = resolveSource(*controller, name)).isEmpty(); }, 5000);
        router->routeAndEnable(k - 1, source.isEmpty() ? name : source);
        // Looked up through the source the output now holds, so it fits both a resolved name and
        // one used as typed. A null receiver is left out, because the wait below dereferences the
        // whole list.
        if (NdiReceiver* receiver = router->receiverFor(router->outputAt(k - 1)->source()))
            routed.append(receiver);
    }
    // Saved after the routes are made, so that the scene holds them.
    for (const QString& name : parser.values(scene))
        router->saveScene(name);
    // One lookup with no wait, unlike --tile and --route: a source not listed yet is passed on as
    // typed.
    if (parser.isSet(viewInput)) {
        const QString source = resolveSource(*controller, parser.value(viewInput));
        router->viewInput(source.isEmpty() ? parser.value(viewInput) : source);
    }
    if (parser.isSet(viewOutput))
        router->viewOutput(parser.value(viewOutput).toInt() - 1);
    if (parser.isSet(hideViewer))
        router->setViewerShown(false);
    if (parser.isSet(detach))
        router->setViewerDetached(true);

    // A timeout here is reported and the run carries on; the same holds for the picture wait that
    // follows.
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "the window was not exposed\n");
    // All receivers must be connected in the same check, not just once each. With no tiles and no
    // routes both lists are empty and this succeeds at once.
    const bool pictures = mainwindow::spinUntil(
        [&] {
            for (Slot* slot : waiting) {
                if (!slot->receiver()->connected())
                    return false;
            }
            for (NdiReceiver* receiver : routed) {
                if (!receiver->connected())
                    return false;
            }
            return true;
        },
        10000);
    if (!pictures)
        std::fprintf(stderr, "some tiles got no picture\n");
    // Done after the wait above, so the frozen source has normally delivered pictures before it
    // goes silent.
    if (parser.isSet(freezePeer)) {
        // A negative number turns into a huge size_t, so the single comparison below rejects it
        // together with numbers past the end.
        const size_t i = size_t(parser.value(freezePeer).toInt());
        if (i < peers.size()) {
            // SIGSTOP leaves the process alive with its sockets open: the stream falls silent
            // without the connection being closed, unlike when a peer exits.
            peers[i]->signal(SIGSTOP);
            if (parser.isSet(thawPeer)) {
                // Spins the event loop instead of sleeping, so the window can react to the silence
                // before the peer goes on. Without --thaw-after the peer stays stopped for the
                // shot.
                mainwindow::spin(parser.value(thawPeer).toInt());
                peers[i]->signal(SIGCONT);
            }
        } else
            std::fprintf(stderr, "no peer %zu to stop\n", i);
    }
    // Runs a QML function of the tile itself. The tile has to be visible at this point, so a grid
    // that is too small or a --focus on another tile can end in the "not shown" message.
    const auto openOn = [&](const QCommandLineOption& option, const char* call) {
        if (!parser.isSet(option))
            return;
        QQuickItem* tileItem = findTile(window->contentItem(), controller->slotAt(parser.value(option).toInt()));
        if (!tileItem) {
            std::fprintf(stderr, "tile %s is not shown\n", qPrintable(parser.value(option)));
            return;
        }
        // The tile is the scope object, so the bare function name in the call resolves to its own
        // method.
        QQmlExpression(qmlContext(tileItem), tileItem, QString::fromLatin1(call)).evaluate();
    };
    openOn(menu, "openMenu()");
    openOn(rename, "openRename()");
    // Lives outside the block because it must keep receiving until its frame is read, after the
    // settle time.
    NdiReceiver wall;
    if (parser.isSet(mosaicShot)) {
        // Asked for before start(), so that latestFrame() can be polled below without a frame
        // handler.
        wall.retainLatest();
        controller->mosaic()->start();
        QString source;
        // The mosaic is looked up in the source list and received like any other source, so the
        // saved frame has gone through sending and receiving instead of being copied from the
        // output.
        mainwindow::spinUntil(
            [&] { return !(source = resolveSource(*controller, controller->mosaic()->name())).isEmpty(); }, 5000);
        wall.start(source, true);
    }
    if (parser.isSet(startMosaic))
        controller->mosaic()->start();
    if (parser.isSet(outputs)) {
        // Emits the button's clicked signal directly, so the popup opens without a pointer event
        // or a known position.
        if (QQuickItem* button = mainwindow::findItem(window->contentItem(), QStringLiteral("outputButton")))
            QMetaObject::invokeMethod(button, "clicked");
    }
    if (parser.isSet(menuOf)) {
        // The number fills both %1 places: 1 gives menuBar.menuAt(1).popup(menuBar.itemAt(1), 0,
        // menuBar.height), which opens the menu at the left edge of its title, just below the bar.
        // toInt() keeps other text out of the expression.
        QQmlExpression(qmlContext(window->contentItem()), window,
                       QStringLiteral("menuBar.menuAt(%1).popup(menuBar.itemAt(%1), 0, menuBar.height)")
                           .arg(parser.value(menuOf).toInt()))
            .evaluate();
    }

    // The dialog, hover and final grab below work on this window; the tile menus and popups above
    // belong to the main one.
    QQuickWindow* saved = window;
    if (parser.isSet(shown)) {
        // "settings" becomes "settingsWindow", compared without regard to case. allWindows() also
        // lists windows that are not shown yet, which is why one can be found before show().
        const QString name = parser.value(shown) + QStringLiteral("Window");
        saved = nullptr;
        for (QWindow* candidate : QGuiApplication::allWindows()) {
            if (candidate->objectName().compare(name, Qt::CaseInsensitive) == 0)
                saved = qobject_cast<QQuickWindow*>(candidate);
        }
        if (!saved) {
            std::fprintf(stderr, "no window named %s\n", qPrintable(name));
            return 1;
        }
        // Set before show(), so the first frame already has the right tab.
        if (parser.isSet(tab))
            saved->setProperty("currentTab", parser.value(tab).toInt());
        saved->show();
        saved->raise();
        if (!QTest::qWaitForWindowExposed(saved))
            std::fprintf(stderr, "the window was not exposed\n");
    }
    if (parser.isSet(dialog)) {
        // Searches the window's whole object tree. An object that exists but has no open() method
        // ends in the same message as one not found.
        QObject* found = saved->findChild<QObject*>(parser.value(dialog));
        if (!found || !QMetaObject::invokeMethod(found, "open"))
            std::fprintf(stderr, "no dialog named %s\n", qPrintable(parser.value(dialog)));
    }
    // qWait() keeps handling events, so popups opened above can finish their animations and new
    // frames can be drawn.
    QTest::qWait(parser.value(settle).toInt());
    if (parser.isSet(hover)) {
        QQuickItem* item = mainwindow::findItem(saved->contentItem(), parser.value(hover));
        if (item) {
            // The pointer goes to the middle of the item: at 100 by 40 that is (50, 20) in the
            // item, then mapped to the window. Done after the settle time, when the layout has
            // come to rest.
            QTest::mouseMove(saved, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            QTest::qWait(400); // tooltips that show at once still take a frame or two
        } else {
            std::fprintf(stderr, "no item named %s\n", qPrintable(parser.value(hover)));
        }
    }
    if (parser.isSet(mosaicShot)) {
        QImage picture;
        // Polls until a frame has arrived and been drawn; an invalid frame just means none has
        // come yet.
        mainwindow::spinUntil(
            [&] {
                const QVideoFrame frame = wall.latestFrame();
                if (!frame.isValid())
                    return false;
                // The image takes the frame's own size and both rectangles are the full picture,
                // so the mosaic is saved at its sent resolution, unscaled.
                picture = QImage(frame.size(), QImage::Format_RGB32);
                return mosaic::drawVideoFrame(picture, picture.rect(), picture.rect(), frame);
            },
            10000);
        // A null picture means no valid frame came in time. That is reported, and the window is
        // still saved below.
        if (picture.isNull() || !picture.save(parser.value(mosaicShot)))
            std::fprintf(stderr, "no mosaic frame saved\n");
        else
            std::printf("%s %dx%d\n", qPrintable(parser.value(mosaicShot)), picture.width(), picture.height());
    }

    // The image is in device pixels: at a pixel ratio of 2 a 1400x900 window gives 2800x1800, and
    // that is the size printed.
    const QImage shot = saved->grabWindow();
    if (!shot.save(parser.value(out))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(parser.value(out)));
        return 1;
    }
    std::printf("%s %dx%d\n", qPrintable(parser.value(out)), shot.width(), shot.height());
    if (parser.isSet(detach)) {
        QString path = parser.value(out);
        // Inserted ahead of the extension: "korvane.png" has 11 characters, so the text goes in at
        // 7 and gives "korvane-visualiseur.png".
        path.insert(path.endsWith(QLatin1String(".png")) ? path.size() - 4 : path.size(), QLatin1String("-visualiseur"));
        QQuickWindow* viewer = nullptr;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->objectName() == QLatin1String("viewerWindow"))
                viewer = qobject_cast<QQuickWindow*>(w);
        }
        // The main picture is already written at this point, so exit code 1 here does not mean
        // that it is missing.
        if (!viewer || !viewer->isVisible() || !viewer->grabWindow().save(path)) {
            std::fprintf(stderr, "cannot save the preview window\n");
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
