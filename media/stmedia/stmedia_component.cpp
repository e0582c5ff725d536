// The sample-table base media handler ('mhlr'/'mhlr'): its selector table, registration and
// dispatch entry. The routines are in the other files of this folder, behind
// stmedia_routines.h.
#include <algorithm>
#include <array>
#include <cstdint>

#include "host/components/dispatch.h"
#include "media/stmedia/stmedia_routines.h"

namespace {

using namespace stmedia;

// ---- The selector table ----

constexpr SelectorEntry kSTMediaSelectors[] = {
    ROW(ComponentRemoveComponentPropertyListener, STMediaRemoveComponentPropertyListener),
    ROW(ComponentAddComponentPropertyListener, STMediaAddComponentPropertyListener),
    ROW(ComponentSetComponentProperty, STMediaSetComponentProperty),
    ROW(ComponentGetComponentProperty, STMediaGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, STMediaGetComponentPropertyInfo),
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x0xx
    ROW(MediaHandlerInit, HandlerInit),
    ROW(MediaMoviesTask, stmedia::MoviesTask),
    ACCEPT(MediaShowSample),
    ACCEPT(MediaPreRoll),
    ACCEPT(MediaUpdateMovie),
    ROW(MediaEnable, Enable),
    ACCEPT(MediaSuspendResume),
    ACCEPT(MediaTimeChanged),
    ACCEPT(MediaRateChanged),
    ACCEPT(MediaSetVolume),
    ROW(MediaLoadIntoRam, stmedia::LoadIntoRam),
    ROW(MediaLoadIntoRamComplete, stmedia::LoadIntoRamComplete),
    ACCEPT(MediaPerformance),
    ACCEPT(MediaDimensionChanged),
    ACCEPT(MediaClipChanged),
    ACCEPT(MediaMatrixChanged),
    ROW(MediaSetPreferredChunkSize, SetPreferredChunkSize),
    ACCEPT(MediaGWorldChanged),
    FORWARD(MediaGetDataRefBlob, &STMediaGlobals::refs, STMediaGetDataRefBlob),
    FORWARD(MediaSetDataRefBlob, &STMediaGlobals::refs, STMediaSetDataRefBlob),
    FORWARD(MediaSetDataRefBlobAttributes, &STMediaGlobals::refs, STMediaSetDataRefBlobAttributes),
    FORWARD(MediaGetDataRefBlobCount, &STMediaGlobals::refs, STMediaGetDataRefBlobCount),
    ROW(MediaBeginEdits, BeginEdits),
    ROW(MediaEndEdits, EndEdits),
    ROW(MediaGetSampleDescriptionCount, GetSampleDescriptionCount),
    ROW(MediaGetSampleDescription, GetSampleDescription),
    ROW(MediaGetSampleCount, GetSampleCount),
    ROW(MediaSampleNumToMediaTime, SampleNumToMediaTime),
    ROW(MediaMediaTimeToSampleNum, MediaTimeToSampleNum),
    ROW(MediaAddSample, stmedia::AddSample),
    ROW(MediaAddSampleReference, stmedia::AddSampleReference),
    ROW(MediaGetSample, stmedia::GetSample),
    ROW(MediaGetSampleReference, stmedia::GetSampleReference),
    ROW(MediaGetDataSize, stmedia::GetDataSize),
    ROW(MediaNextInterestingTime, NextInterestingTime),
    ROW(MediaFindFirstKeySampleTime, FindFirstKeySampleTime),
    ROW(MediaGetMediaInfoAtom, GetMediaInfoAtom),
    ROW(MediaPutMediaInfoAtom, PutMediaInfoAtom),
    FORWARD(MediaCompareDataRefBlob, &STMediaGlobals::refs, STMediaCompareDataRefBlob),
    FORWARD(MediaGetDataHandler, &STMediaGlobals::refs, STMediaGetDataHandler),
    FORWARD(MediaChangeDataHandler, &STMediaGlobals::refs, STMediaChangeDataHandler),
    ROW(MediaMediaTimeScaleChanged, MediaTimeScaleChanged),
    ROW(MediaTrackEditedAtTime, TrackEditedAtTime),
    ROW(MediaGetMovieComplete, GetMovieComplete),
    ROW(MediaGetPreRollTime, GetPreRollTime),
    ACCEPT(MediaGetStatus),
    ACCEPT(MediaMovieTimeScaleChanged),
    ROW(MediaCompareForCopy, CompareForCopy),
    ACCEPT(MediaCopySettingsFromComponent),
    FORWARD(MediaGetDataHandlerDescription, &STMediaGlobals::refs, STMediaGetDataHandlerDescription),
    ROW(MediaIsTrackOpaque, IsTrackOpaque),
    ACCEPT(MediaGetPlayBackAbility),
    ACCEPT(MediaSetActiveSegment),
    FORWARD(MediaIsDataRefOK, &STMediaGlobals::refs, STMediaIsDataRefOK),
    ACCEPT(MediaSetScrubMode),
    ACCEPT(MediaSetCacheMode),
    ACCEPT(MediaSetScheduleMode),
    ACCEPT(MediaSetDataCacheMode),
    ACCEPT(MediaSetDataScheduleMode),
    ROW(MediaSetShadowSync, SetShadowSync),
    ROW(MediaGetShadowSync, GetShadowSync),
    FORWARD(MediaMovieDataRefChanged, &STMediaGlobals::refs, STMediaMovieDataRefChanged),
    ACCEPT(MediaSetMatteReference),
    ACCEPT(MediaPreRollComplete),
    ACCEPT(MediaGetNextSpatialChange),
    ACCEPT(MediaGetSrcSpatialRgn),
    ROW(MediaSetPlayHints, SetPlayHints),
    ACCEPT(MediaGetPlayHints),
    ROW(MediaGetMediaInfoAtomList, GetMediaInfoAtomList),
    ROW(MediaGetPreferredChunkSize, GetPreferredChunkSize),
    ROW(MediaSetSampleDescription, SetSampleDescription),
    ROW(MediaAddSampleReferencesS, stmedia::AddSampleReferencesS),
    ROW(MediaGetSampleReferencesS, stmedia::GetSampleReferencesS),
    ROW(MediaAddSampleReferences, stmedia::AddSampleReferences),
    ROW(MediaGetScheduleAheadTime, GetScheduleAheadTime),
    ROW(MediaGetPropertyAtom, STMediaGetPropertyAtom),
    ROW(MediaSetPropertyAtom, STMediaSetPropertyAtom),
    ROW(MediaSetSampleID, SetSampleID),
    ROW(MediaGetSampleID, GetSampleID),
    ROW(MediaSampleIDToSampleNumber, SampleIDToSampleNumber),
    ROW(MediaMakeMediaTimeTablePriv, MakeMediaTimeTablePriv),
    ROW(MediaGetDataSize64, stmedia::GetDataSize64),
    ROW(MediaGetSampleReferencesS64, stmedia::GetSampleReferencesS64),
    ROW(MediaGetLoadState, GetLoadState),
    ROW(MediaGetLatency, GetLatency),
    ROW(MediaGetPrivateInfo, GetPrivateInfo),
    ROW(MediaSetPrivateInfo, SetPrivateInfo),
    ROW(MediaCloneMedia, CloneMedia),
    ROW(MediaSampleNumToDecodeTime, SampleNumToDecodeTime),
    ROW(MediaMediaDecodeTimeToSampleNum, DecodeTimeToSampleNum),
    ROW(MediaSampleNumToDisplayTime, SampleNumToDisplayTime),
    ROW(MediaMediaDisplayTimeToSampleNum, DisplayTimeToSampleNum),
    ROW(MediaNextInterestingTime64, NextInterestingTime64),
    ROW(MediaCopyMutableSampleTable, stmedia::CopyMutableSampleTable),
    ROW(MediaAddSampleTable, stmedia::AddSampleTable),
    ROW(MediaGrout, stmedia::Grout),
    ROW(MediaAddSampleB, stmedia::AddSampleB),
    ROW(MediaGetDecodeDataSize64, stmedia::GetDecodeDataSize64),
    ROW(MediaGetDisplayDataSize64, stmedia::GetDisplayDataSize64),
    ROW(MediaGetSampleB, stmedia::GetSampleB),
    ROW(MediaGetSampleBAsHandle, stmedia::GetSampleBAsHandle),
    ROW(MediaNewMediaStateCache, NewMediaStateCache),
    ROW(MediaDisposeMediaStateCache, DisposeMediaStateCache),
    ROW(MediaRefreshMediaStateCache, RefreshMediaStateCache),
    ROW(MediaMediaStateCacheMediaTimeToSampleNum, MediaStateCacheMediaTimeToSampleNum),
    ROW(MediaMakeMediaTimeTable64Priv, MakeMediaTimeTable64Priv),
    // 0x2xx
    ROW(MediaSetSampleTable, SetSampleTable),
    ROW(MediaSetChunkCache, SetChunkCache),
    FORWARD(MediaSetDataHandler, &STMediaGlobals::refs, STMediaSetDataHandler),
    ROW(MediaSetDataRefContainer, SetDataRefContainer),
    FORWARD(MediaAddDataRefBlob, &STMediaGlobals::refs, STMediaAddDataRefBlob),
    FORWARD(MediaCloneDataRefContainer, &STMediaGlobals::refs, STMediaCloneDataRefContainer),
    // 0x3xx
    ROW(MediaSTNewSampleTable, stmedia::STNewSampleTable),
    ROW(MediaSTDisposeSampleTable, stmedia::STDisposeSampleTable),
    ROW(MediaSTGetNumChunks, STGetNumChunks),
    ROW(MediaSTMediaTimeToSampleNum, STMediaTimeToSampleNum),
    ROW(MediaSTSampleNumToMediaTime, STSampleNumToMediaTime),
    ROW(MediaSTSampleNumToChunkInfo, STSampleNumToChunkInfo),
    ROW(MediaSTChunkNumToChunkInfo, STChunkNumToChunkInfo),
    ROW(MediaSTSampleNumToSyncSamples, STSampleNumToSyncSamples),
    ROW(MediaSTNumSyncSamples, STNumSyncSamples),
    ROW(MediaSTSampleNumToNextDescription, STSampleNumToNextDescription),
    ROW(MediaSTGetSampleDescriptionCnt, STGetSampleDescriptionCnt),
    ROW(MediaSTGetSampleData, stmedia::STGetSampleData),
    ROW(MediaSTGetSampleDescription, STGetSampleDescription),
    ROW(MediaSTGetSampleCount, STGetSampleCount),
    ROW(MediaSTGetSizeOfSamples, STGetSizeOfSamples),
    ROW(MediaSTGetChunkOffsetSize, STGetChunkOffsetSize),
    ROW(MediaSTMaxSamplesBetweenKeyFrames, STMaxSamplesBetweenKeyFrames),
    ROW(MediaSTGetSampleReference, stmedia::STGetSampleReference),
    ROW(MediaSTAddSampleReference, STAddSampleReference),
    ROW(MediaSTAddSampleDescription, STAddSampleDescription),
    ROW(MediaSTFindFirstKeySampleTime, STFindFirstKeySampleTime),
    ROW(MediaSTSampleTableGetSampleNum, STSampleTableGetSampleNum),
    ROW(MediaSTSampleTableGetSampleInfo, STSampleTableGetSampleInfo),
    ROW(MediaSTPutSampleTableAtom, stmedia::STPutSampleTableAtom),
    ROW(MediaSTGetSampleTableAtom, stmedia::STGetSampleTableAtom),
    ACCEPT(MediaSTSampleTableGetChunkNum),
    ACCEPT(MediaSTPrivateSampleTableGetSample),
    ROW(MediaSTGetMinMaxOffsets, STGetMinMaxOffsets),
    ROW(MediaSTSampleNumToShadowSyncs, STSampleNumToShadowSyncs),
    ROW(MediaSTSetSampleDescription, STSetSampleDescription),
    ROW(MediaSTGetSampleQuanta, STGetSampleQuanta),
    ROW(MediaSTAddSampleReferencesS64, STAddSampleReferencesS64),
    ROW(MediaSTGetSampleReferencesS64, stmedia::STGetSampleReferencesS64),
    FORWARD(MediaSTGetChunkDataHandler, &STMediaGlobals::refs, STMediaSTGetChunkDataHandler),
    ROW(MediaSTAddSampleReferences64, STAddSampleReferences64),
    ROW(MediaSTAdjustSizeOfSamples, STAdjustSizeOfSamples),
    ACCEPT(MediaSTSampleDescriptionB2N),
    ACCEPT(MediaSTSampleDescriptionN2B),
    ROW(MediaSTGetSizeOfSamples64, STGetSizeOfSamples64),
    ROW(MediaSTGetChunkOffset64Size, STGetChunkOffset64Size),
    ROW(MediaSTGetCachedMinMaxOffsets, STGetCachedMinMaxOffsets),
    ROW(MediaSTSampleTableSync, SampleTableSync),
    ROW(MediaSTGetVYListRootElement, GetVYListRootElement),
    ROW(MediaSTDecodeTimeToSampleNum, STDecodeTimeToSampleNum),
    ROW(MediaSTSampleNumToDecodeTime, STSampleNumToDecodeTime),
    ROW(MediaSTDisplayTimeToSampleNum, STDisplayTimeToSampleNum),
    ROW(MediaSTSampleNumToDisplayTime, STSampleNumToDisplayTime),
    ROW(MediaSTSampleNumToNextDisplayTime, STSampleNumToNextDisplayTime),
    ROW(MediaSTCopyMutableSampleTable, stmedia::STCopyMutableSampleTable),
    ROW(MediaSTAddSampleTable, STAddSampleTable),
    ROW(MediaSTPreflightAddSampleTable, STPreflightAddSampleTable),
    ROW(MediaSTGrout, STGrout),
    ROW(MediaSTFindFirstKeySampleDecodeTime, STFindFirstKeySampleDecodeTime),
    ROW(MediaSTGetTimeBoundaries, STGetTimeBoundaries),
    ROW(MediaSTGetTimeBoundariesExtendedInfo, STGetTimeBoundariesExtendedInfo),
    ROW(MediaSTSampleNumToPartialSyncSamples, STSampleNumToPartialSyncSamples),
    ROW(MediaSTNumPartialSyncSamples, STNumPartialSyncSamples),
    ROW(MediaSTCopyCachedSampleDataToBuffer, stmedia::STCopyCachedSampleDataToBuffer),
    ROW(MediaSTGetSampleFlags, STGetSampleFlags),
    ROW(MediaSTFindFirstKeySampleDisplayTime, STFindFirstKeySampleDisplayTime),
    ROW(MediaSTDisplayTimeRangeToSampleNumRange, STDisplayTimeRangeToSampleNumRange),
    ROW(MediaSTSampleNumRangeToDisplayTimeRange, STSampleNumRangeToDisplayTimeRange),
    ROW(MediaSTFindPreviousCopyBoundarySampleDecodeTime, STFindPreviousCopyBoundarySampleDecodeTime),
    ROW(MediaSTDisplayTimeRangeToCopyBoundaryDecodeTimeRange,
        STDisplayTimeRangeToCopyBoundaryDecodeTimeRange),
    ROW(MediaSTFindPreviousCopyBoundarySampleDisplayTime, STFindPreviousCopyBoundarySampleDisplayTime),
    ROW(MediaSTSeal, STSeal),
    ROW(MediaSTCopyMetaData, STCopyMetaData),
    ROW(MediaSTSetMetaDataAssociation, stmedia::STSetMetaDataAssociationRow),
    ROW(MediaSTGetMetaDataAssociation, stmedia::STGetMetaDataAssociationRow),
    ROW(MediaSTGetMetaDataKeyAtIndex, stmedia::STGetMetaDataKeyAtIndexRow),
    ROW(MediaSTDisplayTimeRangeToContainedDisplayTimeRange, STDisplayTimeRangeToContainedDisplayTimeRange),
    ROW(MediaSTSampleDescriptionValidate, STSampleDescriptionValidate),
    // 0x4xx
    ROW(MediaCCNewChunkCache, CCNewChunkCache),
    ROW(MediaCCDisposeChunkCache, CCDisposeChunkCache),
    ACCEPT(MediaCCUseChunkCache),
    ROW(MediaCCIncreaseChunkCache, CCIncreaseChunkCache),
    ROW(MediaCCGetChunkCacheHandle, CCGetChunkCacheHandle),
    ROW(MediaCCGetMasterChunkCacheHandle, CCGetMasterChunkCacheHandle),
    ROW(MediaCCSetChunkHeaderSize, CCSetChunkHeaderSize),
    ACCEPT(MediaCCUseDataComponent),
    ROW(MediaCCLockNLoadChunks, CCLockNLoadChunks),
    ROW(MediaCCBlowChunks, CCBlowChunks),
    ROW(MediaCCGetChunkDataH, CCGetChunkDataH),
    ROW(MediaCCPrefetchChunkDataH, CCPrefetchChunkDataH),
    ROW(MediaCCEmptyChunkH, CCEmptyChunkH),
    ROW(MediaCCPurgeChunkH, CCPurgeChunkH),
    ROW(MediaCCBlowPurgeableChunks, CCBlowPurgeableChunks),
    ROW(MediaCCUnlockChunkH, CCUnlockChunkH),
    ROW(MediaCCReleaseAndForgetChunkH, CCReleaseAndForgetChunkH),
    ROW(MediaCCOKtoUsePools, CCOKtoUsePools),
    ROW(MediaCCReleaseChunkH, CCReleaseChunkH),
    ROW(MediaCCEmptyChunkCachePool, CCEmptyChunkCachePool),
    ROW(MediaSetChunkManagementFlags, SetChunkManagementFlags),
    ROW(MediaGetChunkManagementFlags, GetChunkManagementFlags),
    ROW(MediaSetPurgeableChunkMemoryAllowance, SetPurgeableChunkMemoryAllowance),
    ROW(MediaGetPurgeableChunkMemoryAllowance, GetPurgeableChunkMemoryAllowance),
    ROW(MediaEmptyAllPurgeableChunks, EmptyAllPurgeableChunks),
};

// The last two entries carry kSelectorRefuse, while the first five leave that member at its
// default. Nothing in this file reads the array directly: it reaches the lookup only as part of
// kSTMediaTable.
constexpr SelectorRange kSTMediaRanges[] = {
    {122}, {0}, {7}, {76}, {26}, {69, kSelectorRefuse}, {19, kSelectorRefuse},
};

// Must stay a constant expression, because Dispatch hands it to DispatchFromTable as a template
// argument. The rows and ranges are therefore fixed at compile time, and what varies per media
// (lock, shared table) has to be decided before the lookup.
constexpr SelectorTable kSTMediaTable{kSTMediaSelectors, 15, kSTMediaRanges};

// The queries and edits of the sample table that a media sharing another's table passes on to
// the owner as the same call.
constexpr SInt16 kOwnerSelectors[] = {
    0x54,  0x55,  0x56,  0x304, 0x305, 0x306, 0x307, 0x308, 0x309, 0x30a, 0x30b, 0x30c,
    0x30e, 0x30f, 0x310, 0x311, 0x312, 0x316, 0x318, 0x31d, 0x31e, 0x31f, 0x320, 0x325,
    0x328, 0x329, 0x32a, 0x32e, 0x32f, 0x330, 0x331, 0x332, 0x337, 0x338, 0x339, 0x33a,
    0x33b, 0x33d, 0x33e, 0x33f, 0x340, 0x341, 0x342, 0x343, 0x345, 0x34a,
};

// Picks out the calls that a locked media refuses in Dispatch. Both selectors also stand in
// kOwnerSelectors, so a media that is locked and shares another's table could either refuse them
// or pass them on; Dispatch asks this question first, and refusal wins. A selector added here is
// refused only while g->locked is set and otherwise takes its usual route.
constexpr bool IsEdit(SInt16 s) {
    return s == 0x54 || s == 0x31f;
}

// The calls that only read the sample table (and the chunk cache): every other call moves the
// table's generation on, so nothing learnt from the table outlives a call that may change it.
constexpr SInt16 kReadOnlySelectors[] = {
    kMediaGetSampleDescriptionCountSelect,
    kMediaGetSampleDescriptionSelect,
    kMediaGetSampleCountSelect,
    kMediaSampleNumToMediaTimeSelect,
    kMediaMediaTimeToSampleNumSelect,
    kMediaGetSampleSelect,
    kMediaGetSampleReferenceSelect,
    kMediaGetDataSizeSelect,
    kMediaGetSampleReferencesSSelect,
    kMediaGetSampleReferencesS64Select,
    kMediaGetDataSize64Select,
    kMediaCopyMutableSampleTableSelect,
    kMediaGetDecodeDataSize64Select,
    kMediaGetSampleBSelect,
    kMediaGetSampleBAsHandleSelect,
    kMediaGetPreferredChunkSizeSelect,
    kMediaGetDataRefBlobCountSelect,
    kMediaSTGetSampleDescriptionSelect,
    kMediaSTGetSampleDescriptionCntSelect,
    kMediaSTDecodeTimeToSampleNumSelect,
    kMediaSTSampleNumToDecodeTimeSelect,
    kMediaSTDisplayTimeToSampleNumSelect,
    kMediaSTSampleNumToDisplayTimeSelect,
    kMediaSTSampleNumToNextDisplayTimeSelect,
    kMediaSTDisplayTimeRangeToSampleNumRangeSelect,
    kMediaSTMediaTimeToSampleNumSelect,
    kMediaSTSampleNumToMediaTimeSelect,
    kMediaSTSampleNumToChunkInfoSelect,
    kMediaSTChunkNumToChunkInfoSelect,
    kMediaSTGetChunkOffset64SizeSelect,
    kMediaSTGetChunkOffsetSizeSelect,
    kMediaSTGetSizeOfSamples64Select,
    kMediaSTGetSizeOfSamplesSelect,
    kMediaSTSampleNumToNextDescriptionSelect,
    kMediaSTGetMinMaxOffsetsSelect,
    kMediaSTSampleNumToSyncSamplesSelect,
    kMediaSTSampleNumToPartialSyncSamplesSelect,
    kMediaSTNumSyncSamplesSelect,
    kMediaSTFindFirstKeySampleDecodeTimeSelect,
    kMediaSTFindPreviousCopyBoundarySampleDecodeTimeSelect,
    kMediaSampleIDToSampleNumberSelect,
    kMediaSTGetSampleCountSelect,
    kMediaSTGetNumChunksSelect,
    kMediaSTGetTimeBoundariesSelect,
    kMediaSTGetSampleQuantaSelect,
    kMediaSTGetSampleQuantaAdjustmentSelect,
    kMediaSTGetSampleFlagsSelect,
    kMediaMediaDecodeTimeToSampleNumSelect,
    kMediaSTGetChunkDataHandlerSelect,
    kMediaSTGetSampleReferenceSelect,
    kMediaSTGetSampleReferencesS64Select,
    kMediaSTCopyMutableSampleTableSelect,
    kMediaSTGetSampleDataSelect,
    kMediaSTCopyCachedSampleDataToBufferSelect,
    kMediaCCGetChunkCacheHandleSelect,
};

// Selectors 0 .. 64 * kReadOnlyWords - 1, one bit each.
constexpr size_t kReadOnlyWords = 32;
// Turns the list above into a bitmap, so the test made on each dispatched call is one load and one
// shift instead of a search. The lambda runs during compilation. The order of the list does not
// matter, and a selector listed twice just sets the same bit again. With 32 words of 64 bits the
// map covers selectors 0 to 2047.
constexpr std::array<uint64_t, kReadOnlyWords> kReadOnlyBits = [] {
    // The braces zero every word. Selectors that are not listed must read as 0, meaning "may
    // change the table", and the |= below needs a defined value to start from.
    std::array<uint64_t, kReadOnlyWords> bits{};
    for (SInt16 s : kReadOnlySelectors) {
        // Since the initializer is a constant expression, reaching this throw stops the build
        // rather than raising anything at run time. A selector of 2048 or more would index past
        // the array, and a negative one would give a negative shift count; raise kReadOnlyWords if
        // a larger selector has to be listed.
        if (s < 0 || static_cast<size_t>(s) >= 64 * kReadOnlyWords) throw "read-only selector out of range";
        // Selector 0x54 is 84, so it would land in word 84 / 64 = 1 at bit 84 % 64 = 20. The one
        // has to be 64 bits wide: shifting a plain int would be undefined for the upper bits of a
        // word.
        bits[static_cast<size_t>(s) / 64] |= uint64_t{1} << (s % 64);
    }
    return bits;
}();

// Errs towards "may change the table": a selector that is negative, beyond the bitmap or simply
// not listed answers false. Leaving a reading call off the list costs only an extra move of the
// generation, as happens with the media time table calls. Listing a call that does change the
// table is the dangerous mistake, because what was learnt before it would still look current.
constexpr bool IsReadOnly(SInt16 s) {
    // The range tests must come first, as && then keeps an outlying selector from indexing the
    // array. For 0x31f, which is 799, the lookup takes word 12 and shifts it right by 31.
    return s >= 0 && static_cast<size_t>(s) < 64 * kReadOnlyWords &&
           ((kReadOnlyBits[static_cast<size_t>(s) / 64] >> (s % 64)) & 1) != 0;
}

// The handler's strings: track names and the 'mp4v' format name (list -18576), a media name
// with its type at 2..5 (list 2).
constexpr const char* kNameStrings[] = {"^0 Track", "", "MPEG-4 Video", "^0 Track ^1"};
// The question marks are escaped because two of them followed by a quote form a trigraph, which
// compilers that still honour trigraphs would turn into another character. The escapes add nothing
// to the string. The positions 2..5 given above count the opening quote as 1, so text put in front
// of the placeholder would move it.
constexpr const char* kTypeStrings[] = {"", "'\?\?\?\?' Media"};
constexpr ComponentStringListSpec kStringLists[] = {
    {kSTMediaNameStringList, kNameStrings},
    {kSTMediaTypeStringList, kTypeStrings},
};

// Declared ahead because STMediaComponentDispatch, which lies outside the unnamed namespace, calls
// it before its body appears. The later unnamed block is the same namespace, so the two signatures
// must stay identical; otherwise the body becomes a separate overload and this declaration is left
// without a definition.
VYStatus Dispatch(STMediaGlobals* g, ComponentParameters* params, void* storage);

}  // namespace

