// The image codec base ('imdc'/'base'): the decompressor every image codec of the bundle opens as its base
// and makes its target. It decodes nothing itself; it does the generic work of the decompression protocol
// for its target (the derived codec): it takes each frame in ImageCodecBandDecompress, queues frames that
// carry display times, schedules them on the movie's time base (or on the codec's own trigger), drops
// frames when playback runs behind, runs the codec's DecodeBand and DrawBand when a frame is due (on the
// host's video decode task when the destination is a pool of buffers and the callback runs as a deferred
// task), draws into buffers of the destination's pixel-buffer or OpenGL-buffer pool, and reports every
// frame's completion to the image compression manager.
//
// The target hears the band calls 0x200-0x20F (host/interfaces/tables/imagecodec.tbl); the base itself
// answers only Open, Close, CanDo, Version, Target, GetCodecInfo and GetCompressedImageSize (-8962),
// PreDecompress, BandDecompress, Busy, Flush, FlushFrame, TriggerExtraDecompress, FlushFrameAtTime and
// SetDataMonitor. A band selector a derived codec passes on to its base answers 0x80008002 (CanDo 0).
//
// One band call at a time. For a given base instance the calls the base makes into its target's band
// operations run one at a time, in the order the base issues them, whatever thread issues them:
// Preflight, Initialize, BeginBand, DrawBand, EndBand, QueueStarting, QueueStopping, DroppingFrame,
// ScheduleFrame, CancelTrigger, DisplayExtraFrame and DecodeBand (and the data monitor's calls, under
// the same rule). So a later frame's BeginBand (on the caller's thread) waits while an earlier frame's
// DrawBand or DecodeBand runs on the time base's thread or on the video decode task, and EndBand of a
// dropped or flushed frame waits for a running draw. A derived codec needs no lock of its own for the
// state its band operations share. The base never holds this rule across a wait: not while it waits for
// a draw-complete, for a hand-off to the video decode task, for the busy count or for a queue slot, so a
// codec that finishes its draws later from its own thread (through the band record's draw-complete
// procedure) may do so at any time. A draw-complete the codec calls from inside one of its own band calls
// is run when that call returns.
//
// What may overlap: the band calls of different base instances; the base's own bookkeeping (queueing,
// scheduling, completion reports, the caller's next ImageCodecBandDecompress up to its BeginBand) with a
// band call of the same instance; and the codec's own work after a DrawBand returned (a draw it finishes
// later through draw-complete) with its next band calls, which is the codec's to order.
//
// Threads. PreDecompress, BandDecompress, Flush and TriggerExtraDecompress run on the caller's thread
// under the instance's call lock; queued frames are decoded and drawn on the time base's callback threads
// (or the thread that fires the codec's trigger); the notice that the queue stopped, on the time base's
// thread. A flush that a completion report asks for (-8979), or that reaches the base from inside one of
// its own callbacks or draw-completes, is made once the thread has left the base.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"  // kImageCodecBaseSubType

inline constexpr UInt32 kImageCodecBaseVersion = 0x00040017;

extern const ComponentRegistration kImageCodecBaseRegistration;
VYStatus Base_CDComponentDispatch(ComponentParameters* params, void* storage);
