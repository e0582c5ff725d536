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
VYStatus SMC_DComponentDispatch(ComponentParameters* params, void* storage);

// The routines (graphics_decompress_routines.cpp).
VYStatus SMC_DOpen(SMCGlobals*, ComponentInstance self);
VYStatus SMC_DClose(SMCGlobals* g, ComponentInstance self);
VYStatus SMC_DVersion(SMCGlobals*);
VYStatus SMC_DGetCodecInfo(SMCGlobals* g, CodecInfo* info);
VYStatus SMC_DGetCompressedImageSize(SMCGlobals*, ImageDescriptionHandle desc, Ptr data,
                                            int32_t bufferSize, ICMDataProcRecord* dataProc, int32_t* dataSize);
VYStatus SMC_DBusy(SMCGlobals* g, ImageSequence seq);
VYStatus SMC_DInitialize(SMCGlobals*, BaseCodecCapabilities* capabilities);
VYStatus SMC_DPreflight(SMCGlobals* g, CodecDecompressParams* params);
VYStatus SMC_DBeginBand(SMCGlobals* g, CodecDecompressParams* params, BaseCodecBandRecord* band,
                               uint32_t flags);
VYStatus SMC_DDrawBand(SMCGlobals* g, BaseCodecBandRecord* band);
VYStatus SMC_DEndBand(SMCGlobals*, BaseCodecBandRecord*, VYStatus, int16_t);
VYStatus SMC_DQueueStarting(SMCGlobals* g);
VYStatus SMC_DQueueStopping(SMCGlobals* g);
