// The standard audio compression component's settings from untrusted bytes: the first byte picks
// a settings atom container or a settings state, the rest are its bytes, applied to an instance
// with a 2-channel source; then the settings are written both ways and as text. Every call must
// answer with a status and never read outside what it is given.
#include <cstdint>
#include <cstring>

#include "bundle/bundle.h"
#include "compression/audio/std_audio_compression.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkbase.h"
#include "host/components/component_properties.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    VistrelInitialize();
    ComponentInstance ci = OpenDefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType);
    if (!ci) return 0;
    AudioStreamBasicDescription source{};
    source.mSampleRate = 44100;
    source.mFormatID = kSonorelFormatLinearPCM;
    source.mFormatFlags = 0xE;
    source.mBytesPerPacket = source.mBytesPerFrame = 4;
    source.mFramesPerPacket = 1;
    source.mChannelsPerFrame = 2;
    source.mBitsPerChannel = 16;
    VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("isbd"), sizeof source, &source);
    if (data[0] & 1) {
        VYAtomContainer c = nullptr;
        if (VYNewAtomContainerFromBytes(data + 1, size - 1, &c) == kErrNone) {
            SCSetSettingsFromAtomContainer(ci, c);
            VYDisposeAtomContainer(c);
        }
    } else {
        Handle h = nullptr;
        if (PtrToHand(data + 1, &h, static_cast<Size>(size - 1)) == kErrNone) {
            VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("ssta"), sizeof h, &h);
            DisposeHandle(h);
        }
    }
    VYAtomContainer out = nullptr;
    if (SCGetSettingsAsAtomContainer(ci, &out) == kErrNone) VYDisposeAtomContainer(out);
    Handle state = nullptr;
    ByteCount used = 0;
    if (VYGetComponentProperty(ci, kStdAudioPropertyClass, FourCC("ssta"), sizeof state, &state, &used) == kErrNone)
        DisposeHandle(state);
    Handle text = nullptr;
    if (SCGetSettingsAsText(ci, &text) == kErrNone) DisposeHandle(text);
    CloseComponent(ci);
    return 0;
}