// constinit makes the compiler reject any initializer that would need code at startup, so the
// record is complete before dynamic initialization begins, whatever order the program's source
// files are initialized in. A new field value therefore has to be a constant expression too. The
// entry named here is the outer function that keeps the table generation, not Dispatch itself;
// registering the inner one would skip that bookkeeping.
constinit const ComponentRegistration kSTMediaRegistration{
    .description = {kMediaHandlerComponentType, kBaseMediaHandlerSubType, kVistrelManufacturer, 0, 0},
    .entry = STMediaComponentDispatch,
    .name = "Sample Table Media Handler",
    .info = "Base of the sample-based media handlers",
    .version = kSTMediaVersion,
    .stringLists = kStringLists,
    .sourceFolder = "media/stmedia",
};

// Wraps Dispatch to keep g->tableGeneration honest. Code that remembers something about the sample
// table can store the generation with it and trust it only while the number is unchanged. Starting
// at 10, an editing call runs at 11 and leaves 12: what was learnt earlier at 10 is already stale
// inside the call, and what the call itself learnt at 11 is stale once it returns.
VYStatus STMediaComponentDispatch(ComponentParameters* params, void* storage) {
    auto* g = static_cast<STMediaGlobals*>(storage);
    // Close is left out because the increment after the call would touch the globals once the
    // close routine has run, when they may no longer exist. Without globals there is no counter to
    // move, and without params there is no selector to judge, so both cases also skip the
    // bookkeeping.
    if (g && params && !IsReadOnly(params->what) && params->what != kComponentCloseSelect) {
        // Before and after: a call that reads samples on its way to changing the table leaves
        // nothing learnt behind it either.
        g->tableGeneration.fetch_add(1, std::memory_order_relaxed);
        // The result is held back so that the second increment also follows a call that returns an
        // error, since a failed edit may have changed part of the table before it gave up.
        const VYStatus result = Dispatch(g, params, storage);
        // Relaxed order is enough to keep increments from different threads from being lost, but
        // it orders no other memory. Seeing the new number does not mean that another thread also
        // sees the table's new contents; that needs synchronization of its own.
        g->tableGeneration.fetch_add(1, std::memory_order_relaxed);
        return result;
    }
    // Reading calls leave the generation alone, which is what lets knowledge of the table last
    // from one lookup to the next.
    return Dispatch(g, params, storage);
}

