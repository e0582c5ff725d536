// The text media handler: its selector table, registration and dispatch entry. The frame and the
// small media calls are in text_frame.cpp, the sample format in text_sample.cpp.
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"
#include "media/text/text_routines.h"

namespace {

using namespace textmedia;

// clang-format off
constexpr SelectorEntry kTextSelectors[] = {
    ROW(ComponentSetComponentProperty, SetComponentProperty),
    ROW(ComponentGetComponentProperty, GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, GetComponentPropertyInfo),
    ROW(ComponentTarget, Target),
    ROW(ComponentRegister, Register),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x1xx
    ROW(TextMediaSetTextProc, SetTextProc),
    ACCEPT(TextMediaAddTextSample),
    ACCEPT(TextMediaAddTESample),
    ROW(TextMediaAddHiliteSample, AddHiliteSample),
    ROW(TextMediaFindNextText, FindNextText),
    ROW(TextMediaHiliteTextSample, HiliteTextSample),
    ROW(TextMediaSetTextSampleData, SetTextSampleData),
    ROW(TextMediaGetMetrics, GetMetrics),
    ROW(TextMediaDrawRaw, DrawRaw),
    ROW(TextMediaSetTextProperty, SetTextProperty),
    ROW(TextMediaRawSetup, RawSetup),
    ROW(TextMediaRawIdle, RawIdle),
    ROW(TextMediaGetTextProperty, GetTextProperty),
    ROW(TextMediaFindNextTextBKString, FindNextTextBKString),
    // 0x5xx
    ROW(MediaInitialize, Initialize),
    ROW(MediaIdle, Idle),
    ROW(MediaGetMediaInfo, GetMediaInfo),
    ROW(MediaPutMediaInfo, PutMediaInfo),
    ROW(MediaSetActive, SetActive),
    ROW(MediaSetRate, SetRate),
    ROW(MediaGGetStatus, GGetStatus),
    ROW(MediaTrackEdited, TrackEdited),
    ROW(MediaSetGWorld, SetPortAndDevice),
    ROW(MediaSetDimensions, SetDimensions),
    ROW(MediaSetMatrix, SetMatrix),
    ROW(MediaGetTrackOpaque, GetTrackOpaque),
    ROW(MediaSetGraphicsMode, SetGraphicsMode),
    ROW(MediaGetNextBoundsChange, GetNextBoundsChange),
    ROW(MediaGetSrcRgn, GetSrcRgn),
    ROW(MediaSampleDescriptionChanged, SampleDescriptionChanged),
    ROW(MediaHasCharacteristic, HasCharacteristic),
    ROW(MediaGetOffscreenBufferSize, GetOffscreenBufferSize),
    ROW(MediaSetHints, SetHints),
    ROW(MediaGetName, GetName),
    ROW(MediaSetNonPrimarySourceData, SetNonPrimarySourceData),
    ROW(MediaTrackReferencesChanged, TrackReferencesChanged),
    ROW(MediaTrackPropertyAtomChanged, TrackPropertyAtomChanged),
    ROW(MediaSetTrackInputMapReference, SetTrackInputMapReference),
    ROW(MediaHitTestForTargetRefCon, HitTestForTargetRefCon),
    ROW(MediaHitTestTargetRefCon, HitTestTargetRefCon),
    ROW(MediaGetActionsForVYEvent, GetActionsForVYEvent),
    ROW(MediaDisposeTargetRefCon, DisposeTargetRefCon),
    ROW(MediaTargetRefConsEqual, TargetRefConsEqual),
    ROW(MediaSetActionsCallback, SetActionsCallback),
    ROW(MediaDoIdleActions, DoIdleActions),
    ROW(MediaGetPublicInfo, GetPublicInfo),
    ROW(MediaSetPublicInfo, SetPublicInfo),
    ROW(MediaRefConSetProperty, RefConSetProperty),
    ROW(MediaRefConGetProperty, RefConGetProperty),
    ROW(MediaNavigateTargetRefCon, NavigateTargetRefCon),
    ROW(MediaGGetIdleManager, GGetIdleManager),
    ROW(MediaGSetIdleManager, GSetIdleManager),
};
// clang-format on

// Six ranges of 256: the text media calls in the second, the derived-handler protocol in the sixth.
constexpr SelectorRange kTextRanges[] = {{0x00}, {0x0f}, {0x00}, {0x00}, {0x00}, {0x6e}};
// Joins the rows and ranges above into the one table the dispatcher uses. It has to be a constexpr
// object with static storage because it is passed as a template argument. A call is served by
// giving its selector a ROW with the function from textmedia; the two ACCEPT rows name no
// function, as their work is done in the dispatch entry below.
constexpr SelectorTable kTextTable{kTextSelectors, 13, kTextRanges};

// The strings carry no keys, so each is known only by its place in the array: putting one in front
// of another would change what the later place yields.
constexpr const char* kTextStrings[] = {"0", "Text"};
// The spec refers to the array above instead of holding the text, so that array must have static
// storage, as it does here at namespace scope.
constexpr ComponentStringListSpec kTextStringLists[] = {{kTextMediaStringListID, kTextStrings}};

}  // namespace

// constinit has the compiler refuse any initialiser that would need to run at start-up. The record
// is thus complete before dynamic initialisation begins, and code reading it that early cannot
// find it half filled. Its entry field is how calls reach Text_ComponentDispatch.
constinit const ComponentRegistration kTextMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kTextMediaSubType, kVistrelManufacturer, 0, 0},
    .entry = Text_ComponentDispatch,
    .name = "Text Media Handler",
    .info = "Plays text tracks: styled text samples and 3GPP timed text",
    .version = kTextMediaHandlerVersion,
    .stringLists = kTextStringLists,
    .sourceFolder = "media/text",
};

// The single way in for calls to this component. The storage test comes first because a call may
// arrive before an instance exists, and AddSampleCall works on an instance; an adding call without
// storage therefore falls through to the table like any other.
VYStatus Text_ComponentDispatch(ComponentParameters* params, void* storage) {
    // The two adding calls take more parameters than a table row describes: read from the block.
    if (storage && (params->what == kTextMediaAddTextSampleSelect || params->what == kTextMediaAddTESampleSelect))
        return AddSampleCall(static_cast<TextMediaInstance*>(storage), params);
    // Both the table and the instance's baseHandler member are template arguments, so they are
    // fixed at compile time, and the result goes back to the caller unchanged.
    return DispatchFromTable<kTextTable, &TextMediaInstance::baseHandler>(params, storage);
}
