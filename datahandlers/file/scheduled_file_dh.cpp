// The scheduled file data handler ('dhlr' for 'alis' and 'url ' references): its selector
// table, registrations and dispatch entry. The routines are in sdh_files.cpp and the read
// engine in sdh_reads.cpp, all behind sdh_internal.h.
#include "datahandlers/file/scheduled_file_dh.h"

#include "datahandlers/file/sdh_internal.h"
#include "host/components/dispatch.h"

namespace {

// Ties each selector to its routine; both registrations share the table. The 32-bit forms of
// write, get size and set size have rows of their own, but their routines only convert and call
// the 64-bit ones, so a change of behaviour belongs in the 64-bit routine. ComponentRegister is
// accepted without a routine. A new selector needs a row here as well as its routine.
constexpr SelectorEntry kScheduledKFSDataHSelectors[] = {
    ROW(ComponentSetComponentProperty, ScheduledKFSDataHSetComponentProperty),
    ROW(ComponentGetComponentProperty, ScheduledKFSDataHGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, ScheduledKFSDataHGetComponentPropertyInfo),
    ACCEPT(ComponentRegister),
    ROW(ComponentVersion, ScheduledKFSDataHVersion),
    CANDO,
    ROW(ComponentClose, ScheduledKFSDataHClose),
    ROW(ComponentOpen, ScheduledKFSDataHOpen),
    ROW(DataHInit, ScheduledKFSDataHInit),
    ROW(DataHGetData, ScheduledKFSDataHGetData),
    ROW(DataHPutData, ScheduledKFSDataHPutData),
    ROW(DataHFlushData, ScheduledKFSDataHFlushData),
    ROW(DataHOpenForWrite, ScheduledKFSDataHOpenForWrite),
    ROW(DataHCloseForWrite, ScheduledKFSDataHCloseForWrite),
    ROW(DataHOpenForRead, ScheduledKFSDataHOpenForRead),
    ROW(DataHCloseForRead, ScheduledKFSDataHCloseForRead),
    ROW(DataHSetDataRef, ScheduledKFSDataHSetDataRef),
    ROW(DataHGetDataRef, ScheduledKFSDataHGetDataRef),
    ROW(DataHCompareDataRef, ScheduledKFSDataHCompareDataRef),
    ROW(DataHTask, ScheduledKFSDataHTask),
    ROW(DataHScheduleData, ScheduledKFSDataHScheduleData),
    ROW(DataHFinishData, ScheduledKFSDataHFinishData),
    ROW(DataHFlushCache, ScheduledKFSDataHFlushCache),
    ROW(DataHGetFileSize, ScheduledKFSDataHGetFileSize),
    ROW(DataHCanUseDataRef, ScheduledKFSDataHCanUseDataRef),
    ROW(DataHGetVolumeList, ScheduledKFSDataHGetVolumeList),
    ROW(DataHWrite, ScheduledKFSDataHWrite),
    ROW(DataHSetFileSize, ScheduledKFSDataHSetFileSize),
    ROW(DataHCreateFile, ScheduledKFSDataHCreateFile),
    ROW(DataHSetCacheSizeLimit, ScheduledKFSDataHSetCacheSizeLimit),
    ROW(DataHGetCacheSizeLimit, ScheduledKFSDataHGetCacheSizeLimit),
    ROW(DataHGetFileName, ScheduledKFSDataHGetFileName),
    // A file's bytes are all there: the bytes available are its size.
    ROW(DataHGetAvailableFileSize, ScheduledKFSDataHGetFileSize),
    ROW(DataHGetOrvaneOSFileType, ScheduledKFSDataHGetOrvaneOSFileType),
    ROW(DataHGetMIMEType, ScheduledKFSDataHGetMIMEType),
    ROW(DataHSetDataRefWithAnchor, ScheduledKFSDataHSetDataRefWithAnchor),
    ROW(DataHSetOrvaneOSFileType, ScheduledKFSDataHSetOrvaneOSFileType),
    ROW(DataHSetTimeBase, ScheduledKFSDataHSetTimeBase),
    ROW(DataHGetInfoFlags, ScheduledKFSDataHGetInfoFlags),
    ROW(DataHScheduleData64, ScheduledKFSDataHScheduleData64),
    ROW(DataHWrite64, ScheduledKFSDataHWrite64),
    ROW(DataHGetFileSize64, ScheduledKFSDataHGetFileSize64),
    ROW(DataHSetFileSize64, ScheduledKFSDataHSetFileSize64),
    ROW(DataHAppend64, ScheduledKFSDataHAppend64),
    ROW(DataHReadAsync, ScheduledKFSDataHReadAsync),
    ROW(DataHPollRead, ScheduledKFSDataHPollRead),
    ROW(DataHGetDataRefAsType, ScheduledKFSDataHGetDataRefAsType),
    ROW(DataHGetDataRefExtension, ScheduledKFSDataHGetDataRefExtension),
    ROW(DataHSetInfo, ScheduledKFSDataHSetInfo),
    ROW(DataHCreateFileWithFlags, ScheduledKFSDataHCreateFileWithFlags),
    ROW(DataHGetInfo, ScheduledKFSDataHGetInfo),
    ROW(DataHSetIdleManager, ScheduledKFSDataHSetIdleManager),
    ROW(DataHDeleteFile, ScheduledKFSDataHDeleteFile),
    ROW(DataHUseTemporaryDataRef, ScheduledKFSDataHUseTemporaryDataRef),
    ROW(DataHGetTemporaryDataRefCapabilities, ScheduledKFSDataHGetTemporaryDataRefCapabilities),
    ROW(DataHRenameFile, ScheduledKFSDataHRenameFile),
    ROW(DataHExchangeFiles, ScheduledKFSDataHExchangeFiles),
    ROW(DataHGetFileNameBKString, ScheduledKFSDataHGetFileNameBKString),
    ROW(DataHPlaybackHints, ScheduledKFSDataHPlaybackHints),
};
// Both ranges are marked kSelectorRefuse, unlike those of the clock tables: this handler has no
// other component to pass a selector on to.
constexpr SelectorRange kScheduledKFSDataHRanges[] = {{0x4D, kSelectorRefuse}, {0x12, kSelectorRefuse}};
constexpr SelectorTable kScheduledKFSDataHTable{kScheduledKFSDataHSelectors, 15, kScheduledKFSDataHRanges};

}  // namespace

