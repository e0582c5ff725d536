// The graphics decompressor ('imdc'/'smc '), on the image codec base: the base queues the frames and calls
// back Preflight, Initialize, BeginBand, DrawBand, EndBand and the queue calls; the component draws into
// 8-bit indexed (plain or remapped), 16-bit big-endian 5-5-5 and 32-bit ARGB destinations at the image's
// size or doubled, and keeps the three colour caches from band to band and frame to frame.
//
// Threads: the base runs the band calls of one instance one at a time, DrawBand possibly on the video
// decode task; DrawBand works on a copy of the decoding fields and writes back only the slot counters. A
// frame's procedure travels in its per-frame record, so a frame that draws after a later frame began
// (queued frames) draws as it was set up; one whose caches were remade since for another form draws nothing.
#pragma once

#include "codecs/image/graphics/graphics_globals.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

extern const ComponentRegistration kSMCDecompressorRegistration;
ComponentResult SMC_DComponentDispatch(ComponentParameters* params, void* storage);

// The routines (graphics_decompress_routines.cpp).
ComponentResult SMC_DOpen(SMCGlobals*, ComponentInstance self);
ComponentResult SMC_DClose(SMCGlobals* g, ComponentInstance self);
ComponentResult SMC_DVersion(SMCGlobals*);
ComponentResult SMC_DGetCodecInfo(SMCGlobals* g, CodecInfo* info);
ComponentResult SMC_DGetCompressedImageSize(SMCGlobals*, ImageDescriptionHandle desc, Ptr data,
                                            int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* dataSize);
ComponentResult SMC_DBusy(SMCGlobals* g, ImageSequence seq);
ComponentResult SMC_DInitialize(SMCGlobals*, BaseCodecCapabilities* capabilities);
ComponentResult SMC_DPreflight(SMCGlobals* g, CodecDecompressParams* params);
ComponentResult SMC_DBeginBand(SMCGlobals* g, CodecDecompressParams* params, BaseCodecBandRecord* band,
                               uint32_t flags);
ComponentResult SMC_DDrawBand(SMCGlobals* g, BaseCodecBandRecord* band);
ComponentResult SMC_DEndBand(SMCGlobals*, BaseCodecBandRecord*, OSErr, int16_t);
ComponentResult SMC_DQueueStarting(SMCGlobals* g);
ComponentResult SMC_DQueueStopping(SMCGlobals* g);
