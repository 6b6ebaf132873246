// libFuzzer harness: any datagram through the whole path the control server
// gives it on the GUI thread: the queue and its passes, the decoder, the
// address mapping and the command set, acting on a router of 16 outputs on
// the in-process NDI runtime, whose inputs are two sources. A pass that
// holds the thread beyond kHeldMs is a failure of its own; libFuzzer's
// -timeout (scripts/test.sh) flags an input that holds it too long in all.
#include "Commands.h"
#include "Ndi.h"
#include "OscQueue.h"
#include "RouterEngine.h"
#include "SettingsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Many times the pass's own budget (20 ms), for the sanitizers' cost.
constexpr qint64 kHeldMs = 500;

RouterEngine* g_router = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ndi::useInProcessRuntime();
    // Settings in a folder of their own beside the harness, new at every
    // run, never the user's.
    const std::filesystem::path home = std::filesystem::absolute((*argv)[0]).parent_path() / "fuzz_oscrouter-home";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    new QGuiApplication(qtArgc, qtArgv);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("DUV Edevezezova fuzz"));
    g_router = new RouterEngine;
    g_router->setOutputCount(RouterEngine::kOutputs);
    g_router->setDiscovered({QStringLiteral("FUZZ (Cam 1)"), QStringLiteral("FUZZ (Cam 10)")});
    // libFuzzer ends by exit(): the router's receive threads and the settings
    // store's saving thread must stop before Qt's statics go. Registered after
    // the store's first QSettings, so it runs before their destructors.
    std::atexit([] {
        delete g_router;
        g_router = nullptr;
        SettingsStore::closeInstance();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OscQueue queue(qsizetype(1) << 20);
    queue.push(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const auto run = [](const OscMessage& message) {
        QString command;
        CommandParams params;
        if (oscToCommand(message.address, message.args, command, params)) {
            const QVariantMap result = remote::execute(*g_router, command, params);
            if (!result.contains(QStringLiteral("ok")))
                std::abort();
        }
    };
    for (bool more = true; more;) {
        QElapsedTimer pass;
        pass.start();
        more = queue.runPass(run, 256, 20);
        if (pass.elapsed() > kHeldMs) {
            std::fprintf(stderr, "a pass held the thread %lld ms\n", static_cast<long long>(pass.elapsed()));
            std::abort();
        }
        // What the event loop does between passes: released receivers go,
        // the settings are saved.
        QCoreApplication::processEvents();
    }
    return 0;
}
