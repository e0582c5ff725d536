// The handle data handler ('dhlr'/'hndl', and 'dhlr'/'url ' for "data:" URLs): its selector
// table, registrations and dispatch entry; the routines are in handle_routines.cpp.
#include "datahandlers/memory/data_ref_format.h"
#include "datahandlers/memory/memory_data_handlers.h"
#include "datahandlers/memory/memory_routines.h"
#include "host/components/dispatch.h"

namespace {

constexpr SelectorEntry kHandleSelectors[] = {
    ROW(ComponentVersion, HandleVersion),
    CANDO,
    ROW(ComponentClose, HandleClose),
    ROW(ComponentOpen, HandleOpen),
    ROW(DataHGetData, HandleGetData),
    ROW(DataHPutData, HandlePutData),
    ACCEPT(DataHFlushData),
    ROW(DataHOpenForWrite, HandleOpenForWrite),
    ACCEPT(DataHCloseForWrite),
    ROW(DataHOpenForRead, HandleOpenForRead),
    ACCEPT(DataHCloseForRead),
    ROW(DataHSetDataRef, HandleSetDataRef),
    ROW(DataHGetDataRef, HandleGetDataRef),
    ROW(DataHCompareDataRef, HandleCompareDataRef),
    ACCEPT(DataHTask),
    ROW(DataHScheduleData, HandleScheduleData),
    ACCEPT(DataHFinishData),
    ACCEPT(DataHFlushCache),
    ROW(DataHGetFileSize, HandleGetFileSize),
    ROW(DataHCanUseDataRef, HandleCanUseDataRef),
    ROW(DataHWrite, HandleWrite),
    ROW(DataHSetFileSize, HandleSetFileSize),
    ROW(DataHGetFreeSpace, HandleGetFreeSpace),
    ROW(DataHCreateFile, HandleCreateFile),
    ROW(DataHGetFileName, HandleGetFileName),
    ROW(DataHGetOrvaneOSFileType, HandleGetOrvaneOSFileType),
    ROW(DataHGetMIMEType, HandleGetMIMEType),
    ROW(DataHGetInfoFlags, HandleGetInfoFlags),
    ROW(DataHSetIdleManager, HandleSetIdleManager),
};
constexpr SelectorRange kHandleRanges[] = {{kDataHSetIdleManagerSelect + 1, kSelectorRefuse}};
constexpr SelectorTable kHandleTable{kHandleSelectors, 6, kHandleRanges};

}  // namespace

constinit const ComponentRegistration kHandleDataHandlerRegistration{
    .description = {kDataHandlerComponentType, kHandleDataRefType, kVistrelManufacturer, 0, 0},
    .entry = HandleDataHandlerComponentDispatch,
    .name = "Handle Data Handler",
    .info = "Serves movie data held in a handle",
    .version = kHandleDataHandlerVersion,
    .sourceFolder = "datahandlers/memory",
};

constinit const ComponentRegistration kDataURLDataHandlerRegistration{
    .description = {kDataHandlerComponentType, kDataURLHandlerSubType, kVistrelManufacturer, 0, 0},
    .entry = HandleDataHandlerComponentDispatch,
    .name = "Data URL Data Handler",
    .info = "Serves the bytes of \"data:\" URLs",
    .version = kHandleDataHandlerVersion,
    .sourceFolder = "datahandlers/memory",
};

VYStatus HandleDataHandlerComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kHandleTable>(params, storage);
}
