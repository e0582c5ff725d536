/*
 * Implements a component whose answers come from the script that `current` points to at the time
 * of each call. Opening an instance makes its globals and a base exporter whose target is that
 * instance. Dispatch handles the component calls itself, answers the selectors the script offers
 * and delegates the rest to the base. The export paths share RunPath, which calls back through the
 * instance, so what it records is what an outside caller would be told. The script is shared by
 * all open instances and has no lock, and it must outlive the calls made while `current` points to
 * it.
 */
#include "tests/support/scripted_graphics_exporter.h"

#include <cstring>

#include "host/components/component_base.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"

// Not owned. While it is null, every graphics export selector goes to the base.
ScriptedGraphicsExporter* ScriptedGraphicsExporter::current = nullptr;

namespace {

struct Globals {
    ComponentInstance self = nullptr, target = nullptr, base = nullptr;
};

template <class T>
T Arg(const ComponentParameters* p, size_t i) {
    return FromComponentSlot<T>(p->params[i]);
}

// Serves both CanDo and the routing in Dispatch, so the two agree. Related selectors share one
// flag: a test cannot offer a setter without its getter. The default type and creator are offered
// whatever the script says.
bool Offers(const ScriptedGraphicsExporter* s, SInt16 selector) {
    switch (selector) {
        case kGraphicsExportCanTranscodeSelect:
        case kGraphicsExportDoTranscodeSelect:
            return s->offersTranscode;
        case kGraphicsExportSetDontRecompressSelect:
        case kGraphicsExportGetDontRecompressSelect:
            return s->offersDontRecompress;
        case kGraphicsExportCanUseCompressorSelect:
        case kGraphicsExportDoUseCompressorSelect:
            return s->offersCompressor;
        case kGraphicsExportDoStandaloneExportSelect:
            return s->offersStandalone;
        case kGraphicsExportSetHuelinkProfileSelect:
        case kGraphicsExportGetHuelinkProfileSelect:
            return s->offersProfile;
        case kGraphicsExportGetDefaultFileTypeAndCreatorSelect:
            return true;
        default:
            return false;
    }
}

VYStatus RunPath(Globals* g, ScriptedGraphicsExporter* s, const char* name) {
    // Noted before anything can fail, so `calls` also lists paths that return an error.
    s->calls.push_back(name);
    Handle profile = nullptr;
    // Asks the instance rather than reading s->profile, so the base answers when the script offers
    // no profile. The handle received is this function's to dispose; without one,
    // profileDuringPath keeps its earlier value.
    if (GraphicsExportGetHuelinkProfile(g->self, &profile) == kErrNone && profile != nullptr) {
        s->profileDuringPath.assign(*profile, static_cast<size_t>(GetHandleSize(profile)));
        DisposeHandle(profile);
    }
    ComponentInstance importer = nullptr;
    if (GraphicsExportGetInputGraphicsImporter(g->self, &importer) == kErrNone)
        GraphicsImportGetFlags(importer, &s->importerFlagsDuringPath);
    // Empty `writes` leaves the output untouched. A failed write returns its own error in place of
    // pathStatus.
    if (!s->writes.empty()) {
        if (VYStatus err = GraphicsExportWriteOutputData(g->self, s->writes.data(), static_cast<UInt32>(s->writes.size())))
            return err;
    }
    return s->pathStatus;
}

VYStatus Dispatch(ComponentParameters* p, void* storage) {
    auto* g = static_cast<Globals*>(storage);
    ScriptedGraphicsExporter* s = ScriptedGraphicsExporter::current;
    switch (p->what) {
        case kComponentOpenSelect: {
            auto self = Arg<ComponentInstance>(p, 0);
            g = new Globals;
            g->self = g->target = self;
            // Stored before the base is opened, so the globals can be reached from the instance
            // even if that open fails.
            SetComponentInstanceStorage(self, g);
            if (VYStatus err = OpenADefaultComponent(FourCC("grex"), FourCC("base"), &g->base)) return err;
            // Lets calls the base makes on its target come back to this exporter, where the script
            // can answer them.
            return ComponentSetTarget(g->base, self);
        }
        case kComponentCloseSelect:
            if (g) {
                CloseComponent(g->base);
                delete g;
            }
            return kErrNone;
        case kComponentVersionSelect:
            return 0x00010000;
        case kComponentTargetSelect:
            g->target = Arg<ComponentInstance>(p, 0);
            return kErrNone;
        case kComponentCanDoSelect: {
            const auto selector = Arg<SInt16>(p, 0);
            // Negative selectors are the standard component calls, claimed without consulting the
            // script. For the others the base has the last word.
            if (selector < 0 || (s && Offers(s, selector))) return 1;
            return CallComponentCanDo(g->base, selector);
        }
        default:
            break;
    }
    // With offersTranscode false, for example, a transcode call goes to the base exactly as if
    // this exporter had no such path.
    if (s == nullptr || !Offers(s, p->what)) return DelegateComponentCall(p, g->base);
    switch (p->what) {
        case kGraphicsExportGetDontRecompressSelect:
            if (auto* out = Arg<Boolean*>(p, 0)) *out = s->dontRecompress;
            return kErrNone;
        case kGraphicsExportSetDontRecompressSelect:
            s->dontRecompress = Arg<Boolean>(p, 0);
            return kErrNone;
        case kGraphicsExportCanTranscodeSelect:
            *Arg<Boolean*>(p, 0) = s->canTranscode;
            return kErrNone;
        case kGraphicsExportDoTranscodeSelect:
            return RunPath(g, s, "transcode");
        case kGraphicsExportCanUseCompressorSelect: {
            if (auto* can = Arg<Boolean*>(p, 0)) *can = s->canUseCompressor;
            // The container is created whatever status or answer the script gives, so a caller
            // that passed a pointer has one to dispose even on an error.
            if (auto* settings = Arg<VYAtomContainer*>(p, 1)) VYNewAtomContainer(settings);
            return s->canUseCompressorStatus;
        }
        case kGraphicsExportDoUseCompressorSelect:
            return RunPath(g, s, "compressor");
        case kGraphicsExportDoStandaloneExportSelect:
            return RunPath(g, s, "standalone");
        // No profile is a success with a null handle, which RunPath checks for. Otherwise the
        // caller gets a new handle holding a copy of the bytes.
        case kGraphicsExportGetHuelinkProfileSelect: {
            auto* out = Arg<Handle*>(p, 0);
            *out = nullptr;
            if (!s->profile.empty()) return PtrToHand(s->profile.data(), out, static_cast<Size>(s->profile.size()));
            return kErrNone;
        }
        case kGraphicsExportSetHuelinkProfileSelect: {
            // A scripted failure leaves the stored profile as it was.
            if (s->setProfileStatus) return s->setProfileStatus;
            // A null handle removes the profile. Other handles are copied from, so the caller
            // still owns the one it passed.
            Handle h = Arg<Handle>(p, 0);
            if (h == nullptr)
                s->profile.clear();
            else
                s->profile.assign(*h, static_cast<size_t>(GetHandleSize(h)));
            return kErrNone;
        }
        case kGraphicsExportGetDefaultFileTypeAndCreatorSelect: {
            auto* type = Arg<OSType*>(p, 0);
            auto* creator = Arg<OSType*>(p, 1);
            // Either pointer may be null, but not both.
            if (!type && !creator) return kErrParam;
            if (type) *type = s->defaultType;
            if (creator) *creator = s->defaultCreator;
            return kErrNone;
        }
        default:
            return DelegateComponentCall(p, g->base);
    }
}

}  // namespace

Component ScriptedGraphicsExporter::Register() {
    // The static registers the component on the first call; later calls return the same one.
    static Component component = RegisterComponentWithEntry(
        {{FourCC("grex"), kScriptedGraphicsExporterSubType, FourCC("test"), 0, 0}, Dispatch, "Scripted", nullptr,
         0x00010000});
    return component;
}
