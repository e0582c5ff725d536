/*
 * Implements a graphics exporter component that sits on top of another one. Dispatch receives
 * every call: Open creates the instance's Globals and opens the inner exporter, Close releases
 * both, and the remaining selectors are answered here or delegated to the inner exporter. The
 * static fields of LayeredGraphicsExporter steer this and are shared by all instances, so
 * innerSubType has to be set before an instance is opened.
 */
#include "tests/support/layered_graphics_exporter.h"

#include "host/atoms/atom_container.h"
#include "host/components/component_base.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/graphicsexport_glue.h"

// Neither Register nor Dispatch resets these, so values and counts carry over from one test to the
// next unless the test sets them again.
OSType LayeredGraphicsExporter::innerSubType = 0;
OSType LayeredGraphicsExporter::settingsCodecType = 0;
SInt16 LayeredGraphicsExporter::settingsDepth = 0;
bool LayeredGraphicsExporter::overridesDimensions = false;
Rect LayeredGraphicsExporter::dimensions{};
std::map<SInt16, int> LayeredGraphicsExporter::heard;
int LayeredGraphicsExporter::failWriteAt = 0;
VYStatus LayeredGraphicsExporter::failWriteStatus = 0;

namespace {

struct Globals {
    ComponentInstance self = nullptr, inner = nullptr;
};

// On success the caller owns the new container. On failure it is disposed of here and the caller's
// pointer stays null.
VYStatus OwnSettings(VYAtomContainer* out) {
    *out = nullptr;
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    VYAtom video = 0;
    VYStatus err = VYInsertChild(c, kParentAtomIsContainer, FourCC("vide"), 1, 0, 0, nullptr, &video);
    // Big-endian fields: the codec type at byte 0, the depth at byte 8 and a 32-bit 1024 at byte
    // 10. Bytes 4 to 7 stay zero. A depth of 24 is stored as 00 18.
    UInt8 b[14] = {};
    StoreBE32(b, LayeredGraphicsExporter::settingsCodecType);
    StoreBE16(b + 8, static_cast<UInt16>(LayeredGraphicsExporter::settingsDepth));
    StoreBE32(b + 10, 1024);
    // Goes inside the 'vide' atom, so it is tried only once that atom exists. An error from either
    // insertion reaches the same cleanup below.
    if (err == kErrNone) err = VYInsertChild(c, video, FourCC("sptl"), 1, 0, sizeof b, b, nullptr);
    if (err) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *out = c;
    return kErrNone;
}

VYStatus Dispatch(ComponentParameters* p, void* storage) {
    auto* g = static_cast<Globals*>(storage);
    // Counted before the switch, so opens, closes and calls that fail are included, and the write
    // case below sees a count that already contains the current call.
    ++LayeredGraphicsExporter::heard[p->what];
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = FromComponentSlot<ComponentInstance>(p->params[0]);
            g = new Globals;
            g->self = self;
            // Stored before the inner exporter is opened, so the globals already belong to the
            // instance if that step fails and returns early.
            SetComponentInstanceStorage(self, g);
            if (VYStatus err = OpenADefaultComponent(FourCC("grex"), LayeredGraphicsExporter::innerSubType, &g->inner))
                return err;
            return ComponentSetTarget(g->inner, self);
        }
        case kComponentCloseSelect:
            if (g) {
                CloseComponent(g->inner);
                delete g;
            }
            return kErrNone;
        case kComponentCanDoSelect:
            // The inner exporter answers for the layer too, including for the selectors handled
            // here.
            return CallComponentCanDo(g->inner, FromComponentSlot<SInt16>(p->params[0]));
        case kGraphicsExportGetSettingsAsAtomContainerSelect: {
            auto* out = FromComponentSlot<VYAtomContainer*>(p->params[0]);
            if (out == nullptr) return kErrParam;
            return OwnSettings(out);
        }
        case kGraphicsExportGetInputImageDimensionsSelect:
            if (LayeredGraphicsExporter::overridesDimensions) {
                auto* out = FromComponentSlot<Rect*>(p->params[0]);
                if (out == nullptr) return kErrParam;
                *out = LayeredGraphicsExporter::dimensions;
                return kErrNone;
            }
            return DelegateComponentCall(p, g->inner);
        case kGraphicsExportWriteOutputDataSelect:
            // With failWriteAt 3, writes 1 and 2 are delegated, the third returns the chosen
            // status, and the fourth is delegated again. The count is the one in heard, so it
            // spans instances.
            if (LayeredGraphicsExporter::failWriteAt != 0 &&
                LayeredGraphicsExporter::heard[p->what] == LayeredGraphicsExporter::failWriteAt)
                return LayeredGraphicsExporter::failWriteStatus;
            return DelegateComponentCall(p, g->inner);
        default:
            return DelegateComponentCall(p, g->inner);
    }
}

}  // namespace

Component LayeredGraphicsExporter::Register() {
    // The static registers the component on the first call; later calls return the same one.
    static Component component = RegisterComponentWithEntry(
        {{FourCC("grex"), kLayeredGraphicsExporterSubType, FourCC("test"), 0, 0}, Dispatch, "Layered", nullptr,
         0x00010000});
    return component;
}
