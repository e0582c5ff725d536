// The sequence grabber: its selector table, registration and dispatch entry. The routines are in
// the folder's other files, behind sg_internal.h.
#include "SeqGrab/grabber/seqgrab.h"

#include "SeqGrab/grabber/dialog/sg_dialog.h"
#include "SeqGrab/grabber/dialog/sg_dialog_resources.h"
#include "SeqGrab/grabber/sg_internal.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"

namespace {

constexpr SelectorEntry kSGSelectors[] = {
    ROW(ComponentVersion, SGVersionCall),
    CANDO,
    ROW(ComponentClose, SGClose),
    ROW(ComponentOpen, SGOpen),
    ROW(SGInitialize, SGInitializeCall),
    ROW(SGSetDataOutput, SGSetDataOutputCall),
    ROW(SGGetDataOutput, SGGetDataOutputCall),
    ROW(SGSetGWorld, SGSetGWorldCall),
    ROW(SGGetGWorld, SGGetGWorldCall),
    ROW(SGNewChannel, SGNewChannelCall),
    ROW(SGDisposeChannel, SGDisposeChannelCall),
    ROW(SGStartPreview, SGStartPreviewCall),
    ROW(SGStartRecord, SGStartRecordCall),
    ROW(SGIdle, SGIdleCall),
    ROW(SGStop, SGStopCall),
    ROW(SGPause, SGPauseCall),
    ROW(SGPrepare, SGPrepareCall),
    ROW(SGRelease, SGReleaseCall),
    ROW(SGGetMovie, SGGetMovieCall),
    ROW(SGSetMaximumRecordTime, SGSetMaximumRecordTimeCall),
    ROW(SGGetMaximumRecordTime, SGGetMaximumRecordTimeCall),
    ROW(SGGetStorageSpaceRemaining, SGGetStorageSpaceRemainingCall),
    ROW(SGGetTimeRemaining, SGGetTimeRemainingCall),
    ROW(SGGrabPict, SGGrabPictCall),
    ROW(SGGetLastMovieResID, SGGetLastMovieResIDCall),
    ROW(SGSetFlags, SGSetFlagsCall),
    ROW(SGGetFlags, SGGetFlagsCall),
    ROW(SGSetDataProc, SGSetDataProcCall),
    ROW(SGNewChannelFromComponent, SGNewChannelFromComponentCall),
    ROW(SGDisposeDeviceList, SGDisposeDeviceListCall),
    ROW(SGAppendDeviceListToMenu, SGAppendDeviceListToMenuCall),
    ROW(SGSetSettings, SGSetSettingsCall),
    ROW(SGGetSettings, SGGetSettingsCall),
    ROW(SGGetIndChannel, SGGetIndChannelCall),
    ROW(SGUpdate, SGUpdateCall),
    ROW(SGGetPause, SGGetPauseCall),
    ROW(SGSettingsDialog, SGSettingsDialogCall),
    ROW(SGGetAlignmentProc, SGGetAlignmentProcCall),
    ROW(SGSetChannelSettings, SGSetChannelSettingsCall),
    ROW(SGGetChannelSettings, SGGetChannelSettingsCall),
    ROW(SGGetMode, SGGetModeCall),
    ROW(SGSetDataRef, SGSetDataRefCall),
    ROW(SGGetDataRef, SGGetDataRefCall),
    ROW(SGNewOutput, SGNewOutputCall),
    ROW(SGDisposeOutput, SGDisposeOutputCall),
    ROW(SGSetOutputFlags, SGSetOutputFlagsCall),
    ROW(SGSetChannelOutput, SGSetChannelOutputCall),
    ROW(SGGetDataOutputStorageSpaceRemaining, SGGetDataOutputStorageSpaceRemainingCall),
    ROW(SGHandleUpdateEvent, SGHandleUpdateEventCall),
    ROW(SGSetOutputNextOutput, SGSetOutputNextOutputCall),
    ROW(SGGetOutputNextOutput, SGGetOutputNextOutputCall),
    ROW(SGSetOutputMaximumOffset, SGSetOutputMaximumOffsetCall),
    ROW(SGGetOutputMaximumOffset, SGGetOutputMaximumOffsetCall),
    ROW(SGGetOutputDataReference, SGGetOutputDataReferenceCall),
    ROW(SGWriteExtendedMovieData, SGWriteExtendedMovieDataCall),
    ROW(SGGetStorageSpaceRemaining64, SGGetStorageSpaceRemaining64Call),
    ROW(SGGetDataOutputStorageSpaceRemaining64, SGGetDataOutputStorageSpaceRemaining64Call),
    ROW(SGWriteMovieData, SGWriteMovieDataCall),
    ROW(SGAddFrameReference, SGAddFrameReferenceCall),
    ROW(SGGetNextFrameReference, SGGetNextFrameReferenceCall),
    ROW(SGGetTimeBase, SGGetTimeBaseCall),
    ROW(SGSortDeviceList, SGSortDeviceListCall),
    ROW(SGAddMovieData, SGAddMovieDataCall),
    ROW(SGChangedSource, SGChangedSourceCall),
    ROW(SGAddExtendedFrameReference, SGAddExtendedFrameReferenceCall),
    ROW(SGGetNextExtendedFrameReference, SGGetNextExtendedFrameReferenceCall),
    ROW(SGAddExtendedMovieData, SGAddExtendedMovieDataCall),
    ROW(SGAddOutputDataRefToMedia, SGAddOutputDataRefToMediaCall),
    ROW(SGSetSettingsSummary, SGSetSettingsSummaryCall),
};
// Three ranges of 128: 0x000-0x07F, 0x080-0x0FF (none), 0x100-0x17F.
constexpr SelectorRange kSGRanges[] = {
    {128, kSelectorRefuse}, {128, kSelectorRefuse}, {128, kSelectorRefuse}};
constexpr SelectorTable kSGTable{kSGSelectors, 4, kSGRanges, 128};

}  // namespace

constinit const ComponentRegistration kSeqGrabRegistration{
    .description = {kSeqGrabComponentType, kSeqGrabComponentType, kVistrelManufacturer, 0, 0},
    .entry = SGComponentDispatch,
    .name = "Sequence Grabber",
    .info = "Records channels of live video, sound and text into movie files",
    .version = kSeqGrabVersion,
    .resources = kSGDialogResources,
    .stringLists = kSGDialogStringLists,
    .sourceFolder = "SeqGrab/grabber",
};

VYStatus SGComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSGTable>(params, storage);
}
