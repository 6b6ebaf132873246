// The NDIlib_* entry points of the program, served by the runtime chosen at
// the first call (see ndi::runtime in Ndi.h). Both runtimes are shared
// objects handing out the NDI SDK's NDIlib_v5 table; a missing runtime leaves
// the table null and every call a no-op that creates nothing.
#include "Ndi.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <net/if.h>
#include <unistd.h>

namespace {

// Read once, when api() makes its choice; setting it after that first call changes nothing.
std::atomic<bool> inProcessAsked{false};
// Written only inside the call_once of api() and constant afterwards, so readers that go through
// api() need no lock. It stays null for the rest of the process when loading failed.
const NDIlib_v5* table = nullptr;
ndi::Runtime loaded = ndi::Runtime::None;
// The line said when no runtime could be loaded, for the window to show too.
std::string problem;
// Finders, receivers and senders that exist now, counted together. Atomic, since creation and
// destruction may happen on different threads.
std::atomic<int> instances{0};

// Passes a freshly created instance through and counts it unless the runtime refused it. The
// destroy functions skip null in the same way, so the count stays balanced: one sender made and
// one refused leave it at 1.
template <typename T>
T counted(T instance)
{
    if (instance)
        ++instances;
    return instance;
}

std::string programDir()
{
    // readlink writes no terminating zero, so the string below is built from the returned length.
    // An error or an empty result gives an empty directory, which loadSdk leaves out of its
    // search.
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string dir(path, size_t(n));
    // Cuts the program's own name: "/opt/app/bin/prog" gives "/opt/app/bin".
    return dir.substr(0, dir.rfind('/'));
}

const NDIlib_v5* tableFrom(const std::string& file)
{
    // RTLD_NOW resolves every symbol here, so a library with a missing dependency fails at this
    // line and not in the middle of a later call. RTLD_LOCAL keeps its symbols out of the lookup
    // of libraries loaded afterwards.
    void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return nullptr;
    using Load = const NDIlib_v5* (*)();
    auto load = reinterpret_cast<Load>(dlsym(lib, "NDIlib_v5_load"));
    const NDIlib_v5* t = load ? load() : nullptr;
    // A library without the entry point, or whose entry point gives no table, is closed again and
    // counts as not found. One that gives a table stays open for the whole process, because the
    // table's functions live in it.
    if (!t)
        dlclose(lib);
    return t;
}

void say(const std::string& line)
{
    // Written only while api() is loading, under its call_once, which is why runtimeProblem() can
    // read it without a lock once api() has returned.
    problem = line;
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Tests run with KORVANE_NDI_LOOPBACK_ONLY set: there the real runtime is
// loaded only in a network namespace of the loopback interface alone, so
// that no test sends a packet on the machine's network.
bool onlyLoopback()
{
    // The list ends with an entry of index 0. When it can't be read the answer is false, so the
    // real runtime is refused rather than loaded on an unknown network.
    struct if_nameindex* list = if_nameindex();
    if (!list)
        return false;
    bool onlyLo = true;
    for (struct if_nameindex* i = list; i->if_index != 0; ++i)
        if (std::strcmp(i->if_name, "lo") != 0)
            onlyLo = false;
    if_freenameindex(list);
    return onlyLo;
}

void loadSdk()
{
    // Checked before any dlopen, so a refused runtime doesn't even run its library initialisers.
    // Only the presence of the variable counts: an empty value or "0" also turns the check on.
    if (std::getenv("KORVANE_NDI_LOOPBACK_ONLY") && !onlyLoopback()) {
        say("NDI : runtime NDI refusé hors d'un réseau privé de bouclage (KORVANE_NDI_LOOPBACK_ONLY) ; "
            "aucune source NDI.");
        return;
    }
    std::vector<std::string> places;
    // A folder named in the environment is the only place tried: if the library isn't there, the
    // search doesn't fall back to the others. An empty value counts as unset.
    if (const char* dir = std::getenv(NDILIB_REDIST_FOLDER); dir && *dir) {
        places.push_back(std::string(dir) + "/" NDILIB_LIBRARY_NAME);
    } else {
        if (const std::string dir = programDir(); !dir.empty())
            places.push_back(dir + "/" NDILIB_LIBRARY_NAME);
        places.push_back(KORVANE_NDI_SDK_LIB_DIR "/" NDILIB_LIBRARY_NAME);
        // A name without a slash makes dlopen search the system's library paths. It comes last, so
        // a copy beside the program or in the build's SDK folder wins.
        places.push_back(NDILIB_LIBRARY_NAME);
    }
    for (const std::string& place : places) {
        // The first place that gives a table ends the search. A failed one assigns null again, so
        // nothing is left over from it.
        if ((table = tableFrom(place))) {
            loaded = ndi::Runtime::Sdk;
            return;
        }
    }
    std::string where;
    for (const std::string& place : places)
        where += (where.empty() ? "" : ", ") + (place.find('/') == std::string::npos ? place + " (chemins du système)" : place);
    say("NDI : runtime NDI introuvable (cherché : " + where +
        ") ; lancez scripts/deps.sh ou indiquez son dossier dans " NDILIB_REDIST_FOLDER
        " ; le programme continue sans sources NDI.");
}

void loadInProcess()
{
    const std::string beside = programDir() + "/libkorvane_ndi_inprocess.so";
    // Same search as loadSdk with two places, the path set at build time first. The loopback check
    // isn't applied here.
    for (const std::string& place : {std::string(KORVANE_NDI_INPROCESS_MODULE), beside}) {
        if ((table = tableFrom(place))) {
            loaded = ndi::Runtime::InProcess;
            return;
        }
    }
    say("NDI : runtime NDI en processus introuvable (cherché : " KORVANE_NDI_INPROCESS_MODULE ", " + beside +
        ") ; aucune source NDI.");
}

const NDIlib_v5* api()
{
    static std::once_flag once;
    // The first caller loads while other threads wait here for the result. A failed load also
    // completes the call, so it is final: later calls return null at once without searching again.
    std::call_once(once, [] {
        const char* choice = std::getenv("KORVANE_NDI_RUNTIME");
        const bool inProcess = choice && std::strcmp(choice, "inprocess") == 0;
        // Unset, empty and "ndi" choose the SDK silently; any other value except "inprocess" is
        // reported and gets the SDK too. Nothing is reported after useInProcessRuntime(), since
        // the variable then has no say.
        if (choice && *choice && !inProcess && std::strcmp(choice, "ndi") != 0 && !inProcessAsked)
            std::fprintf(stderr, "NDI : KORVANE_NDI_RUNTIME=%s inconnu (valeurs : ndi, inprocess) ; runtime NDI du SDK.\n",
                         choice);
        if (inProcessAsked || inProcess)
            loadInProcess();
        else
            loadSdk();
    });
    return table;
}

} // namespace

namespace ndi {

void useInProcessRuntime()
{
    // Must run before the first NDIlib_* call, runtime() or runtimeProblem(), each of which
    // settles the choice through api().
    inProcessAsked = true;
}

Runtime runtime()
{
    // Forces the load first; otherwise None could mean "not tried yet" instead of "no runtime".
    api();
    return loaded;
}

int liveInstances()
{
    return instances;
}

std::string runtimeProblem()
{
    api();
    return problem;
}

} // namespace ndi

extern "C" {

bool NDIlib_initialize(void)
{
    const NDIlib_v5* t = api();
    return t && t->initialize();
}

NDIlib_find_instance_t NDIlib_find_create_v2(const NDIlib_find_create_t* p_create_settings)
{
    const NDIlib_v5* t = api();
    return t ? counted(t->find_create_v2(p_create_settings)) : nullptr;
}

void NDIlib_find_destroy(NDIlib_find_instance_t p_instance)
{
    // A non-null instance can only have come from a create that went through the table, so api()
    // needs no null check here. The other functions taking an instance rely on the same rule.
    if (p_instance) {
        --instances;
        api()->find_destroy(p_instance);
    }
}

bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t p_instance, uint32_t timeout_in_ms)
{
    return p_instance && api()->find_wait_for_sources(p_instance, timeout_in_ms);
}

const NDIlib_source_t* NDIlib_find_get_current_sources(NDIlib_find_instance_t p_instance, uint32_t* p_no_sources)
{
    if (p_instance)
        return api()->find_get_current_sources(p_instance, p_no_sources);
    // Without a finder the count is zeroed, so a caller that loops over it reads nothing from the
    // null list.
    if (p_no_sources)
        *p_no_sources = 0;
    return nullptr;
}

NDIlib_recv_instance_t NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t* p_create_settings)
{
    const NDIlib_v5* t = api();
    return t ? counted(t->recv_create_v3(p_create_settings)) : nullptr;
}

