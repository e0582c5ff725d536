// The system's codec library (libavcodec with libavutil) and its scaler (libswscale) as the Sorenson
// Video kit calls them: loaded the first time a kit object is made, not when the process starts. Only
// the kit's own files include this header.
#pragma once

#include "host/core/system_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#define VY_SVQ_LIBRARY_FUNCTIONS(X)                                                                        \
    X(avcodec_find_decoder)                                                                                \
    X(avcodec_find_encoder) X(avcodec_alloc_context3) X(avcodec_open2) X(avcodec_free_context)             \
        X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_send_frame) X(avcodec_receive_packet)    \
            X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_new_packet) X(av_frame_alloc)     \
                X(av_frame_free) X(av_frame_unref) X(av_frame_get_buffer) X(av_log_set_level) X(av_malloc) \
                    X(av_free) X(sws_getContext) X(sws_scale) X(sws_freeContext)                           \
                        X(sws_setColorspaceDetails) X(sws_getCoefficients)

struct VYSvqLibrary {
    VY_SVQ_LIBRARY_FUNCTIONS(VY_LIBRARY_MEMBER)
};

// The library's functions, loaded (its log silenced) on the first call from any thread; nullptr when it
// cannot be loaded, which is said once in the system log.
const VYSvqLibrary* VYSvqLib();
