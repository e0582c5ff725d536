// The capture-file data handler: its selector table, registration and dispatch entry. The routines
// are in cfdh_routines.cpp.
#include "SeqGrab/capturefile/capture_file_dh.h"

#include "SeqGrab/capturefile/cfdh_internal.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"

namespace {

// Ties the handler's component selectors to their SGW routines and sends each incoming call
// through that one table. The registration names SGWComponentDispatch as its entry, and that
// function hands the parameters and the instance storage to DispatchFromTable. Everything here is
// constant, so the file keeps no state of its own between calls.
constexpr SelectorEntry kSGWSelectors[] = {
    ROW(ComponentVersion, SGWVersion),
    CANDO,
    ROW(ComponentClose, SGWClose),
    ROW(ComponentOpen, SGWOpen),
    ROW(DataHPutData, SGWPutData),
    ROW(DataHFlushData, SGWFlushData),
    ROW(DataHOpenForWrite, SGWOpenForWrite),
    ROW(DataHCloseForWrite, SGWCloseForWrite),
    ROW(DataHSetDataRef, SGWSetDataRef),
    ROW(DataHGetDataRef, SGWGetDataRef),
    ROW(DataHCompareDataRef, SGWCompareDataRef),
    ROW(DataHGetFileSize, SGWGetFileSize),
    ROW(DataHCanUseDataRef, SGWCanUseDataRef),
    ROW(DataHGetVolumeList, SGWGetVolumeList),
    ROW(DataHWrite, SGWWrite),
    ROW(DataHPreextend, SGWPreextend),
    ROW(DataHSetFileSize, SGWSetFileSize),
    ROW(DataHGetFreeSpace, SGWGetFreeSpace),
    ROW(DataHCreateFile, SGWCreateFile),
    ROW(DataHGetPreferredBlockSize, SGWGetPreferredBlockSize),
    ROW(DataHGetDeviceIndex, SGWGetDeviceIndex),
    ROW(DataHAddMovie, SGWAddMovie),
    ROW(DataHDoesBuffer, SGWDoesBuffer),
    ROW(DataHSetOrvaneOSFileType, SGWSetOrvaneOSFileType),
    ROW(DataHWrite64, SGWWrite64),
    ROW(DataHGetFileSize64, SGWGetFileSize64),
    ROW(DataHPreextend64, SGWPreextend64),
    ROW(DataHSetFileSize64, SGWSetFileSize64),
    ROW(DataHGetFreeSpace64, SGWGetFreeSpace64),
    ROW(DataHAppend64, SGWAppend64),
};
// Selectors covered by this range entry are marked for refusal instead of being given a routine.
constexpr SelectorRange kSGWRanges[] = {{256, kSelectorRefuse}};
// The table has to remain constexpr, because SGWComponentDispatch passes it as a template
// argument.
constexpr SelectorTable kSGWTable{kSGWSelectors, 4, kSGWRanges};

}  // namespace

// constinit forces initialization at compile time, so the record is complete before any dynamic
// initializer can look at it. The designated fields must stay in the order the struct declares
// them.
constinit const ComponentRegistration kCaptureFileDataHandlerRegistration{
    .description = {kDataHandlerComponentType, kAliasDataRefType, kVistrelManufacturer, 0, 0},
    .entry = SGWComponentDispatch,
    .name = "Capture File Data Handler",
    .info = "Writes the sequence grabber's capture files",
    .version = kCaptureFileDataHandlerVersion,
    .sourceFolder = "SeqGrab/capturefile",
};

VYStatus SGWComponentDispatch(ComponentParameters* params, void* storage) {
    // The routine's result goes back to the caller unchanged.
    return DispatchFromTable<kSGWTable>(params, storage);
}
