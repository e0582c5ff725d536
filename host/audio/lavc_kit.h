// The system's codec library (libavcodec with its libavutil) as the host's decoders and encoders call
// it: loaded the first time one is set up, not when the process starts (loading it and the libraries it
// needs costs tens of milliseconds that a process which never decodes such a format should not pay).
// Its users include the library's headers for its types and call its functions through the table.
#pragma once

#include "host/core/system_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

// The functions the host calls, each under its own name in the table.
#define VY_LAVC_FUNCTIONS(X)                                                                              \
    X(avcodec_find_decoder)                                                                               \
    X(avcodec_alloc_context3) X(avcodec_open2) X(avcodec_free_context) X(avcodec_flush_buffers)           \
        X(avcodec_send_packet) X(avcodec_receive_frame) X(av_packet_alloc) X(av_packet_free)              \
            X(av_packet_unref) X(av_new_packet) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref)      \
                X(av_mallocz) X(av_log_set_level) X(av_channel_layout_default) X(av_sample_fmt_is_planar) \
                    X(av_get_packed_sample_fmt) X(avcodec_find_encoder) X(avcodec_send_frame)              \
                        X(avcodec_receive_packet) X(av_frame_get_buffer) X(av_channel_layout_copy)

struct VYLavcKit {
    VY_LAVC_FUNCTIONS(VY_LIBRARY_MEMBER)
};

// The library's functions, loaded (and its log silenced) on the first call from any thread; nullptr
// when it cannot be loaded, which is said once in the system log.
const VYLavcKit* VYLavc();