// Differs from the URL registration only in subtype, name and description. ScheduledKFSDataHOpen
// reads the subtype back with GetComponentInfo and keeps it as dataRefType, which is how the
// common routines know the kind of reference their caller uses.
constinit const ComponentRegistration kScheduledFileAliasDataHandlerRegistration{
    .description = {kDataHandlerComponentType, kAliasDataRefType, kVistrelManufacturer, 0, 0},
    .entry = ScheduledKFSDataHComponentDispatch,
    .name = "Scheduled File Data Handler",
    .info = "Reads and writes local files named by aliases",
    .version = kScheduledKFSDataHVersion,
    .sourceFolder = "datahandlers/file",
};

// URL references are turned into aliases when they are set, so opening, reading and writing work
// on an alias here too. The differences that remain follow from dataRefType: references are handed
// back as URLs, the extensions of a URL are kept, and the volume list is answered for aliases
// only.
constinit const ComponentRegistration kScheduledFileURLDataHandlerRegistration{
    .description = {kDataHandlerComponentType, kURLDataRefType, kVistrelManufacturer, 0, 0},
    .entry = ScheduledKFSDataHComponentDispatch,
    .name = "Scheduled File URL Data Handler",
    .info = "Reads and writes local files named by file URLs",
    .version = kScheduledKFSDataHVersion,
    .sourceFolder = "datahandlers/file",
};

// No delegate is named, unlike in the clocks' dispatch entries. The storage can still be null when
// Close is called, after an Open that failed, and ScheduledKFSDataHClose relies on that case to
// take the instance out of the count.
VYStatus ScheduledKFSDataHComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kScheduledKFSDataHTable>(params, storage);
}
