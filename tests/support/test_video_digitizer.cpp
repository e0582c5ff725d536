/*
 * Keeps a TestDigitizerState in each instance's storage, from which the two digitizer calls are
 * answered and into which they log their selectors. A test opens an instance, fills the state
 * through State() and then lets the code under test call the component. DigitizerRecord builds the
 * bytes of one compression record, ready to be placed in the state's compressionTypes.
 */
#include "tests/support/test_video_digitizer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"

namespace {

// Lives from VD_Open to VD_Close; a pointer from State() is valid for the same span.
struct DigitizerGlobals {
    TestDigitizerState state;
};

VYStatus VD_Open(DigitizerGlobals*, ComponentInstance self) {
    auto* g = new (std::nothrow) DigitizerGlobals;
    if (g == nullptr) return kErrMemFull;
    SetComponentInstanceStorage(self, g);
    return kErrNone;
}

VYStatus VD_Close(DigitizerGlobals* g, ComponentInstance) {
    delete g;
    return kErrNone;
}

VYStatus VD_Version(DigitizerGlobals*) {
    return 0x00010000;
}

// Resizes the caller's handle to fit the test's bytes and fills it. The bytes are not checked, so
// a test can supply a malformed list.
VYStatus VD_GetCompressionTypes(DigitizerGlobals* g, Handle types) {
    g->state.calls.push_back(kVDGetCompressionTypesSelect);
    if (!types) return kErrParam;
    const std::vector<uint8_t>& bytes = g->state.compressionTypes;
    if (VYStatus err = VYSetHandleSize(types, static_cast<Size>(bytes.size()))) return err;
    // The handle is dereferenced only after the resize, which may move its block. An empty list
    // leaves a handle of size zero.
    if (!bytes.empty()) std::memcpy(*types, bytes.data(), bytes.size());
    return kErrNone;
}

// The qualities are read as well as written: with a ceiling of 0x300, a request of 0x400 comes
// back as 0x300 and one of 0x200 is unchanged. Null pointers are skipped, the time is always 0,
// and the type, depth and rectangle have no effect.
VYStatus VD_GetCompressionTime(DigitizerGlobals* g, OSType, int16_t, Rect*, CodecQ* spatial, CodecQ* temporal,
                               uint32_t* time) {
    g->state.calls.push_back(kVDGetCompressionTimeSelect);
    if (spatial) *spatial = std::min(*spatial, g->state.mostQuality);
    if (temporal) *temporal = std::min(*temporal, g->state.mostQuality);
    if (time) *time = 0;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kDigitizerSelectors[] = {
    ROW(ComponentVersion, VD_Version),
    CANDO,
    ROW(ComponentClose, VD_Close),
    ROW(ComponentOpen, VD_Open),
    ROW(VDGetCompressionTypes, VD_GetCompressionTypes),
    ROW(VDGetCompressionTime, VD_GetCompressionTime),
};
// clang-format on
constexpr SelectorRange kDigitizerRanges[] = {{0x62}};
constexpr SelectorTable kDigitizerTable{kDigitizerSelectors, 4, kDigitizerRanges};

VYStatus DigitizerDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kDigitizerTable>(p, storage);
}

// Fills a 64-byte field whose other bytes must already be zero. A 100-character string stores a
// length of 100 but only its first 63 characters, so the field after it is not overrun.
void PutText(uint8_t* field, const std::string& s) {
    // A length byte and up to 63 characters; a longer length is written as given, for the tests of a
    // reader that must cut it.
    field[0] = static_cast<uint8_t>(std::min<size_t>(s.size(), 255));
    std::memcpy(field + 1, s.data(), std::min<size_t>(s.size(), 63));
}

// Shifts the bytes out high one first, so the result does not depend on the host: 0x12345678 is
// stored as 12 34 56 78.
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

std::vector<uint8_t> DigitizerRecord(uint32_t codec, OSType codecType, const std::string& typeName,
                                     const std::string& name, uint32_t formatFlags, uint32_t compressFlags) {
    // The zero fill supplies the padding after short names and the last four bytes. The two text
    // fields take 64 bytes each, 8 to 71 and 72 to 135, which puts the flags at 136 and 140.
    std::vector<uint8_t> r(148, 0);
    Put32(r.data(), codec);
    Put32(r.data() + 4, codecType);
    PutText(r.data() + 8, typeName);
    PutText(r.data() + 72, name);
    Put32(r.data() + 136, formatFlags);
    Put32(r.data() + 140, compressFlags);
    return r;
}

RegisteredTestDigitizer::RegisteredTestDigitizer() {
    const ComponentRegistration r{{FourCC("vdig"), FourCC("test"), FourCC("test"), 0, 0},
                                  DigitizerDispatch,
                                  "Test video digitizer",
                                  "",
                                  1};
    component = RegisterComponentWithEntry(r);
}

RegisteredTestDigitizer::~RegisteredTestDigitizer() {
    if (component) UnregisterComponent(component);
}

// Returns null if the open fails. The caller closes the instance.
ComponentInstance RegisteredTestDigitizer::Open() const {
    ComponentInstance ci = nullptr;
    if (OpenAComponent(component, &ci) != kErrNone) return nullptr;
    return ci;
}

// Null if the instance has no storage. Set the state before making the calls that should see it.
TestDigitizerState* RegisteredTestDigitizer::State(ComponentInstance digitizer) {
    auto* g = static_cast<DigitizerGlobals*>(GetComponentInstanceStorage(digitizer));
    return g ? &g->state : nullptr;
}
