// An effect on the base effect component for the base's tests ('imdc'/'trec'): it answers the protocol
// calls (Setup, Begin, RenderFrame, Cancel, GetSpeed) and records each with what it was given, and passes
// everything else to the base effect instance. Begin answers RecordingEffectLog::beginStatus and, when a
// hook is set, runs it first (with the base instance: a test reports a source change there).
// ValidateParameters answers -50 with RecordingEffectLog::validationMessage when one is set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

namespace vistrel::test {

inline constexpr OSType kRecordingEffectSubType = FourCC("trec");

enum class EffectCall : uint8_t { kSetup, kBegin, kRenderFrame, kCancel };

struct RecordedSource {
    OSType effectType;
    void* source;
    int32_t lastTranslatedFrameTime;
    int depth;  // 0 first level, 1 a nested effect's own source
};

struct RecordedEffectCall {
    EffectCall call;
    EffectFrameRecord frame;  // Begin, RenderFrame and Cancel: the record as it was handed over
    const EffectFrameRecord* frameAddress;
    uint16_t majorSeed;        // Begin: the parameters' seed
    int32_t conditionFlags;    // Begin
    std::vector<RecordedSource> sources;  // Begin: the records, depth first
};

struct RecordingEffectLog {
    std::vector<RecordedEffectCall> calls;
    VYStatus beginStatus = 0;
    std::function<void(ComponentInstance base, CodecDecompressParams* p)> beginHook;
    std::string validationMessage;  // ValidateParameters: -50 with this message when it is not empty
    int Count(EffectCall c) const;
    void Clear();
};

// Registers the effect once; the log is shared by every instance.
Component RecordingEffectComponent();
RecordingEffectLog& RecordingEffects();

}  // namespace vistrel::test