void NDIlib_recv_destroy(NDIlib_recv_instance_t p_instance)
{
    if (p_instance) {
        --instances;
        api()->recv_destroy(p_instance);
    }
}

NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t p_instance, NDIlib_video_frame_v2_t* p_video_data,
                                           NDIlib_audio_frame_v3_t* p_audio_data,
                                           NDIlib_metadata_frame_t* p_metadata, uint32_t timeout_in_ms)
{
    // An error, not "no frame": a capture loop can tell a receiver that doesn't exist from a wait
    // that timed out.
    if (!p_instance)
        return NDIlib_frame_type_error;
    return api()->recv_capture_v3(p_instance, p_video_data, p_audio_data, p_metadata, timeout_in_ms);
}

void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t p_instance, const NDIlib_video_frame_v2_t* p_video_data)
{
    if (p_instance)
        api()->recv_free_video_v2(p_instance, p_video_data);
}

void NDIlib_recv_free_audio_v3(NDIlib_recv_instance_t p_instance, const NDIlib_audio_frame_v3_t* p_audio_data)
{
    if (p_instance)
        api()->recv_free_audio_v3(p_instance, p_audio_data);
}

void NDIlib_recv_get_performance(NDIlib_recv_instance_t p_instance, NDIlib_recv_performance_t* p_total,
                                 NDIlib_recv_performance_t* p_dropped)
{
    // Cleared before the call, so the caller reads zeros and not stale memory when there is no
    // receiver or the table has no such entry. That entry is tested because a runtime may leave it
    // null.
    if (p_total)
        *p_total = NDIlib_recv_performance_t{};
    if (p_dropped)
        *p_dropped = NDIlib_recv_performance_t{};
    if (p_instance && api()->recv_get_performance)
        api()->recv_get_performance(p_instance, p_total, p_dropped);
}

