// The base video output component ('vout'/'base'): its selector table, registration and dispatch entry.
// The routines are in base_video_output_routines.cpp.
#include "codecs/base/videooutput/base_video_output.h"

#include "codecs/base/videooutput/base_video_output_routines.h"
#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"

namespace {

// clang-format off
constexpr SelectorEntry kBaseVideoOutputSelectors[] = {
    ROW(ComponentTarget, BaseVideoOutputTarget),
    REFUSE(ComponentRegister),
    ROW(ComponentVersion, BaseVideoOutputVersion),
    CANDO,
    ROW(ComponentClose, BaseVideoOutputClose),
    ROW(ComponentOpen, BaseVideoOutputOpen),
    ROW(VYVideoOutputGetCurrentClientName, BaseVideoOutputGetCurrentClientName),
    ROW(VYVideoOutputSetClientName, BaseVideoOutputSetClientName),
    ROW(VYVideoOutputGetClientName, BaseVideoOutputGetClientName),
    ROW(VYVideoOutputBegin, BaseVideoOutputBegin),
    ROW(VYVideoOutputEnd, BaseVideoOutputEnd),
    ROW(VYVideoOutputSetDisplayMode, BaseVideoOutputSetDisplayMode),
    ROW(VYVideoOutputGetDisplayMode, BaseVideoOutputGetDisplayMode),
    ROW(VYVideoOutputSaveState, BaseVideoOutputSaveState),
    ROW(VYVideoOutputRestoreState, BaseVideoOutputRestoreState),
    ROW(VYVideoOutputGetGWorld, BaseVideoOutputGetGWorld),
    ROW(VYVideoOutputGetIndImageDecompressor, BaseVideoOutputGetIndImageDecompressor),
    ROW(VYVideoOutputBaseSetEchoPort, BaseVideoOutputBaseSetEchoPort),
    ROW(VYVideoOutputGetVideoOutputTransferCodecList, BaseVideoOutputGetVideoOutputTransferCodecList),
    ROW(VYVideoOutputPreSetEchoPort, BaseVideoOutputPreSetEchoPort),
    ROW(VYVideoOutputPostSetEchoPort, BaseVideoOutputPostSetEchoPort),
    ROW(VYVideoOutputCopyIndAudioOutputDeviceUID, BaseVideoOutputCopyIndAudioOutputDeviceUID),
};
// clang-format on

// Selectors -6..-1 and 0x00-0x16; what no row lists (0x0, 0x1, 0x9, 0xD-0x10) and everything outside is
// refused. The device answers 0x1, 0xD and 0x10 itself.
constexpr SelectorRange kBaseVideoOutputRanges[] = {{0x17, kSelectorRefuse}};
// The 6 matches the six rows from ComponentTarget to ComponentOpen, which take the negative
// selectors -6 to -1, so the count and those rows have to change together. The range bound 0x17 is
// one past the last selector in use, 0x16. The table is a template argument further down, so it
// must stay a compile-time constant.
constexpr SelectorTable kBaseVideoOutputTable{kBaseVideoOutputSelectors, 6, kBaseVideoOutputRanges};

}  // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this source. constinit makes it ready before any dynamic initialiser
// runs, so start-up code can read it in any order.
constinit const ComponentRegistration kBaseVideoOutputRegistration{
    .description = {kVideoOutputComponentType, kVideoOutputBaseSubType, kVistrelManufacturer, 0, 0},
    .entry = BaseVideoOutputComponentDispatch,
    .name = "Base Video Output",
    .info = "Common base of the components that drive an external video display",
    .version = kBaseVideoOutputVersion,
    .sourceFolder = "codecs/base/videooutput",
};

VYStatus BaseVideoOutputComponentDispatch(ComponentParameters* params, void* storage) {
    // The selector carried in params picks the row. The returned status is the routine's own
    // result, which for ComponentVersion is the version number and not an error.
    return DispatchFromTable<kBaseVideoOutputTable>(params, storage);
}
