/*
 * Moves sound settings between a sound description and the standard sound compression component,
 * in both directions. Fields are read and written big-endian at fixed offsets, so the two
 * functions must agree on those offsets: 4, 24, 26 and 32. Each direction stops at the first item
 * that fails, apart from the optional 'wave' extension on the way back.
 */
#include "export/formats/sound/std_sound_items.h"

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"

VYStatus HandDescriptionToStdSound(ComponentInstance sc, SoundDescriptionHandle description) {
    const auto* p = reinterpret_cast<const UInt8*>(*description);
    UnsignedFixed rate = LoadBE32(p + 32);
    SInt16 sampleSize = static_cast<SInt16>(LoadBE16(p + 26));
    SInt16 channels = static_cast<SInt16>(LoadBE16(p + 24));
    OSType format = LoadBE32(p + 4);
    Handle wave = nullptr;
    // The scalar fields are copied out first, so the raw pointer is no longer needed once this
    // call works on the handle.
    GetSoundDescriptionExtension(description, &wave, kSoundExtensionWave);
    VYStatus err = SCSetInfo(sc, FourCC("ssrt"), &rate);
    if (!err) err = SCSetInfo(sc, FourCC("ssss"), &sampleSize);
    if (!err) err = SCSetInfo(sc, FourCC("sscc"), &channels);
    if (!err) err = SCSetInfo(sc, FourCC("ssct"), &format);
    if (!err) err = SCSetInfo(sc, FourCC("cdec"), &wave);
    DisposeHandle(wave);
    return err;
}

VYStatus DescriptionFromStdSound(ComponentInstance sc, SoundDescriptionHandle* out) {
    UnsignedFixed rate = 0;
    SInt16 sampleSize = 0, channels = 0;
    OSType format = 0;
    Handle wave = nullptr;
    VYStatus err = SCGetInfo(sc, FourCC("ssrt"), &rate);
    if (!err) err = SCGetInfo(sc, FourCC("ssss"), &sampleSize);
    if (!err) err = SCGetInfo(sc, FourCC("sscc"), &channels);
    if (!err) err = SCGetInfo(sc, FourCC("ssct"), &format);
    if (err) return err;
    // The result is ignored because a format may have no 'wave' extension; the size test below
    // then skips adding one.
    SCGetInfo(sc, FourCC("cdec"), &wave);
    Handle d = NewHandleClear(kSoundDescriptionV0Size);
    if (!d) {
        DisposeHandle(wave);
        return MemErrorOr(kErrMemFull);
    }
    auto* p = reinterpret_cast<UInt8*>(*d);
    StoreBE32(p, kSoundDescriptionV0Size);
    StoreBE32(p + 4, format);
    StoreBE16(p + 14, 1);
    StoreBE16(p + 24, static_cast<UInt16>(channels));
    StoreBE16(p + 26, static_cast<UInt16>(sampleSize));
    StoreBE32(p + 32, rate);
    if (wave && GetHandleSize(wave) > 0) err = AddSoundDescriptionExtension(d, wave, kSoundExtensionWave);
    DisposeHandle(wave);
    // On failure the half-built description is disposed and *out stays untouched; on success the
    // caller owns it.
    if (err) {
        DisposeHandle(d);
        return err;
    }
    *out = d;
    return kErrNone;
}
