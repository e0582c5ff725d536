// The PICS preview ('pnot' 'PICS'): the first picture of the resource file an alias names, shown
// through the picture preview.
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/files/resources.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/preview_glue.h"
#include "host/memory/memory.h"
#include "misc/preview/preview_components.h"

namespace misc {
namespace {

// The instance's relocatable block: the instance itself.
struct PICSPreviewGlobals {
    ComponentInstance self;
};
using PICSG = PICSPreviewGlobals*;

// The storage is a relocatable block, so the routines take a PICSG*, a pointer to the block's
// master pointer, and the record itself is two dereferences away. When the allocation fails no
// storage is set, and Close accepts the null that leaves.
VYStatus PICSPreviewOpen(PICSG*, ComponentInstance self) {
    Handle h = NewHandleClear(sizeof(PICSPreviewGlobals));
    if (!h) return MemErrorOr(kErrMemFull);
    reinterpret_cast<PICSPreviewGlobals*>(*h)->self = self;
    SetComponentInstanceStorage(self, h);
    return kErrNone;
}

VYStatus PICSPreviewClose(PICSG* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // The instance lets go of the handle before it is disposed, so it never holds a stale one.
    SetComponentInstanceStorage(self, nullptr);
    DisposeHandle(reinterpret_cast<Handle>(g));
    return kErrNone;
}

VYStatus PICSPreviewVersion(PICSG*) { return static_cast<VYStatus>(kVYPICSPreviewVersion); }

VYStatus PICSPreviewShowData(PICSG*, OSType dataType, Handle data, const Rect* inHere) {
    // Taken before the open below, because opening a resource file makes it the current one.
    const SInt16 saved = CurResFile();
    if (dataType != kVYPreviewAliasType || !data) return kErrParam;
    FSSpec spec{};
    Boolean changed = false;
    if (VYStatus err = ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(data), &spec, &changed)) return err;
    const SInt16 file = FSpOpenResFile(&spec, fsRdPerm);
    // ResError may report no error although no file was opened; the fallback status keeps that
    // case from passing as success.
    if (file == kResFileNotOpened) {
        const VYStatus err = ResError();
        return err ? err : kErrResFNotFound;
    }
    UseResFile(file);
    // Get1IndResource counts from 1 and looks in the current file alone, so a picture in another
    // open resource file cannot be picked up. A file without pictures draws nothing and still
    // returns kErrNone, as does a picture preview that will not open.
    if (Handle picture = Get1IndResource(kVYPreviewPictureType, 1)) {
        ComponentInstance pict = nullptr;
        if (OpenADefaultComponent(kPreviewComponentType, kVYPicturePreviewSubType, &pict) == kErrNone) {
            // The picture preview's own answer is not ours.
            PreviewShowData(pict, kVYPreviewPictureType, picture, inHere);
            CloseComponent(pict);
        }
    }
    // The picture handle belongs to the resource file and goes away with it, so this must come
    // after the picture preview has drawn and been closed. The caller's current file is put back
    // last.
    CloseResFile(file);
    UseResFile(saved);
    return kErrNone;
}

// There is no row for PreviewMakePreview: this component shows data but makes none.
constexpr SelectorEntry kPICSPreviewSelectors[] = {
    ROW(ComponentVersion, PICSPreviewVersion),
    CANDO,
    ROW(ComponentClose, PICSPreviewClose),
    ROW(ComponentOpen, PICSPreviewOpen),
    ROW(PreviewShowData, PICSPreviewShowData),
};
constexpr SelectorRange kPreviewRanges[] = {{0x05}};
constexpr SelectorTable kPICSPreviewTable{kPICSPreviewSelectors, 6, kPreviewRanges};

}  // namespace
}  // namespace misc

// constinit makes the record ready before any dynamic initialisation runs, so code that reads it
// during start-up finds it filled in.
constinit const ComponentRegistration kPICSPreviewRegistration{
    .description = {kPreviewComponentType, misc::kVYPICSPreviewSubType, kVistrelManufacturer, 0, 0},
    .entry = PICSPreviewComponentDispatch,
    .name = "PICS Preview",
    .info = "Shows the first picture of a PICS animation file",
    .version = misc::kVYPICSPreviewVersion,
    .sourceFolder = "misc/preview",
};

VYStatus PICSPreviewComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<misc::kPICSPreviewTable>(params, storage);
}
