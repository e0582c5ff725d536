/*
 * A sound compressor component is registered with the C++ object as its refcon, one instance of it
 * is opened, and a file-wide pointer lets the audio component's lookup hook find that instance. A
 * lookup records the converter asking; an options request then reaches the dispatcher, which
 * either answers whether a dialog exists or runs one. The hook and the pointer are single globals,
 * so one object at a time is in effect.
 */
#include "tests/support/legacy_options_codec.h"

#include <cstring>

#include "compression/audio/std_audio_compression.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/sound_types.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/sound/audio_converter.h"

namespace test_support {

namespace {

LegacyOptionsCodec* gCurrent = nullptr;  // the one the audio component finds

}  // namespace

LegacyOptionsCodec::LegacyOptionsCodec() {
    ComponentRegistration r{};
    r.description = {kSoundCompressorComponentType, FourCC("tlgo"), FourCC("test"), 0, 0};
    r.entry = &LegacyOptionsCodec::Entry;
    r.name = "Test Codec With Options";
    r.version = 0x00010000;
    component_ = RegisterComponentWithEntry(r);
    // The refcon has to be set before OpenComponent, because the open call (-1 in Entry) copies it
    // into the instance's storage, where later calls find the object.
    SetComponentRefcon(component_, reinterpret_cast<RefConType>(this));
    instance_ = OpenComponent(component_);
    gCurrent = this;
    StdAudioSetClassicCompressorProc(&LegacyOptionsCodec::Find);
}

LegacyOptionsCodec::~LegacyOptionsCodec() {
    // The hook goes first, so no lookup can hand out the instance once it is closed.
    StdAudioSetClassicCompressorProc(nullptr);
    gCurrent = nullptr;
    CloseComponent(instance_);
    UnregisterComponent(component_);
}

VYStatus LegacyOptionsCodec::Find(SonorelConverterRef converter, ComponentInstance* compressor) {
    *compressor = nullptr;
    // With no object alive the lookup still succeeds, answering a null compressor.
    if (!gCurrent) return kErrNone;
    ++gCurrent->lookups;
    gCurrent->converter_ = converter;
    *compressor = gCurrent->instance_;
    return kErrNone;
}

VYStatus LegacyOptionsCodec::Entry(ComponentParameters* p, void* storage) {
    switch (p->what) {
        case -1: {
            auto self = reinterpret_cast<ComponentInstance>(p->params[0]);
            SetComponentInstanceStorage(self, reinterpret_cast<void*>(GetComponentRefcon(self)));
            return kErrNone;
        }
        case -2:
            return kErrNone;
        case 0x103:
        case 0x104:
            break;
        default:
            return kErrBadComponentSelector;
    }
    auto* codec = static_cast<LegacyOptionsCodec*>(storage);
    const OSType selector = static_cast<OSType>(p->params[1]);
    void* info = reinterpret_cast<void*>(p->params[2]);
    if (selector != kSoundInfoOptionsDialog) return kErrParam;
    // 0x103 only reports, writing 1 or 0 through info, which must not be null; 0x104 ignores info
    // and runs the dialog.
    if (p->what == 0x103) {
        if (!info) return kErrParam;
        *static_cast<SInt16*>(info) = codec->hasDialog ? 1 : 0;
        return kErrNone;
    }
    return codec->RunDialog();
}

VYStatus LegacyOptionsCodec::RunDialog() {
    ++shown;
    // The inner call is made before this dialog exists, with shown already raised.
    if (reenter) reentered.push_back(SCAudioInvokeLegacyCodecOptionsDialog(reenter));
    DialogResourceBytes<128> b;
    b.I16(2);
    b.Item(kDialogItemButton, 60, 120, 80, 180, 0, 0, 1, 0, "OK");
    b.Item(kDialogItemButton, 60, 40, 80, 100, 0, 0, 1, 0, "Cancel");
    Handle items = NewHandle(static_cast<Size>(b.size));
    if (!items) return kErrMemFull;
    std::memcpy(*items, b.bytes.data(), b.size);
    DialogRef dialog = VYNewDialogFromItems(items);
    DisposeHandle(items);
    if (!dialog) return DialogError();
    ShowWindow(GetDialogWindow(dialog));
    answer = 0;
    ModalDialog(nullptr, &answer);
    VYCloseDialog(dialog);
    // The cookie is written only for item 1, and needs a converter remembered from an earlier
    // Find.
    if (answer == 1 && !cookieOnOK.empty() && converter_)
        AudioConverterSetProperty(converter_, kSonorelConverterCompressionMagicCookie,
                                  static_cast<UInt32>(cookieOnOK.size()), cookieOnOK.data());
    return dialogStatus;
}

}  // namespace test_support
