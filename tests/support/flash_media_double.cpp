/*
 * Registers a Flash media handler whose hook records each Flash call and answers it from the
 * tables of the living FlashMediaDouble. The component entry is a plain function with no pointer
 * to the double, so the constructor publishes it in `gDouble` and the destructor clears it.
 * Selectors outside the Flash range are not recorded and get no answer from the hook.
 */
#include "tests/support/flash_media_double.h"

#include <cstring>
#include <optional>

#include "host/core/status.h"
#include "host/interfaces/flashmedia_glue.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "tests/support/stacked_media_handler.h"

namespace vistrel::test {
namespace {

FlashMediaDouble* gDouble = nullptr;

// Reads argument `i`, or a zero value when the call carried fewer arguments, so a short call can't
// read past its parameters.
template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return i < p->ParameterCount() ? FromComponentSlot<T>(p->params[i]) : T{};
}

// A null text is recorded as "(null)", which keeps it apart from an empty one in the test's
// expectations.
std::string Text(const ComponentParameters* p, size_t i) {
    const char* s = Arg<const char*>(p, i);
    return s ? std::string(s) : std::string("(null)");
}

// Turns a table lookup into a call's answer. An unlisted entry leaves `*out` untouched and gives
// `unknownStatus`; a listed one succeeds even without an out pointer.
VYStatus Time(const std::optional<TimeValue>& t, TimeValue* out) {
    if (!t) return gDouble->unknownStatus;
    if (out) *out = *t;
    return kErrNone;
}

std::optional<VYStatus> FlashHook(StackedMediaGlobals*, ComponentParameters* p) {
    if (!gDouble || p->what < kFlashMediaSetPanSelect || p->what > kFlashMediaGetSupportedSwfVersionSelect)
        return std::nullopt;
    FlashMediaCall call{p->what, {}, {}};
    // Cases that only record keep this status; those that look something up replace it.
    VYStatus result = gDouble->callStatus;
    switch (p->what) {
        case kFlashMediaSetPanSelect:
            call.numbers = {Arg<SInt16>(p, 0), Arg<SInt16>(p, 1)};
            break;
        case kFlashMediaSetZoomSelect:
            call.numbers = {Arg<SInt16>(p, 0)};
            break;
        case kFlashMediaSetZoomRectSelect:
            call.numbers = {Arg<SInt32>(p, 0), Arg<SInt32>(p, 1), Arg<SInt32>(p, 2), Arg<SInt32>(p, 3)};
            break;
        case kFlashMediaIDToRefConSelect:
        {
            const SInt32 id = Arg<SInt32>(p, 0);
            call.numbers = {id};
            auto* out = Arg<RefConType*>(p, 1);
            if (!out) {
                result = kErrParam;
                break;
            }
            // Only the low 16 bits select the object, so IDs 0x20005 and 0x10005 both find the
            // entry for 5. An unlisted tag answers 0 and still succeeds.
            const auto it = gDouble->objects.find(id & 0xFFFF);
            *out = it == gDouble->objects.end() ? 0 : it->second;
            result = kErrNone;
            break;
        }
        case kFlashMediaFrameNumberToMovieTimeSelect: {
            const SInt32 frame = Arg<SInt32>(p, 0);
            call.numbers = {frame};
            const auto it = gDouble->frames.find(frame);
            result = Time(it == gDouble->frames.end() ? std::nullopt : std::optional<TimeValue>(it->second),
                          Arg<TimeValue*>(p, 1));
            break;
        }
        case kFlashMediaFrameLabelToMovieTimeSelect: {
            call.texts = {Text(p, 0)};
            const auto it = gDouble->labels.find(call.texts[0]);
            result = Time(it == gDouble->labels.end() ? std::nullopt : std::optional<TimeValue>(it->second),
                          Arg<TimeValue*>(p, 1));
            break;
        }
        case kFlashMediaGetFlashVariableSelect:
        {
            call.texts = {Text(p, 0), Text(p, 1)};
            auto* out = Arg<Handle*>(p, 2);
            // Cleared before the checks, so each failure below leaves the caller a null handle.
            if (out) *out = nullptr;
            result = kErrParam;
            if (!out || !gDouble->hasPlayer || !Arg<const char*>(p, 0) || !Arg<const char*>(p, 1)) break;
            const auto it = gDouble->variables.find({call.texts[0], call.texts[1]});
            // An unlisted variable is not an error: it becomes an empty text, a handle of one zero
            // byte.
            const std::string value = it == gDouble->variables.end() ? std::string() : it->second;
            *out = NewHandle(static_cast<Size>(value.size() + 1));
            if (!*out) {
                result = kErrMemFull;
                break;
            }
            std::memcpy(**out, value.c_str(), value.size() + 1);
            result = kErrNone;
            break;
        }
        case kFlashMediaSetFlashVariableSelect:
            call.texts = {Text(p, 0), Text(p, 1), Text(p, 2)};
            call.numbers = {Arg<Boolean>(p, 3) ? 1 : 0};
            break;
        case kFlashMediaDoButtonActionsSelect:
            call.texts = {Text(p, 0)};
            call.numbers = {Arg<SInt32>(p, 1), Arg<SInt32>(p, 2)};
            break;
        // Other selectors in the range are recorded with no arguments and answer `callStatus`.
        default:
            break;
    }
    // Reached after failures as well, since the cases leave the switch by break; a refused call is
    // therefore in the record too.
    gDouble->calls.push_back(std::move(call));
    return result;
}

}  // namespace

FlashMediaDouble::FlashMediaDouble() {
    ComponentRegistration reg{};
    reg.description = {kMediaHandlerComponentType, kMediaType, FourCC("test"), 0, 0};
    reg.entry = StackedMediaEntry<FlashHook>;
    reg.name = "Flash Media Double";
    component_ = RegisterComponentWithEntry(reg);
    // Met before the bundle's own Flash handler by the tracks made while the double lives.
    if (component_) SetDefaultComponent(component_, kSetDefaultComponentSubType);
    gDouble = this;
}

FlashMediaDouble::~FlashMediaDouble() {
    // Cleared first, so a call that arrives during unregistering finds no double and is not
    // recorded.
    gDouble = nullptr;
    if (component_) UnregisterComponent(component_);
}

}  // namespace vistrel::test
