// The read-scheduler file data handler ('dhlr' for 'alis' and 'url ' references): its
// selector table, registrations and dispatch entry; the routines are in sdh_operations.cpp.
#include "datahandlers/readscheduler/sdh_data_handler.h"

#include "datahandlers/readscheduler/sdh_routines.h"
#include "host/components/dispatch.h"

namespace {

// ---- Selector table ------------------------------------------------------------------------

constexpr SelectorEntry kSDHSelectors[] = {
    ROW(ComponentSetComponentProperty, SDH_SetComponentProperty),
    ROW(ComponentGetComponentProperty, SDH_GetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, SDH_GetComponentPropertyInfo),
    ACCEPT(ComponentRegister),
    ROW(ComponentVersion, SDH_Version),
    CANDO,
    ROW(ComponentClose, SDH_Close),
    ROW(ComponentOpen, SDH_Open),
    ROW(DataHInit, SDH_Init),
    ROW(DataHGetData, SDH_GetData),
    ROW(DataHPutData, SDH_PutData),
    ROW(DataHFlushData, SDH_FlushData),
    ROW(DataHOpenForWrite, SDH_OpenForWrite),
    ROW(DataHCloseForWrite, SDH_CloseForWrite),
    ROW(DataHOpenForRead, SDH_OpenForRead),
    ROW(DataHCloseForRead, SDH_CloseForRead),
    ROW(DataHSetDataRef, SDH_SetDataRef),
    ROW(DataHGetDataRef, SDH_GetDataRef),
    ROW(DataHCompareDataRef, SDH_CompareDataRef),
    ROW(DataHTask, SDH_Task),
    ROW(DataHScheduleData, SDH_ScheduleData),
    ROW(DataHFinishData, SDH_FinishData),
    ROW(DataHFlushCache, SDH_FlushCache),
    ROW(DataHGetFileSize, SDH_GetFileSize),
    ROW(DataHCanUseDataRef, SDH_CanUseDataRef),
    ROW(DataHGetVolumeList, SDH_GetVolumeList),
    ROW(DataHWrite, SDH_Write),
    ROW(DataHSetFileSize, SDH_SetFileSize),
    ROW(DataHCreateFile, SDH_CreateFile),
    ROW(DataHSetCacheSizeLimit, SDH_SetCacheSizeLimit),
    ROW(DataHGetCacheSizeLimit, SDH_GetCacheSizeLimit),
    ROW(DataHGetFileName, SDH_GetFileName),
    // A file's bytes are all there: the bytes available are its size.
    ROW(DataHGetAvailableFileSize, SDH_GetFileSize),
    ROW(DataHGetOrvaneOSFileType, SDH_GetOrvaneOSFileType),
    ROW(DataHGetMIMEType, SDH_GetMIMEType),
    ROW(DataHSetDataRefWithAnchor, SDH_SetDataRefWithAnchor),
    ROW(DataHSetOrvaneOSFileType, SDH_SetOrvaneOSFileType),
    ROW(DataHSetTimeBase, SDH_SetTimeBase),
    ROW(DataHGetInfoFlags, SDH_GetInfoFlags),
    ROW(DataHScheduleData64, SDH_ScheduleData64),
    ROW(DataHWrite64, SDH_Write64),
    ROW(DataHGetFileSize64, SDH_GetFileSize64),
    ROW(DataHSetFileSize64, SDH_SetFileSize64),
    ROW(DataHAppend64, SDH_Append64),
    ROW(DataHReadAsync, SDH_ReadAsync),
    ROW(DataHPollRead, SDH_PollRead),
    ROW(DataHGetDataRefAsType, SDH_GetDataRefAsType),
    ROW(DataHGetDataRefExtension, SDH_GetDataRefExtension),
    ROW(DataHSetInfo, SDH_SetInfo),
    ROW(DataHCreateFileWithFlags, SDH_CreateFileWithFlags),
    ROW(DataHGetInfo, SDH_GetInfo),
    ROW(DataHSetIdleManager, SDH_SetIdleManager),
    ROW(DataHDeleteFile, SDH_DeleteFile),
    ROW(DataHUseTemporaryDataRef, SDH_UseTemporaryDataRef),
    ROW(DataHGetTemporaryDataRefCapabilities, SDH_GetTemporaryDataRefCapabilities),
    ROW(DataHRenameFile, SDH_RenameFile),
    ROW(DataHExchangeFiles, SDH_ExchangeFiles),
    ROW(DataHGetFileNameBKString, SDH_GetFileNameBKString),
    ROW(DataHGetBufferSpecs, SDH_GetBufferSpecs),
    ROW(DataHPreallocate, SDH_Preallocate),
    ROW(DataHPreallocate64, SDH_Preallocate64),
    ROW(DataHPlaybackHints, SDH_PlaybackHints),
};
constexpr SelectorRange kSDHRanges[] = {{0x52, kSelectorRefuse}, {0x04, kSelectorRefuse}};
// The table is a compile-time constant because SDH_ComponentDispatch passes it to
// DispatchFromTable as a template argument. Anything added to the rows or ranges must therefore be
// a constant expression too.
constexpr SelectorTable kSDHTable{kSDHSelectors, 13, kSDHRanges};

}  // namespace

// The alias and URL registrations differ in subtype and info text but share one entry point.
// SDH_Open reads the subtype back with GetComponentInfo and keeps it in dataRefType, which is how
// the shared routines later know which kind of reference the caller passes.
constinit const ComponentRegistration kReadSchedulerAliasDataHandlerRegistration{
    .description = {kDataHandlerComponentType, kAliasDataRefType, kVistrelManufacturer, 0, 0},
    .entry = SDH_ComponentDispatch,
    .name = "Read Scheduler File Data Handler",
    .info = "Reads local files named by aliases through the read scheduler",
    .version = kSDHVersion,
    .sourceFolder = "datahandlers/readscheduler",
};

// Being constinit, this record, like the alias one, is filled in at compile time, so code that
// runs during static initialisation can read it without depending on the order of initialisers.
// Its subtype makes SDH_GetVolumeList refuse the call, which it answers for alias instances alone.
constinit const ComponentRegistration kReadSchedulerURLDataHandlerRegistration{
    .description = {kDataHandlerComponentType, kURLDataRefType, kVistrelManufacturer, 0, 0},
    .entry = SDH_ComponentDispatch,
    .name = "Read Scheduler File Data Handler",
    .info = "Reads local files named by file URLs through the read scheduler",
    .version = kSDHVersion,
    .sourceFolder = "datahandlers/readscheduler",
};

// Storage is null until SDH_Open has created the globals, so the pointer is tested before it is
// used. With no substitute open, every call goes through the table.
VYStatus SDH_ComponentDispatch(ComponentParameters* params, void* storage) {
    auto* g = static_cast<SDHGlobals*>(storage);
    // When SDH_Open has opened a substitute component, these globals have no mutex and no
    // reference type, so calls must not reach the ordinary routines and are passed to the
    // substitute whole. Open and close are the exceptions: open builds the globals, and close has
    // to come here to close the substitute and free them. Delegating close would leave this
    // instance's own globals behind.
    if (g && g->overrideInstance && params->what != kComponentOpenSelect &&
        params->what != kComponentCloseSelect)
        return DelegateComponentCall(params, g->overrideInstance);
    // Reached for ordinary instances, for calls without storage, and for open and close of an
    // overridden instance.
    return DispatchFromTable<kSDHTable>(params, storage);
}
