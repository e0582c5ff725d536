// The standard audio compression component's properties from untrusted bytes: a run of gets and
// sets of any class and ID of its tables (and some outside them), with values and sizes taken
// from the bytes, and listeners added and removed between them. Every call must answer with a
// status and never read or write outside the value it is given.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "compression/audio/std_audio_compression.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/property_list.h"
#include "host/components/component_properties.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kIDs[] = {
    FourCC("osbd"), FourCC("isbd"), FourCC("crb#"), FourCC("avb#"), FourCC("apb#"), FourCC("pref"), FourCC("xprc"),
    FourCC("icly"), FourCC("clay"), FourCC("icln"), FourCC("clyn"), FourCC("crl#"), FourCC("avl#"), FourCC("vln#"),
    FourCC("apl#"), FourCC("pln#"), FourCC("ssta"), FourCC("acf#"), FourCC("cnm#"), FourCC("crf#"), FourCC("ikki"),
    FourCC("kuki"), FourCC("shee"), FourCC("osdh"), FourCC("isdh"), FourCC("opn?"), FourCC("!vbr"), FourCC("crr#"),
    FourCC("avr#"), FourCC("apr#"), FourCC("cdst"), FourCC("crlp"), FourCC("qlty"), FourCC("brat"), FourCC("reco"),
    FourCC("xops"), FourCC("fexf"), FourCC("prmv"), FourCC("prtk"), FourCC("chlp"), FourCC("list"), FourCC("fstr"),
    FourCC("asum"), FourCC("bstr"), FourCC("rstr"), FourCC("lstr"), FourCC("sstr"), FourCC("zzzz")};
constexpr OSType kClasses[] = {kStdAudioPropertyClass, kStdAudioTextPropertyClass, kStdAudioPropertyInfoClass,
                               kStdAudioInputConverterClass, kStdAudioOutputConverterClass, kStdAudioMixerGlobalClass,
                               FourCC("zzzz")};

void Listener(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void*) {}

// Releases what a get hands out: the object types are references the caller owns.
void ReleaseObject(OSType type, const std::vector<uint8_t>& value) {
    if (value.size() < sizeof(void*)) return;
    void* object = nullptr;
    std::memcpy(&object, value.data(), sizeof object);
    if (!object) return;
    if (type == FourCC("snds")) {
        DisposeHandle(static_cast<Handle>(object));
    } else if (type == FourCC("cfst") || type == FourCC("cfar") || type == FourCC("cfdt") || type == FourCC("cfma")) {
        BKRelease(object);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    VistrelInitialize();
    ComponentInstance ci = OpenDefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType);
    if (!ci) return 0;
    size_t at = 0;
    auto take = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    for (int step = 0; step < 64 && at < size; ++step) {
        const uint8_t op = take();
        const OSType propClass = (op & 0x80) ? kClasses[take() % std::size(kClasses)] : kStdAudioPropertyClass;
        const OSType id = kIDs[take() % std::size(kIDs)];
        const size_t n = std::min<size_t>(take(), size - at);
        std::vector<uint8_t> value(data + at, data + at + n);
        at += n;
        switch (op & 3) {
            case 0: {
                ComponentValueType type = 0;
                ByteCount need = 0;
                UInt32 flags = 0;
                if (VYGetComponentPropertyInfo(ci, propClass, id, &type, &need, &flags) != kErrNone) break;
                std::vector<uint8_t> out(std::max<size_t>(n, 1));
                ByteCount used = 0;
                if (VYGetComponentProperty(ci, propClass, id, out.size(), out.data(), &used) == kErrNone)
                    ReleaseObject(type, out);
                break;
            }
            case 1: {
                // Object values are made from the bytes (the value holds a reference, never the bytes
                // themselves): a handle for the settings state and sound descriptions, a property
                // list for the codec settings.
                const bool handle = id == FourCC("ssta") || id == FourCC("isdh") || id == FourCC("osdh");
                if (propClass == kStdAudioPropertyClass && (handle || id == FourCC("cdst"))) {
                    if (handle) {
                        Handle h = nullptr;
                        if (PtrToHand(value.data(), &h, static_cast<Size>(value.size())) != kErrNone) break;
                        VYSetComponentProperty(ci, propClass, id, sizeof h, &h);
                        DisposeHandle(h);
                    } else {
                        BKTypeRef list = nullptr;
                        BKPropertyListCreateFromXMLData(value.data(), value.size(), &list);
                        VYSetComponentProperty(ci, propClass, id, sizeof list, &list);
                        BKRelease(list);
                    }
                    break;
                }
                VYSetComponentProperty(ci, propClass, id, n, (op & 0x40) ? nullptr : value.data());
                break;
            }
            case 2:
                VYAddComponentPropertyListener(ci, propClass, id, Listener, nullptr);
                break;
            default:
                VYRemoveComponentPropertyListener(ci, propClass, id, Listener, nullptr);
                break;
        }
    }
    CloseComponent(ci);
    return 0;
}