void NDIlib_recv_get_queue(NDIlib_recv_instance_t p_instance, NDIlib_recv_queue_t* p_total)
{
    if (p_total)
        *p_total = NDIlib_recv_queue_t{};
    if (p_instance && api()->recv_get_queue)
        api()->recv_get_queue(p_instance, p_total);
}

int NDIlib_recv_get_no_connections(NDIlib_recv_instance_t p_instance)
{
    return p_instance ? api()->recv_get_no_connections(p_instance) : 0;
}

NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t* p_create_settings)
{
    const NDIlib_v5* t = api();
    return t ? counted(t->send_create(p_create_settings)) : nullptr;
}

void NDIlib_send_destroy(NDIlib_send_instance_t p_instance)
{
    if (p_instance) {
        --instances;
        api()->send_destroy(p_instance);
    }
}

void NDIlib_send_send_video_v2(NDIlib_send_instance_t p_instance, const NDIlib_video_frame_v2_t* p_video_data)
{
    if (p_instance)
        api()->send_send_video_v2(p_instance, p_video_data);
}

void NDIlib_send_send_audio_v3(NDIlib_send_instance_t p_instance, const NDIlib_audio_frame_v3_t* p_audio_data)
{
    if (p_instance)
        api()->send_send_audio_v3(p_instance, p_audio_data);
}

} // extern "C"