namespace {

// Decides who answers a call, in a fixed order: a locked media refuses edits, a media that shares
// a table passes table calls to the owner, and everything else goes to this handler's own rows. A
// media with neither a lock nor an owner skips straight to the rows.
VYStatus Dispatch(STMediaGlobals* g, ComponentParameters* params, void* storage) {
    if (g && params && (g->sampleTableOwner || g->locked)) {
        const SInt16 s = params->what;
        // Has to precede the delegation below, or a locked media could still edit the table
        // through its owner. The caller gets the error stored in the globals, and neither table is
        // touched.
        if (g->locked && IsEdit(s)) return g->lockedError;
        // Delegation reuses the same parameter block, so the owner sees the same selector and
        // arguments. Selectors outside the list stay here even when there is an owner; some of
        // their routines, such as NewMediaStateCache and RefreshMediaStateCache, turn to the owner
        // themselves. As this runs inside the outer function, a delegated call that is not listed
        // as read-only moves this media's generation as well.
        if (g->sampleTableOwner &&
            std::find(std::begin(kOwnerSelectors), std::end(kOwnerSelectors), s) != std::end(kOwnerSelectors))
            return DelegateComponentCall(params, g->sampleTableOwner);
    }
    return DispatchFromTable<kSTMediaTable>(params, storage);
}

}  // namespace
