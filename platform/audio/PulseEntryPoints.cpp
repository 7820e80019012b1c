// The sound-server client entry points that the program's one server client (the source list,
// the device watch, the record streams and the sources' levels) uses, resolved on first use. The
// client library pulls in some fifteen more (sound-file codecs among them): loading them with the
// program would cost start-up time before the window shows. They are opened by the first device scan, which runs beside the window.
// Without them every entry point reports failure, as when no server answers.
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include "platform/system/LazyLibrary.h"

namespace {

// Gives the forwarders below their library. It is passed to them as a function, not as a handle,
// so that the library need not be opened while the program's static objects are set up; the open
// happens when something first calls Pulse. It sits in the unnamed namespace because only this
// file's forwarders use it, while the forwarders themselves must be visible to the rest of the
// program.
void* Pulse() {
  // A function-local static is initialised once, even when two threads make their first call
  // together, and later calls just read it. Whatever the open returned is kept until the program
  // ends, so a library installed while the program runs is not picked up before a restart. The
  // name carries the major version 0 of the library's binary interface, which has to agree with
  // the declarations in the headers included above.
  static void* handle = platform::OpenLibrary("libpulse.so.0");
  // Nothing in this file closes the handle, so function addresses found through it stay valid for
  // as long as the program runs, including for callbacks on a loop thread.
  return handle;
}

}  // namespace

extern "C" {

// Each line names the library getter, the return type, the function, its parameters, the arguments
// passed on and the value returned without the library; that last one is left empty for void
// functions. The fallbacks fit what callers already test: a null loop makes Client::Shared return
// null, and PA_CONTEXT_FAILED is not a good state, so waits on it end. The two time functions
// return their own argument, so nested calls such as pa_timeval_add(pa_gettimeofday(&when), ...)
// never pass on a null pointer. Signatures must match the included headers, and C linkage gives
// these definitions the names that callers link to.
VEMORRA_FORWARD(Pulse, pa_mainloop*, pa_mainloop_new, (void), (), nullptr)
VEMORRA_FORWARD(Pulse, void, pa_mainloop_free, (pa_mainloop * m), (m), )
VEMORRA_FORWARD(Pulse, pa_mainloop_api*, pa_mainloop_get_api, (pa_mainloop * m), (m), nullptr)
VEMORRA_FORWARD(Pulse, int, pa_mainloop_run, (pa_mainloop * m, int* retval), (m, retval), -1)

VEMORRA_FORWARD(Pulse, pa_threaded_mainloop*, pa_threaded_mainloop_new, (void), (), nullptr)
VEMORRA_FORWARD(Pulse, void, pa_threaded_mainloop_free, (pa_threaded_mainloop * m), (m), )
VEMORRA_FORWARD(Pulse, pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop * m), (m),
                nullptr)
VEMORRA_FORWARD(Pulse, void, pa_threaded_mainloop_lock, (pa_threaded_mainloop * m), (m), )
VEMORRA_FORWARD(Pulse, void, pa_threaded_mainloop_unlock, (pa_threaded_mainloop * m), (m), )
VEMORRA_FORWARD(Pulse, int, pa_threaded_mainloop_start, (pa_threaded_mainloop * m), (m), -1)
VEMORRA_FORWARD(Pulse, void, pa_threaded_mainloop_stop, (pa_threaded_mainloop * m), (m), )

VEMORRA_FORWARD(Pulse, pa_context*, pa_context_new, (pa_mainloop_api * mainloop, const char* name),
                (mainloop, name), nullptr)
VEMORRA_FORWARD(Pulse, pa_context*, pa_context_ref, (pa_context * c), (c), c)
VEMORRA_FORWARD(Pulse, void, pa_context_unref, (pa_context * c), (c), )
VEMORRA_FORWARD(Pulse, int, pa_context_connect,
                (pa_context * c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api),
                (c, server, flags, api), -1)
VEMORRA_FORWARD(Pulse, void, pa_context_disconnect, (pa_context * c), (c), )
VEMORRA_FORWARD(Pulse, pa_context_state_t, pa_context_get_state, (const pa_context* c), (c),
                PA_CONTEXT_FAILED)
VEMORRA_FORWARD(Pulse, void, pa_context_set_state_callback,
                (pa_context * c, pa_context_notify_cb_t cb, void* userdata), (c, cb, userdata), )
VEMORRA_FORWARD(Pulse, void, pa_context_set_subscribe_callback,
                (pa_context * c, pa_context_subscribe_cb_t cb, void* userdata), (c, cb, userdata), )
VEMORRA_FORWARD(Pulse, pa_operation*, pa_context_subscribe,
                (pa_context * c, pa_subscription_mask_t m, pa_context_success_cb_t cb, void* userdata),
                (c, m, cb, userdata), nullptr)
VEMORRA_FORWARD(Pulse, pa_operation*, pa_context_get_server_info,
                (pa_context * c, pa_server_info_cb_t cb, void* userdata), (c, cb, userdata), nullptr)
VEMORRA_FORWARD(Pulse, pa_operation*, pa_context_get_source_info_list,
                (pa_context * c, pa_source_info_cb_t cb, void* userdata), (c, cb, userdata), nullptr)
VEMORRA_FORWARD(Pulse, pa_operation*, pa_context_get_source_info_by_name,
                (pa_context * c, const char* name, pa_source_info_cb_t cb, void* userdata),
                (c, name, cb, userdata), nullptr)
