// Sound descriptions from untrusted bytes: every property, the conversion, the
// extensions (read, replaced, removed) and the codec configuration readers must refuse
// damaged input with a status and never read outside the handle.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/memory/memory.h"
#include "host/sound/channel_layout.h"
#include "host/sound/codec_config.h"
#include "host/sound/sound_description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    // The handle is exactly as long as the input, with no slack after the last byte.
    Handle d = NewHandle(static_cast<Size>(size));
    if (!d) return 0;
    if (size) std::memcpy(*d, data, size);
    // The layout comes last because its branch writes to the description; the other properties are
    // read from the input as it came.
    for (OSType id : {kVYSoundDescStoredStreamDescription,
                      kVYSoundDescDecodeStreamDescription,
                      kVYSoundDescCodecMagicCookie, kVYSoundDescChannelLayout}) {
        UInt32 need = 0;
        if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass, id, &need, nullptr) != kErrNone)
            continue;
        // One byte extra keeps the vector from being empty, so data() can be used even when need
        // is 0.
        std::vector<uint8_t> value(need + 1);
        if (VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass, id, need, value.data(),
                                          nullptr) != kErrNone)
            continue;
        if (id == kVYSoundDescChannelLayout && need) {
            auto* layout = reinterpret_cast<AudioChannelLayout*>(value.data());
            // The count and the comparison run only on a layout that passed validation against its
            // size.
            if (ValidateAudioChannelLayout(layout, need) == kErrNone) {
                GetAudioChannelCountFromLayout(layout);
                AudioChannelLayoutsAreEquivalent(layout, layout);
                VYSoundDescriptionSetProperty(d, kSoundDescriptionPropertyClass, id, need, layout);
            }
        }
    }
    AudioStreamBasicDescription f;
    UInt32 fs = sizeof f;
    // Source and result are passed by address, the handle itself being the source data, hence
    // sizeof d and not the length of its contents.
    VYConvertSoundDescription(&d, &f, kSoundDescriptionKind, kStreamDescriptionKind, sizeof d, &fs);
    // Every other version and the cookie: whatever is made must read back.
    for (OSType kind : {kSoundDescriptionKindVersion1, kSoundDescriptionKindVersion2, kSoundDescriptionKindLowest,
                        kMagicCookieKind}) {
        Handle made = nullptr;
        UInt32 size = sizeof made;
        if (VYConvertSoundDescription(&d, &made, kSoundDescriptionKind, kind, sizeof d, &size) != kErrNone) continue;
        // A cookie is not a sound description, so only the other kinds are read back.
        if (kind != kMagicCookieKind) {
            AudioStreamBasicDescription again;
            SoundDescriptionStreamFormats(made, &again, nullptr);
        }
        DisposeHandle(made);
    }
    for (OSType type : {kSoundExtensionWave, kSoundExtensionEsds, kSoundExtensionChannelLayout,
                        kSoundExtensionALAC, kSoundExtensionFLAC, kSoundExtensionAC3}) {
        Handle ext = nullptr;
        if (GetSoundDescriptionExtension(d, &ext, type) != kErrNone) continue;
        const size_t n = static_cast<size_t>(GetHandleSize(ext));
        // Points into the block of ext, so ext must stay allocated until the parsers are done.
        const auto* p = reinterpret_cast<const uint8_t*>(*ext);
        EsdsInfo es;
        AudioSpecificConfig asc;
        AlacConfig alac;
        FlacStreamInfo flac;
        AC3Config ac3;
        // The inner config is parsed only when the outer parse succeeded and found one.
        if (ParseEsds(p, n, es) == kErrNone && es.specificInfo)
            ParseAudioSpecificConfig(es.specificInfo, es.specificInfoSize, asc);
        // Every parser gets every extension, whatever its type, so each also meets data meant for
        // another format.
        ParseAlacConfig(p, n, alac);
        ParseFlacConfig(p, n, flac);
        ParseAC3Config(p, n, ac3);
        // The extension is put back from its own copy and then removed, so later types are looked
        // up in an already edited description.
        AddSoundDescriptionExtension(d, ext, type);
        RemoveSoundDescriptionExtension(d, type);
        // The copy is released here, apart from the description, which is disposed of after the
        // loop.
        DisposeHandle(ext);
    }
    DisposeHandle(d);
    return 0;
}
