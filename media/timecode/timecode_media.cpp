// The time-code media handler: its selector table, registrations and dispatch entry. The
// routines are in timecode_handler.cpp; the conversions in timecode_records.cpp.
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "media/timecode/timecode_handler.h"

namespace {

using namespace timecode;

// clang-format off
constexpr SelectorEntry kTimeCodeSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x1xx
    ROW(TCGetCurrentTimeCode, GetCurrentTimeCode),
    ROW(TCGetTimeCodeAtTime, GetTimeCodeAtTime),
    ROW(TCTimeCodeToString, TimeCodeToString),
    ROW(TCTimeCodeToFrameNumber, TimeCodeToFrameNumber),
    ROW(TCFrameNumberToTimeCode, FrameNumberToTimeCode),
    ROW(TCGetSourceRef, GetSourceRef),
    ROW(TCSetSourceRef, SetSourceRef),
    ROW(TCSetTimeCodeFlags, SetTimeCodeFlags),
    ROW(TCGetTimeCodeFlags, GetTimeCodeFlags),
    ROW(TCSetDisplayOptions, SetDisplayOptions),
    ROW(TCGetDisplayOptions, GetDisplayOptions),
    ROW(TCGetCurrentFrameAndTimeCodeDef, GetCurrentFrameAndTimeCodeDef),
    ROW(TCGetFrameAndTimeCodeDefAtTime, GetFrameAndTimeCodeDefAtTime),
    ROW(TCTimeCodeTimeToString, TimeCodeTimeToString),
    ROW(TCTimeCodeCounterToString, TimeCodeCounterToString),
    ROW(TCTimeCodeTimeToFrameNumber, TimeCodeTimeToFrameNumber),
    ROW(TCTimeCodeCounterToFrameNumber, TimeCodeCounterToFrameNumber),
    ROW(TCFrameNumberToTimeCodeTime, FrameNumberToTimeCodeTime),
    ROW(TCFrameNumberToTimeCodeCounter, FrameNumberToTimeCodeCounter),
    // 0x5xx
    ROW(MediaInitialize, Initialize),
    ROW(MediaIdle, Idle),
    ROW(MediaGetMediaInfo, GetMediaInfo),
    ROW(MediaPutMediaInfo, PutMediaInfo),
    ROW(MediaSetActive, SetActive),
    ROW(MediaSetRate, SetRate),
    ROW(MediaSetDimensions, SetDimensions),
    ROW(MediaSetMatrix, SetMatrix),
    ROW(MediaGetName, GetName),
    ROW(MediaGGetIdleManager, GetIdleManager),
    ROW(MediaGSetIdleManager, SetIdleManager),
};
// clang-format on

// Six ranges of 256; the time-code calls in the second, the derived-handler protocol in the sixth.
constexpr SelectorRange kTimeCodeRanges[] = {{0x00}, {0x14}, {0x00}, {0x00}, {0x00}, {0x6e}};
// Stays constexpr because the dispatch entry passes it as a template argument, so the rows and
// ranges must be known at compile time. A call with no row here does not reach a routine of this
// handler; a new routine therefore needs a row as well as its declaration in the header.
constexpr SelectorTable kTimeCodeTable{kTimeCodeSelectors, 6, kTimeCodeRanges};

// These strings belong to both registrations, so a change to one shows under 'tmcd' and 'tc64'
// alike.
constexpr const char* kTimeCodeStrings[] = {"0", "Timecode"};
constexpr ComponentStringListSpec kTimeCodeStringLists[] = {{kTimeCodeStringListID, kTimeCodeStrings}};

}  // namespace

// constinit has the registration filled in at compile time, so code that runs during static
// initialisation can read it whatever the order of the translation units.
constinit const ComponentRegistration kTimeCodeMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kTimeCodeMediaSubType, kVistrelManufacturer, 0, 0},
    .entry = TimeCodeComponentDispatch,
    .name = "Timecode Media Handler",
    .info = "Reads and shows the time codes of time-code tracks",
    .version = kTimeCodeHandlerVersion,
    .stringLists = kTimeCodeStringLists,
    .sourceFolder = "media/timecode",
};

// Shares entry, version and string list with the 'tmcd' registration and differs in subtype, name
// and info text. Both subtypes thus run the same routines on the same instance layout, and a
// change to a row of the selector table affects the two of them.
constinit const ComponentRegistration kTimeCode64MediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kTimeCode64MediaSubType, kVistrelManufacturer, 0, 0},
    .entry = TimeCodeComponentDispatch,
    .name = "Timecode Media Handler (64-bit)",
    .info = "Reads and shows the time codes of time-code tracks with 64-bit frame numbers",
    .version = kTimeCodeHandlerVersion,
    .stringLists = kTimeCodeStringLists,
    .sourceFolder = "media/timecode",
};

// One entry serves both media subtypes; params carries the call and storage the instance it is
// made on.
VYStatus TimeCodeComponentDispatch(ComponentParameters* params, void* storage) {
    // The member pointer tells the dispatcher where an instance keeps its base handler, which
    // receives the calls this handler does not implement. Renaming or retyping that field has to
    // be matched here.
    return DispatchFromTable<kTimeCodeTable, &TimeCodeInstance::base>(params, storage);
}