VEMORRA_FORWARD(Pulse, pa_operation*, pa_context_set_source_volume_by_name,
                (pa_context * c, const char* name, const pa_cvolume* volume, pa_context_success_cb_t cb,
                 void* userdata),
                (c, name, volume, cb, userdata), nullptr)
VEMORRA_FORWARD(Pulse, pa_operation*, pa_context_set_source_mute_by_name,
                (pa_context * c, const char* name, int mute, pa_context_success_cb_t cb, void* userdata),
                (c, name, mute, cb, userdata), nullptr)
VEMORRA_FORWARD(Pulse, pa_operation*, pa_context_set_source_port_by_name,
                (pa_context * c, const char* name, const char* port, pa_context_success_cb_t cb, void* userdata),
                (c, name, port, cb, userdata), nullptr)
VEMORRA_FORWARD(Pulse, void, pa_operation_unref, (pa_operation * o), (o), )
VEMORRA_FORWARD(Pulse, void, pa_operation_cancel, (pa_operation * o), (o), )

VEMORRA_FORWARD(Pulse, struct timeval*, pa_gettimeofday, (struct timeval * tv), (tv), tv)
VEMORRA_FORWARD(Pulse, struct timeval*, pa_timeval_add, (struct timeval * tv, pa_usec_t v), (tv, v), tv)

VEMORRA_FORWARD(Pulse, void, pa_threaded_mainloop_signal, (pa_threaded_mainloop * m, int wait_for_accept),
                (m, wait_for_accept), )
VEMORRA_FORWARD(Pulse, void, pa_threaded_mainloop_wait, (pa_threaded_mainloop * m), (m), )
VEMORRA_FORWARD(Pulse, int, pa_context_errno, (const pa_context* c), (c), PA_ERR_NOTSUPPORTED)
VEMORRA_FORWARD(Pulse, const char*, pa_strerror, (int error), (error), "the sound-server client is not available")
VEMORRA_FORWARD(Pulse, int, pa_sample_spec_valid, (const pa_sample_spec* ss), (ss), 0)
VEMORRA_FORWARD(Pulse, size_t, pa_usec_to_bytes, (pa_usec_t t, const pa_sample_spec* ss), (t, ss), 0)

VEMORRA_FORWARD(Pulse, pa_stream*, pa_stream_new,
                (pa_context * c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map),
                (c, name, ss, map), nullptr)
VEMORRA_FORWARD(Pulse, void, pa_stream_unref, (pa_stream * s), (s), )
VEMORRA_FORWARD(Pulse, int, pa_stream_connect_record,
                (pa_stream * s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags),
                (s, dev, attr, flags), -1)
VEMORRA_FORWARD(Pulse, int, pa_stream_disconnect, (pa_stream * s), (s), -1)
VEMORRA_FORWARD(Pulse, pa_stream_state_t, pa_stream_get_state, (const pa_stream* s), (s), PA_STREAM_FAILED)
VEMORRA_FORWARD(Pulse, const pa_sample_spec*, pa_stream_get_sample_spec, (pa_stream * s), (s), nullptr)
VEMORRA_FORWARD(Pulse, int, pa_stream_is_suspended, (const pa_stream* s), (s), -1)
VEMORRA_FORWARD(Pulse, int, pa_stream_peek, (pa_stream * s, const void** data, size_t* nbytes),
                (s, data, nbytes), -1)
VEMORRA_FORWARD(Pulse, int, pa_stream_drop, (pa_stream * s), (s), -1)
VEMORRA_FORWARD(Pulse, size_t, pa_stream_readable_size, (const pa_stream* s), (s), size_t(-1))
VEMORRA_FORWARD(Pulse, const pa_timing_info*, pa_stream_get_timing_info, (pa_stream * s), (s), nullptr)
VEMORRA_FORWARD(Pulse, int, pa_stream_get_latency, (pa_stream * s, pa_usec_t* r_usec, int* negative),
                (s, r_usec, negative), -1)
VEMORRA_FORWARD(Pulse, pa_operation*, pa_stream_cork,
                (pa_stream * s, int b, pa_stream_success_cb_t cb, void* userdata), (s, b, cb, userdata), nullptr)
VEMORRA_FORWARD(Pulse, pa_operation*, pa_stream_set_buffer_attr,
                (pa_stream * s, const pa_buffer_attr* attr, pa_stream_success_cb_t cb, void* userdata),
                (s, attr, cb, userdata), nullptr)
VEMORRA_FORWARD(Pulse, pa_operation*, pa_stream_flush,
                (pa_stream * s, pa_stream_success_cb_t cb, void* userdata), (s, cb, userdata), nullptr)
VEMORRA_FORWARD(Pulse, pa_operation*, pa_stream_update_timing_info,
                (pa_stream * s, pa_stream_success_cb_t cb, void* userdata), (s, cb, userdata), nullptr)
VEMORRA_FORWARD(Pulse, void, pa_stream_set_state_callback,
                (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata), )
VEMORRA_FORWARD(Pulse, void, pa_stream_set_read_callback,
                (pa_stream * s, pa_stream_request_cb_t cb, void* userdata), (s, cb, userdata), )
VEMORRA_FORWARD(Pulse, void, pa_stream_set_suspended_callback,
                (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata), )
VEMORRA_FORWARD(Pulse, void, pa_stream_set_overflow_callback,
                (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata), )
VEMORRA_FORWARD(Pulse, void, pa_stream_set_latency_update_callback,
                (pa_stream * s, pa_stream_notify_cb_t cb, void* userdata), (s, cb, userdata), )

}  // extern "C"
