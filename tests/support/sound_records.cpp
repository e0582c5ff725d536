/*
 * Connects a ScriptedSource to a host sound source through four callbacks that get the script as
 * their refCon. The callbacks write counters and last-seen values straight into the script, so it
 * must stay in place for as long as the opened source is used.
 */
#include "tests/support/sound_records.h"

#include "bundle/bundle.h"
#include "host/sound/sound_source.h"

namespace {

VYStatus Next(void* refCon, ExtendedSoundComponentData* r) {
    auto* s = static_cast<ScriptedSource*>(refCon);
    ++s->fetches;
    // A failure counts as a fetch but uses up no record, so clearing `failWith` resumes at the
    // same one.
    if (s->failWith) return s->failWith;
    if (s->next < s->records.size()) {
        // The assignment below overwrites the whole record, so the flags that came in are saved
        // and merged back.
        const UInt32 keep = r->desc.flags;
        *r = s->records[s->next++];
        r->desc.flags |= keep;
    } else {
        // Past the last record only the count and size are cleared; the other fields keep what the
        // caller passed.
        r->desc.sampleCount = 0;
        r->bufferSize = 0;
    }
    return kErrNone;
}

VYStatus Info(void* refCon, bool set, SoundSource id, OSType selector, void* info) {
    auto* s = static_cast<ScriptedSource*>(refCon);
    ++s->infoCalls;
    s->lastInfoSet = set;
    s->lastInfoSelector = selector;
    s->lastInfoPointer = info;
    s->lastInfoSource = id;
    return s->infoAnswer;
}

void Restart(void* refCon) {
    ++static_cast<ScriptedSource*>(refCon)->restarts;
}

void Asked(void* refCon, const SoundComponentData* requested) {
    if (requested) static_cast<ScriptedSource*>(refCon)->lastOutputAsked = *requested;
}

}  // namespace

void BundleEnvironment::SetUp() {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
}

ComponentInstance ScriptedSource::Open() {
    VistrelInitialize();
    VYSoundSourceProcs procs;
    procs.getData = Next;
    procs.info = Info;
    procs.restart = Restart;
    procs.outputAsked = Asked;
    procs.refCon = this;
    ComponentInstance source = nullptr;
    VYNewSoundSource(procs, &source);
    return source;
}

ExtendedSoundComponentData SoundRecord(OSType format, SInt16 channels, SInt32 count, UInt8* buffer,
                                       SInt32 bytes, UInt32 rate, SInt16 sampleSize) {
    ExtendedSoundComponentData r{};
    r.desc.flags = kExtendedSoundData;
    r.desc.format = format;
    r.desc.numChannels = channels;
    r.desc.sampleSize = sampleSize;
    // Rates are 16.16 fixed point: 48000 is stored as 0xBB800000.
    r.desc.sampleRate = rate << 16;
    r.desc.sampleCount = count;
    r.desc.buffer = buffer;
    r.recordSize = sizeof r;
    r.extendedFlags = kExtendedSoundBufferSizeValid;
    r.bufferSize = bytes;
    return r;
}
