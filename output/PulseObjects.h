// SPDX-License-Identifier: GPL-3.0-or-later
// libpulse's reference-counted objects, each held by a std::unique_ptr whose
// deleter lets go of it the one right way, so no path can leak one or let go
// of it twice. A stream or context is disconnected before its last reference
// goes, with its callbacks cleared first: nothing of ours is called for an
// object we no longer hold.
#pragma once

#include <pulse/pulseaudio.h>

#include <memory>

namespace lfgen {

struct TPaOperationUnref {
  void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
struct TPaProplistFree {
  void operator()(pa_proplist* list) const { pa_proplist_free(list); }
};
struct TPaStreamRelease {
  void operator()(pa_stream* stream) const {
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
};
struct TPaContextRelease {
  void operator()(pa_context* context) const {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};

using TPaOperation = std::unique_ptr<pa_operation, TPaOperationUnref>;
using TPaProplist = std::unique_ptr<pa_proplist, TPaProplistFree>;
using TPaStream = std::unique_ptr<pa_stream, TPaStreamRelease>;
using TPaContext = std::unique_ptr<pa_context, TPaContextRelease>;

}  // namespace lfgen
