// What the PureVoice sound compressor and decompressor share around their coders: the info they answer
// alike (the component's name, the formats listed, the 'wave' atoms naming an options record), reading
// such atoms back, and the calls on the record both keep (the source they pull from, the record they
// hold of it, the packet size of their format). G is a component's record: `source`, `held`, `output`,
// `format` and `cachedPacketSize`.
#pragma once

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_components.h"
#include "audio/purevoice/pv_options.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_types.h"

// kSoundInfoComponentName: the component's 'STR#' list into *info (a Handle).
VYStatus PVComponentName(ComponentInstance self, void* info);
// kSoundInfoAvailableFormats: the formats both components list.
VYStatus PVNewFormatList(PVSoundInfoList* list);
// The three atoms of a 'wave' list that name options: 'frma' 'Qclp', the 'Qclp' atom with the record, and
// the terminator.
VYStatus PVNewWaveAtoms(const tagPureVoiceOptions& options, Handle* out);

// What a 'wave' atom list handed in holds: another format's ('frma' of another type: the source's to
// answer), none of our options (the list ends first), or our options record.
enum class PVWaveOptions { kForeign, kNone, kFound };
// kErrParam for a list that is not one (no 'frma' first, or an atom past the longest list).
VYStatus PVReadWaveOptions(const void* info, PVWaveOptions* kind, tagPureVoiceOptions* options);

template <class G>
ComponentInstance PVSourceOf(void* storage) {
    return storage ? static_cast<G*>(storage)->source : nullptr;
}

// Gives the held record back to the source as used up.
template <class G>
void PVReleaseHeld(G* g) {
    if (g->held) g->held->sampleCount = 0;
    g->held = nullptr;
}

// The stored packet size of the format, looked up once.
template <class G>
auto PVPacketSize(G* g) {
    if (g->cachedPacketSize == 0) {
        PVFormatInfo row{};
        if (PVLookupFormat(g->format, &row)) g->cachedPacketSize = row.bytesPerPacket;
    }
    return g->cachedPacketSize;
}

template <class G>
VYStatus PVPlaySourceBuffer(G* g, SoundSource sourceID, SoundParamBlockPtr pb, SInt32 actions) {
    PVReleaseHeld(g);
    g->output.sampleCount = 0;
    if (!g->source) return kErrNone;
    return SoundComponentPlaySourceBuffer(g->source, sourceID, pb, actions);
}

// An info selector neither component answers itself: the source's, when there is one.
template <class G>
VYStatus PVSourceGetInfo(G* g, SoundSource sourceID, OSType selector, void* info) {
    if (!g->source) return kErrSIUnsupportedInfo;
    return SoundComponentGetInfo(g->source, sourceID, selector, info);
}
template <class G>
VYStatus PVSourceSetInfo(G* g, SoundSource sourceID, OSType selector, void* info) {
    if (!g->source) return kErrSIUnsupportedInfo;
    return SoundComponentSetInfo(g->source, sourceID, selector, info);
}
