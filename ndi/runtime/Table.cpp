// The stand-in's table of entry points, in the form the NDI SDK's runtime
// hands out, so the program loads either runtime the same way.
#include "NdiLib.h"

#include <Processing.NDI.DynamicLoad.h>

extern "C" __attribute__((visibility("default"))) const NDIlib_v5* NDIlib_v5_load(void)
{
    static const NDIlib_v5 table = [] {
        NDIlib_v5 t{};
        t.initialize = NDIlib_initialize;
        t.find_create_v2 = NDIlib_find_create_v2;
        t.find_destroy = NDIlib_find_destroy;
        t.find_wait_for_sources = NDIlib_find_wait_for_sources;
        t.find_get_current_sources = NDIlib_find_get_current_sources;
        t.recv_create_v3 = NDIlib_recv_create_v3;
        t.recv_destroy = NDIlib_recv_destroy;
        t.recv_capture_v3 = NDIlib_recv_capture_v3;
        t.recv_free_video_v2 = NDIlib_recv_free_video_v2;
        t.recv_free_audio_v3 = NDIlib_recv_free_audio_v3;
        t.recv_get_no_connections = NDIlib_recv_get_no_connections;
        t.recv_get_performance = NDIlib_recv_get_performance;
        t.recv_get_queue = NDIlib_recv_get_queue;
        t.send_create = NDIlib_send_create;
        t.send_destroy = NDIlib_send_destroy;
        t.send_send_video_v2 = NDIlib_send_send_video_v2;
        t.send_send_audio_v3 = NDIlib_send_send_audio_v3;
        return t;
    }();
    return &table;
}
