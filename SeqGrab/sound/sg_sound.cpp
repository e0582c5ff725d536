// The sound channel: its selector table, registration, opening and closing, the choice of driver and
// every setting of the recorded format; the recording itself is sg_sound_record.cpp.
#include "SeqGrab/sound/sg_sound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "SeqGrab/common/sg_digitizer_sound.h"
#include "SeqGrab/sound/sg_sound_internal.h"
#include "SeqGrab/sound/sg_sound_rates.h"
#include "host/bedrock/text_utils.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgpanel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/settings/settings.h"
#include "host/sound/sound_description.h"

namespace {

// The volume of the play-through mix, 0 to 7, shared by the channels in the process and atomic
// because nothing else guards it. VYSGSetSystemSoundVolume clamps what is stored and
// SGSoundPlayThruLevel reads it.
std::atomic<SInt16> gSystemVolume{7};

// Marks samples with no compression. The setters fold the driver's own uncompressed formats into
// it, so type comparisons elsewhere need to test only this value and 0.
constexpr OSType kNone = FourCC("NONE");
constexpr OSType kRaw = FourCC("raw ");
constexpr OSType kTwos = FourCC("twos");

// Reads a one-word driver setting. On an error the fallback is returned, whatever the driver left
// in the buffer; a caller that must tell a real answer from the fallback passes `status`.
SInt16 Get16(SInt32 device, OSType selector, SInt16 fallback, VYStatus* status = nullptr) {
    SInt16 v[2] = {fallback, 0};  // 'lmet' answers two words
    const VYStatus err = SPBGetDeviceInfo(device, selector, v);
    if (status) *status = err;
    return err ? fallback : v[0];
}
VYStatus Set16(SInt32 device, OSType selector, SInt16 value) { return SPBSetDeviceInfo(device, selector, &value); }

// The settings that change the recorded format test this first and answer kErrSGWrongMode, so the
// format cannot change under a running recording.
bool Recording(const SoundChannelRecord* r) { return r->recording != 0; }

// Ends a setting that changes the recorded format: release, then prepare as before (and preview again
// when the channel was previewing). `earlier`, when set, is the result.
VYStatus Reprepare(SoundChannelRecord* r, VYStatus earlier) {
    // The three flags are copied before the release and written back after the prepare, so the
    // channel returns to the state its client asked for whatever those two calls do to the fields.
    const uint8_t preview = r->requestPreview, record = r->requestRecord, previewing = r->previewing;
    // The call goes through `self`, not straight to SoundRelease, so a component that has targeted
    // this channel sees it too.
    SGRelease(r->self);
    VYStatus err = kErrNone;
    if (preview || record) {
        err = StatusOf(SGPrepare(r->self, preview, record));
        // These are restored even when the prepare failed, so a later setting that succeeds can
        // prepare the channel again.
        r->requestPreview = preview;
        r->requestRecord = record;
        r->previewing = previewing;
        if (err == kErrNone && previewing) err = StatusOf(SGStartPreview(r->self));
    }
    // The caller's own error wins over one from preparing again.
    return earlier ? earlier : err;
}

// Tells whether the driver's samples differ from the recorded ones. Rates are 16.16 and only their
// whole hertz count: 0xAC440000 and 0xAC448000 are both 44100, so that pair alone needs no
// conversion.
void UpdateConversionFlag(SoundChannelRecord* r) {
    r->formatConversion = r->inputSize != r->outputSize || r->inputChannels != r->outputChannels ||
                          (r->inputRate >> 16) != (r->outputRate >> 16);
}

// Fills the scaling record of the input (false) or output (true) format.
VYStatus GetSampleToByteScaling(SoundChannelRecord* r, bool output, SGSoundScaling* s) {
    // An unset channel count is taken as 1, which keeps the frame sizes below from becoming zero.
    const int16_t channels = std::max<int16_t>(output ? r->outputChannels : r->inputChannels, 1);
    const int16_t size = output ? r->outputSize : r->inputSize;
    OSType type = output ? r->outputType : r->inputType;
    // An uncompressed type is settled by the sample size: 8 bits gives 'raw ', other sizes give
    // 'twos'.
    if (type == 0 || type == kNone) type = size == 8 ? kRaw : kTwos;
    CompressionInfo& c = s->info;
    c = CompressionInfo{};
    c.recordSize = 20;
    c.format = type;
    // Without the newer Sound Manager the packet shapes are fixed here, and a format outside these
    // four is refused.
    if (!r->newSoundManager) {
        if (type == kSoundFormat6to1) {
            c.compressionID = kSoundCompressionID6to1;
            c.samplesPerPacket = 6;
            c.bytesPerPacket = 1;
            // A frame here is one packet for each channel: 6:1 turns 6 samples into 1 byte, so a
            // stereo frame is 2 bytes.
            c.bytesPerFrame = static_cast<UInt16>(channels);
            c.bytesPerSample = 1;
        } else if (type == kSoundFormat3to1) {
            c.compressionID = kSoundCompressionID3to1;
            c.samplesPerPacket = 6;
            c.bytesPerPacket = 2;
            // 3:1 turns 6 samples into 2 bytes for each channel, so a stereo frame is 4 bytes.
            c.bytesPerFrame = static_cast<UInt16>(2 * channels);
            c.bytesPerSample = 1;
        } else if (type == kRaw || type == kTwos) {
            // compressionID stays 0 here, which selects the shift arithmetic below. 16-bit stereo
            // gives 2 bytes per packet and 4 per frame.
            c.samplesPerPacket = 1;
            c.bytesPerPacket = c.bytesPerSample = static_cast<UInt16>(size / 8);
            c.bytesPerFrame = static_cast<UInt16>(size / 8 * channels);
        } else {
            return kErrSoundInvalidCompression;
        }
    } else {
        // The output's packet shape may depend on the codec settings, so the channel's own sample
        // description is consulted first. It is asked through `own`, which bypasses a component
        // that has targeted the channel.
        if (output) {
            Handle d = NewHandle(0);
            if (d && StatusOf(SGGetChannelSampleDescription(r->own, d)) == kErrNone &&
                GetHandleSize(d) >= static_cast<Size>(kSoundDescriptionV1Size) && LoadBES16(*d + 16) > 0) {
                // Only a version-1 description holds these packet fields, hence the tests of size
                // and version above. An ID of -1 makes the conversions count in packets.
                c.compressionID = -1;
                c.samplesPerPacket = static_cast<UInt16>(LoadBE32(*d + 36));
                c.bytesPerPacket = static_cast<UInt16>(LoadBE32(*d + 40));
                c.bytesPerFrame = static_cast<UInt16>(LoadBE32(*d + 44));
                c.bytesPerSample = static_cast<UInt16>(LoadBE32(*d + 48));
            }
            DisposeHandle(d);
        }
        // Zero means that no description supplied the packets: this is the input, or the output
        // has no version-1 description yet.
        if (c.samplesPerPacket == 0) {
            if (VYStatus err = GetCompressionInfo(kSoundUseDefaultCompression, type, channels, size, &c)) return err;
        }
    }
    // Uncompressed frames convert by a shift: 8-bit mono is 1 byte, 1 / 2 = 0; 16-bit mono is 2
    // bytes, shift 1; 16-bit stereo is 4 bytes, shift 2. Compressed formats get -1 and convert by
    // packets.
    s->mode = c.compressionID == 0 ? static_cast<SInt16>((channels * size / 8) / 2) : SInt16(-1);
    // Packet arithmetic divides by both of these, so a compressed format that lacks either is
    // refused.
    if (s->mode == -1 && (c.samplesPerPacket == 0 || c.bytesPerFrame == 0)) return kErrSoundInvalidCompression;
    return kErrNone;
}

// Output size and channels from the input's when unset; a software compressor's own size and channels.
void UpdateOutputSampleSize(SoundChannelRecord* r) {
    // Only unset values are filled in; a size or channel count that a client chose stays.
    if (r->outputSize == 0) r->outputSize = r->inputSize;
    if (r->outputChannels == 0) r->outputChannels = r->inputChannels;
    if (r->newSoundManager && r->softwareCompression) {
        const ComponentDescription want{kSoundCompressorComponentType, r->outputType, 0, 0, 0};
        if (Component c = FindNextComponent(nullptr, &want)) {
            ComponentDescription got{};
            // A compressor without the stereo flag takes one channel, so the recording becomes
            // mono even when the driver delivers two.
            if (GetComponentInfo(c, &got, nullptr, nullptr, nullptr) == kErrNone &&
                !(got.componentFlags & kSoundComponentStereoFlag))
                r->outputChannels = 1;
            CompressionInfo info{};
            if (GetCompressionInfo(kSoundUseDefaultCompression, r->outputType, std::max<int16_t>(r->outputChannels, 1),
                                   r->outputSize, &info) == kErrNone &&
                info.bytesPerSample > 0)
                r->outputSize = static_cast<int16_t>(info.bytesPerSample * 8);
        }
    }
    // Comes last because size and channels may just have changed.
    UpdateConversionFlag(r);
}

// ---- life ----

VYStatus SoundOpen(SoundChannelRecord*, ComponentInstance self) {
    // The allocation does not throw, so a lack of memory returns to the Component Manager as an
    // error code.
    auto* r = new (std::nothrow) SoundChannelRecord{};
    if (r == nullptr) return kErrMemFull;
    r->self = self;
    // `self` can later be replaced by SoundTarget; `own` stays this instance for the life of the
    // record.
    r->own = self;
    SetComponentInstanceStorage(self, r);
    SInt32 answer = 0;
    // The answer decides whether packet shapes come from GetCompressionInfo or from the fixed
    // table, and whether a software compressor may be used.
    r->newSoundManager = Gestalt(FourCC("snd "), &answer) == kErrNone && (answer & 4) != 0;
    return kErrNone;
}

// Puts back the play-through level and input source that a driver had when it was opened, then
// closes it. The values are parameters because a change of driver closes the old one while the
// record is being filled for the new one.
void CloseDevice(SoundChannelRecord* r, SInt32 device, bool hardwarePlayThru, int16_t savedPlayThru,
                 int16_t savedSource) {
    if (!device) return;
    Set16(device, kVYSIContinuous, 0);
    if (hardwarePlayThru) Set16(device, kVYSIPlayThru, savedPlayThru);
    // -1 means that the source could not be read when the driver was opened, so there is nothing
    // to put back.
    if (savedSource != -1) Set16(device, kVYSIInputSource, savedSource);
    SPBCloseDevice(device);
    (void)r;
}

VYStatus SoundClose(SoundChannelRecord* r, ComponentInstance self) {
    // An open that ran out of memory installed no record, so there is nothing to free.
    if (r == nullptr) return kErrNone;
    // Sound stops and the channel is released before the converter, the driver and the time base
    // go, since a running channel may still use them.
    SGSoundStopSound(r);
    SoundRelease(r);
    SoundConverterClose(r->converter);
    r->converter = nullptr;
    CloseDevice(r, r->device, r->hardwarePlayThru, r->savedPlayThru, r->savedSource);
    r->device = 0;
    if (r->channelTimeBase) DisposeTimeBase(r->channelTimeBase);
    r->soundClock = nullptr;  // the time base's own instance
    DisposeHandle(r->additionalRates);
    DisposeHandle(r->codecSettings);
    DisposeHandle(r->lastSettingsText);
    SGSoundPanelClosed(r);
    // The instance must stop pointing at the record before the record is deleted.
    SetComponentInstanceStorage(self, nullptr);
    delete r;
    return kErrNone;
}

VYStatus SoundVersion(SoundChannelRecord*) { return static_cast<VYStatus>(kSGSoundChannelVersion); }

// Calls the channel makes on itself go to `self`, so after this they reach the targeting component
// first. A null target returns them to this instance.
VYStatus SoundTarget(SoundChannelRecord* r, ComponentInstance target) {
    r->self = target ? target : r->own;
    return kErrNone;
}

// A sound channel draws nothing, so the port and device are accepted and ignored.
VYStatus SoundSetGWorld(SoundChannelRecord*, CGrafPtr, GDHandle) { return kErrNone; }

VYStatus SoundInitChannel(SoundChannelRecord* r, SeqGrabComponent owner) {
    // Must be set before a driver is chosen: the search for a default driver starts with this
    // grabber's video digitizers.
    r->grabber = owner;
    if (VYStatus err = StatusOf(SGSetSoundInputDriver(r->self, nullptr))) return err;
    // Zero asks for a default: the rate is chosen for the driver just opened, and the chunk size
    // becomes 1.
    SGSetSoundInputRate(r->self, 0);
    SGSetSoundRecordChunkSize(r->self, 0);
    const VYStatus err = StatusOf(SGGetTimeBase(owner, &r->grabberTimeBase));
    // 0x0100 is 1.0 in 8.8 fixed point, full volume. It is set even when the time base call
    // failed, whose error is the result.
    r->volume = 0x0100;
    return err;
}

// ---- the driver ----

// Opens a candidate and tests it: asynchronous recording and a connected input. On success the driver's
// 'sour' as it was opened is in `source`.
VYStatus TryDevice(ConstStringPtr name, SInt32* device, int16_t* source) {
    SInt32 d = 0;
    if (VYStatus err = SPBOpenDevice(name, kVYSIReadPermission, &d)) return err;
    VYStatus err = kErrNone;
    const SInt16 async = Get16(d, kVYSIAsync, 0, &err);
    if (err == kErrNone && async == 0) err = kErrSGDeviceCannot;
    // The input source is read before the connection test, because that test may select another
    // input.
    if (err == kErrNone) {
        *source = Get16(d, kVYSIInputSource, -1);
        // Passing false leaves the first connected input selected, so the channel records from an
        // input with a signal. The earlier source is already in `source` for CloseDevice to put
        // back.
        if (!SGSoundIsDeviceConnected(d, false)) err = kErrSGDeviceCannot;
    }
    if (err) {
        // A rejected driver is closed here and `device` is not written, so the caller has nothing
        // to clean up and can try the next one.
        SPBCloseDevice(d);
        return err;
    }
    *device = d;
    return kErrNone;
}

// Chooses the driver, by name or by search, and moves the channel to it. The candidate is opened
// and tested before the old driver is given up, so a failure leaves the channel with the driver it
// had.
VYStatus SoundSetSoundInputDriver(SoundChannelRecord* r, ConstStringPtr name) {
    if (Recording(r)) return kErrSGWrongMode;
    SInt32 device = 0;
    int16_t source = -1;
    VYStatus err = kErrNone;
    bool same = false;
    if (name && name[0]) {
        Str255 current{};
        // Naming the driver already in use, in upper or lower case, does not open it again; the
        // channel is only prepared anew at the end.
        if (r->device && SPBGetDeviceInfo(r->device, kVYSIName, current) == kErrNone &&
            EqualString(current, name, false, false))
            same = true;
        else
            err = TryDevice(name, &device, &source);
    } else {
        // The driver a video digitizer of the grabber names for its device's sound, then the empty name
        // (the host's first driver), then each driver in turn.
        struct Found {
            SInt32* device;
            int16_t* source;
        } found{&device, &source};
        err = SGForEachDigitizerSoundInput(
                  r->grabber,
                  [](ConstStringPtr named, void* refCon) {
                      auto* f = static_cast<Found*>(refCon);
                      // Answers true once a driver has passed TryDevice, which by then has filled
                      // `device` and `source`.
                      return TryDevice(named, f->device, f->source) == kErrNone;
                  },
                  &found)
                  ? kErrNone
                  : kErrSGNoDevice;
        static const unsigned char kEmpty[1] = {0};
        if (err) err = TryDevice(kEmpty, &device, &source);
        // Runs only while no driver has been accepted. An index that gives another error is
        // skipped; only kErrSIBadDevice marks the end of the list.
        for (SInt16 i = 1; err != kErrNone; ++i) {
            Str255 indexed{};
            Handle icon = nullptr;
            const VYStatus found = SPBGetIndexedDevice(i, indexed, &icon);
            // The search needs only the name, so the icon handle is freed on each pass.
            DisposeHandle(icon);
            if (found == kErrSIBadDevice) {
                err = kErrSGNoDevice;
                break;
            }
            if (found == kErrNone) err = TryDevice(indexed, &device, &source);
        }
    }
    // Nothing in the record has changed up to this point.
    if (err) return err;
    if (!same) {
        // The old driver's saved state is copied out before the fields are overwritten, as it is
        // needed to close that driver.
        const SInt32 old = r->device;
        const bool oldHardware = r->hardwarePlayThru;
        const int16_t oldPlayThru = r->savedPlayThru, oldSource = r->savedSource;
        // Remembers that the driver refused continuous recording.
        r->needsNonContinuous = Set16(device, kVYSIContinuous, 1) != kErrNone;
        // The new driver's play-through level, restored when it is closed (the old driver's own saved
        // level goes back to the old one).
        VYStatus plth = kErrNone;
        const int16_t level = Get16(device, kVYSIPlayThru, 0, &plth);
        // Writing back the level just read tests whether the driver can set play-through without
        // changing what is heard. Both the read and the write must succeed.
        r->hardwarePlayThru = plth == kErrNone && Set16(device, kVYSIPlayThru, level) == kErrNone;
        // The release happens while the record still names the old driver, and that driver is
        // closed only afterwards. The requests are put back so the prepare that follows knows what
        // was asked for.
        const uint8_t preview = r->requestPreview, record = r->requestRecord;
        SGRelease(r->self);
        r->requestPreview = preview;
        r->requestRecord = record;
        CloseDevice(r, old, oldHardware, oldPlayThru, oldSource);
        r->savedPlayThru = level;
        r->savedSource = source;
        if (r->grabber) SGChangedSource(r->grabber, r->self);
        Set16(device, kVYSILevelMeter, 0);
        r->levelMeterOn = 0;
        // No level SGSoundPlayThruLevel returns is -1, so the value matches no real setting of the
        // new driver.
        r->currentPlayThru = -1;
        // The rate and format calls below work on r->device, so the new driver must be in place
        // before them.
        r->device = device;
        Set16(device, kVYSIAutoGain, 0);
        r->outputRate = 0;
        SGSetSoundInputRate(r->self, 0);
        // A size or channel count the driver cannot report stays -1, which
        // SoundSetSoundInputParameters reads as a request for the default.
        const SInt16 size = Get16(device, kVYSISampleSize, -1);
        const SInt16 channels = Get16(device, kVYSINumberChannels, -1);
        OSType comp = kNone;
        if (SPBGetDeviceInfo(device, kVYSICompressionType, &comp) != kErrNone) comp = kNone;
        SGSetSoundInputParameters(r->self, size, channels, comp);
    }
    return r->device ? Reprepare(r, kErrNone) : kErrNone;
}

VYStatus SoundGetSoundInputDriver(SoundChannelRecord* r) { return static_cast<VYStatus>(r->device); }

VYStatus SoundInputDriverChanged(SoundChannelRecord* r) {
    if (Recording(r)) return kErrSGWrongMode;
    // A rate measured under the driver's former settings no longer holds, and it would take
    // precedence over outputRate in the getters.
    r->measuredRate = 0;
    UInt32 rate = 0;
    const VYStatus err = SPBGetDeviceInfo(r->device, kVYSISampleRate, &rate);
    if (err == kErrNone) r->inputRate = rate;
    // The channel is prepared again even if the rate could not be read; inputRate then keeps its
    // old value and the read error is returned.
    return Reprepare(r, err);
}

VYStatus SoundSetRecordChunkSize(SoundChannelRecord* r, int32_t seconds) {
    if (Recording(r)) return kErrSGWrongMode;
    // Zero asks for the default, a chunk of 1 second.
    r->chunkSize = seconds == 0 ? 1 : seconds;
    return Reprepare(r, kErrNone);
}

VYStatus SoundGetRecordChunkSize(SoundChannelRecord* r) { return r->chunkSize; }

// Sets the recorded rate, in 16.16 hertz. The driver may run at a different rate: the choice
// yields one rate for the input and one for the output, and a difference in whole hertz marks the
// channel for conversion. If no choice can be made, both rates stay as they were.
VYStatus SoundSetSoundInputRate(SoundChannelRecord* r, Fixed rate) {
    if (Recording(r)) return kErrSGWrongMode;
    VYSGSoundRateChoice choice;
    if (VYStatus err = VYSGChooseSoundInputRate(r->device, static_cast<UInt32>(rate), r->newSoundManager != 0, &choice))
        return err;
    r->inputRate = choice.inputRate;
    r->outputRate = choice.outputRate;
    r->measuredRate = 0;
    UpdateConversionFlag(r);
    return Reprepare(r, kErrNone);
}

// The result is the rate, not an error: 44100 Hz is 0xAC440000, whose top bit is set, so a test
// for a negative status would misread it.
VYStatus SoundGetSoundInputRate(SoundChannelRecord* r) { return static_cast<VYStatus>(r->outputRate); }

// In each argument 0 keeps the current setting and -1 asks for a default: 16 bits, the driver's
// own channel count, or no compression. The driver gets the first chance at a compressed type, and
// a software compressor is the second.
VYStatus SoundSetSoundInputParameters(SoundChannelRecord* r, int16_t size, int16_t channels, OSType type) {
    if (Recording(r)) return kErrSGWrongMode;
    const bool prepared = r->preparedForPreview || r->preparedForRecord || r->requestPreview || r->requestRecord;
    // A prepared channel is released before the driver's format changes under it and is prepared
    // again at the end, on success or failure.
    if (prepared) {
        const uint8_t preview = r->requestPreview, record = r->requestRecord;
        SGRelease(r->self);
        r->requestPreview = preview;
        r->requestRecord = record;
    }
    VYStatus result = kErrNone;
    if (size == -1) size = 16;
    if (size != 0) {
        Set16(r->device, kVYSISampleSize, size);
        // The driver's answer is read back because it may settle on another size. Asked for 8
        // bits, a driver that stays at 16 leaves inputSize 16 and outputSize 8, which
        // UpdateConversionFlag then reports as a conversion.
        r->inputSize = Get16(r->device, kVYSISampleSize, size);
        r->outputSize = size;
    }
    if (channels == -1) channels = Get16(r->device, kVYSINumberChannels, 1);
    // More than two channels are refused. The compression type is then left alone, and the error
    // passes through Reprepare to the caller.
    if (channels > 2) {
        result = kErrParam;
    } else if (channels != 0) {
        Set16(r->device, kVYSINumberChannels, channels);
        r->inputChannels = Get16(r->device, kVYSINumberChannels, channels);
        r->outputChannels = channels;
    }
    if (result == kErrNone) {
        // Type 0 normally keeps outputType; when that has never been set there is nothing to keep,
        // and it becomes uncompressed.
        if (type == static_cast<OSType>(-1) || (type == 0 && r->outputType == 0)) type = kNone;
        if (type == 0) type = r->outputType;
        // 'raw ', and 'twos' at 16 bits, are the driver's own uncompressed samples: no software compressor.
        const int16_t storedSize = r->outputSize ? r->outputSize : r->inputSize;
        // At 8 bits 'twos' is not folded into 'NONE', since 8-bit uncompressed sound is recorded
        // as 'raw '.
        if (type == kRaw || (type == kTwos && storedSize == 16)) type = kNone;
        r->softwareCompression = 0;
        OSType asked = type;
        // The driver accepts the type itself, so it delivers the recorded format and input and
        // output types are equal.
        if (SPBSetDeviceInfo(r->device, kVYSICompressionType, &asked) == kErrNone) {
            r->inputType = r->outputType = type;
        } else if (r->newSoundManager) {
            // The driver refused, so a compressor component for the type is looked for. If there
            // is one, the driver is set to uncompressed samples and the channel compresses them,
            // which is why the two types then differ.
            const ComponentDescription want{kSoundCompressorComponentType, type, 0, 0, 0};
            if (!FindNextComponent(nullptr, &want)) {
                result = kErrSoundInvalidCompression;
            } else {
                OSType none = kNone;
                if (SPBSetDeviceInfo(r->device, kVYSICompressionType, &none) == kErrNone) {
                    r->outputType = type;
                    r->inputType = kNone;
                    r->softwareCompression = 1;
                }
            }
        }
        // Sizes and channels must be final before the scaling records, which are computed from
        // them.
        UpdateOutputSampleSize(r);
        GetSampleToByteScaling(r, false, &r->inputScaling);
        GetSampleToByteScaling(r, true, &r->outputScaling);
    }
    return prepared ? Reprepare(r, result) : result;
}

VYStatus SoundGetSoundInputParameters(SoundChannelRecord* r, int16_t* size, int16_t* channels, OSType* type) {
    // With a driver open, the fields are refreshed from it first, since its settings may have been
    // changed elsewhere.
    if (r->device) SGSoundGetHardwareSettings(r);
    if (size) *size = r->outputSize;
    if (channels) *channels = r->outputChannels;
    // Uncompressed sound is reported as 'raw ' whatever its size, so a 16-bit recording stored as
    // 'twos' also answers 'raw '; the size tells the two apart.
    if (type) *type = (r->outputType == 0 || r->outputType == kNone || r->outputType == kTwos) ? kRaw : r->outputType;
    return kErrNone;
}

VYStatus SoundSetAdditionalSoundRates(SoundChannelRecord* r, Handle rates) {
    // The kept handle belongs to the channel: the previous one is freed here and the last one in
    // SoundClose. Null just clears the list.
    DisposeHandle(r->additionalRates);
    r->additionalRates = nullptr;
    if (!rates) return kErrNone;
    return VYrHandToHand(rates, &r->additionalRates);
}

VYStatus SoundGetAdditionalSoundRates(SoundChannelRecord* r, Handle* rates) {
    if (!rates) return kErrParam;
    *rates = nullptr;
    // No list is not an error: the caller gets a null handle and kErrNone.
    if (!r->additionalRates) return kErrNone;
    return VYrHandToHand(r->additionalRates, rates);
}

// ---- channel calls ----

VYStatus SoundSetChannelUsage(SoundChannelRecord* r, int32_t usage) {
    if (Recording(r)) return kErrSGWrongMode;
    // An unchanged usage returns early, which spares a running preview the stop and restart in
    // Reprepare.
    if (usage == r->usage) return kErrNone;
    r->usage = usage;
    return Reprepare(r, kErrNone);
}

VYStatus SoundGetChannelUsage(SoundChannelRecord* r, int32_t* usage) {
    if (usage) *usage = r->usage;
    return kErrNone;
}

// Allowed while recording, unlike the format settings, because no prepare is involved; the new
// level is applied at once.
VYStatus SoundSetChannelVolume(SoundChannelRecord* r, int16_t volume) {
    if (volume == r->volume) return kErrNone;
    r->volume = volume;
    return SGSoundJamVolume(r);
}

VYStatus SoundGetChannelVolume(SoundChannelRecord* r, int16_t* volume) {
    if (volume) *volume = r->volume;
    return kErrNone;
}

VYStatus SoundGetChannelInfo(SoundChannelRecord*, int32_t* info) {
    if (info) *info = kSGChannelInfoSound;
    return kErrNone;
}

VYStatus SoundSetChannelPlayFlags(SoundChannelRecord* r, int32_t flags) {
    // Only the low 16 bits of the flags are kept.
    r->playFlags = static_cast<int16_t>(flags);
    return kErrNone;
}

VYStatus SoundGetChannelPlayFlags(SoundChannelRecord* r, int32_t* flags) {
    if (flags) *flags = r->playFlags;
    return kErrNone;
}

VYStatus SoundSetChannelRefCon(SoundChannelRecord* r, int32_t refCon) {
    r->refCon = refCon;
    return kErrNone;
}

VYStatus SoundGetChannelRefCon(SoundChannelRecord* r, int32_t* refCon) {
    if (!refCon) return kErrParam;
    *refCon = r->refCon;
    return kErrNone;
}

// Builds the description of the recorded samples in the caller's handle: version 0 for plain
// formats, and version 1 with packet fields and a 'wave' extension when codec settings are present
// and a decompressor can describe its packets. GetSampleToByteScaling reads those packet fields
// back.
VYStatus SoundGetChannelSampleDescription(SoundChannelRecord* r, Handle description) {
    if (!description) return kErrParam;
    // A measured rate, when there is one, takes precedence over the nominal one.
    const UInt32 rate = r->measuredRate ? r->measuredRate : r->outputRate;
    if (rate == 0) return kErrSGNoSampleDescription;
    SetHandleSize(description, static_cast<Size>(kSoundDescriptionV0Size));
    if (VYStatus err = MemError()) return err;
    // Taken after the resize, because SetHandleSize may move the block.
    unsigned char* d = reinterpret_cast<unsigned char*>(*description);
    std::memset(d, 0, kSoundDescriptionV0Size);
    OSType format = r->outputType;
    // 'NONE' is never written out: at 8 bits it becomes 'raw ', and at 16 bits it passes through
    // 'raw ' to 'twos'.
    if (format == kNone || format == 0) format = kRaw;
    if (format == kRaw && r->outputSize > 8) format = kTwos;
    StoreBE32(d, static_cast<uint32_t>(kSoundDescriptionV0Size));
    StoreBE32(d + 4, format);
    StoreBE16(d + 24, static_cast<uint16_t>(r->outputChannels));
    StoreBE16(d + 26, static_cast<uint16_t>(r->outputSize));
    StoreBE32(d + 32, rate);
    if (!r->codecSettings) return kErrNone;
    // The codec's settings and the decompressor's packet shape (a version-1 description).
    CompressionInfo info{};
    bool packets = false;
    if (ComponentInstance dec = OpenDefaultComponent(kSoundDecompressorComponentType, format)) {
        Handle settings = r->codecSettings;
        // The settings are handed over before the packet shape is asked for, because the shape can
        // depend on them.
        SoundComponentSetInfo(dec, nullptr, FourCC("wave"), settings);
        packets = StatusOf(SoundComponentGetInfo(dec, nullptr, FourCC("cmfa"), &info)) == kErrNone;
        CloseComponent(dec);
    }
    if (packets) {
        SetHandleSize(description, static_cast<Size>(kSoundDescriptionV1Size));
        if (VYStatus err = MemError()) return err;
        // The second resize may have moved the block, so the pointer is fetched again, and only
        // the added bytes are cleared.
        d = reinterpret_cast<unsigned char*>(*description);
        std::memset(d + 36, 0, kSoundDescriptionV1Size - kSoundDescriptionV0Size);
        StoreBE32(d, static_cast<uint32_t>(kSoundDescriptionV1Size));
        StoreBE16(d + 16, 1);
        StoreBE32(d + 36, info.samplesPerPacket);
        StoreBE32(d + 40, info.bytesPerPacket);
        // A frame spans the channels: 34-byte packets in stereo make 68-byte frames.
        StoreBE32(d + 44, static_cast<uint32_t>(info.bytesPerPacket) * static_cast<uint32_t>(r->outputChannels));
        StoreBE32(d + 48, info.bytesPerSample);
    }
    // Without packet information the extension is added to the version-0 description.
    return AddSoundDescriptionExtension(description, r->codecSettings, kSoundExtensionWave);
}

VYStatus SoundGetChannelTimeScale(SoundChannelRecord* r, VYTimeScale* scale) {
    const UInt32 rate = r->measuredRate ? r->measuredRate : r->outputRate;
    if (rate == 0) return kErrSGNotYet;
    // Rounds to the nearest hertz: 0x56EE8BA3, about 22254.55, becomes 22255. The sum is 64 bits
    // wide so that a rate near the top of the range does not wrap.
    if (scale) *scale = static_cast<VYTimeScale>((static_cast<UInt64>(rate) + 0x8000) >> 16);
    return kErrNone;
}

// The settings shape the sample description, and through it the output scaling the next time that
// is computed. The stored handle is the channel's own and is freed here or in SoundClose.
VYStatus SoundSetCodecSettings(SoundChannelRecord* r, Handle settings) {
    DisposeHandle(r->codecSettings);
    r->codecSettings = nullptr;
    if (settings) VYrHandToHand(settings, &r->codecSettings);
    return kErrNone;
}

VYStatus SoundGetCodecSettings(SoundChannelRecord* r, Handle* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    if (!r->codecSettings) return kErrNone;
    return VYrHandToHand(r->codecSettings, settings);
}

VYStatus SoundGetChannelTimeBase(SoundChannelRecord* r, TimeBase* timeBase) {
    // The time base does not exist for the whole life of the channel; until there is one the
    // answer is kErrSGNotYet.
    if (!r->channelTimeBase) return kErrSGNotYet;
    if (timeBase) *timeBase = r->channelTimeBase;
    return kErrNone;
}

VYStatus SoundSetChannelDevice(SoundChannelRecord* r, StringPtr name) {
    // An empty name is refused here because SGSetSoundInputDriver would take it as a request to
    // search for a driver.
    if (!name || name[0] == 0) return kErrParam;
    return StatusOf(SGSetSoundInputDriver(r->self, name));
}

VYStatus SoundSetChannelDeviceInput(SoundChannelRecord* r, int16_t input) {
    if (!r->device) return kErrSGNoDevice;
    // The channel's inputs count from 0 and the driver's from 1, so input 0 is source 1.
    return Set16(r->device, kVYSIInputSource, static_cast<SInt16>(input + 1));
}

// The names of 'snam', read only as far as the handle holds them.
int CountedNames(Handle names, int wanted, const unsigned char** at) {
    // Walks a big-endian count followed by packed Pascal strings, and returns how many whole names
    // there are. `wanted` counts from 1; 0 asks only for the count. `at` is written only when that
    // name exists.
    if (!names) return 0;
    const Size size = GetHandleSize(names);
    if (size < 2) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*names);
    const int count = LoadBES16(p);
    Size pos = 2;
    int n = 0;
    for (; n < count; ++n) {
        // Stops at a name whose length byte or text would pass the end. In a 10-byte handle
        // claiming 3 names, "Mic" takes bytes 2 to 5 and "CD" 6 to 8; a length of 5 at byte 9
        // would need 15 bytes, so the result is 2.
        if (pos >= size || pos + 1 + p[pos] > size) break;
        if (n + 1 == wanted && at) *at = p + pos;
        pos += 1 + p[pos];
    }
    return n;
}

VYStatus SoundGetDeviceAndInputNames(SoundChannelRecord* r, StringPtr deviceName, StringPtr inputName,
                                     int16_t* inputNumber) {
    VYStatus err = kErrNone;
    const SInt16 source = r->device ? Get16(r->device, kVYSIInputSource, 0, &err) : SInt16(0);
    // Converted to the channel's numbering from 0. When there is no driver or the source cannot be
    // read, the caller's variable is left as it was.
    if (r->device && err == kErrNone && inputNumber) *inputNumber = static_cast<int16_t>(source - 1);
    if (deviceName) {
        // The name is emptied first, so without a driver the caller still gets a valid empty
        // string.
        deviceName[0] = 0;
        if (r->device && (err = SPBGetDeviceInfo(r->device, kVYSIName, deviceName)) != kErrNone) deviceName[0] = 0;
    }
    if (inputName) {
        inputName[0] = 0;
        Handle names = nullptr;
        if (r->device && (err = SPBGetDeviceInfo(r->device, kVYSIInputSourceNames, &names)) == kErrNone) {
            const unsigned char* name = nullptr;
            // The source counts from 1, as the names do; a lower answer is taken as the first
            // input. A number beyond the list leaves the name empty.
            CountedNames(names, std::max<int>(source, 1), &name);
            // Copies the length byte and the text, up to 256 bytes, so the caller's buffer must
            // have the room of a Str255.
            if (name) std::memcpy(inputName, name, static_cast<size_t>(name[0]) + 1);
        }
        DisposeHandle(names);
    }
    return err;
}

void CopyName63(uint8_t out[64], const unsigned char* name) {
    // The field holds a length byte and 63 characters, so an 80-character name is cut to 63.
    const size_t n = std::min<size_t>(name[0], 63);
    out[0] = static_cast<uint8_t>(n);
    std::memcpy(out + 1, name + 1, n);
}

// The driver's inputs as a device input list; null when it names none.
SGDeviceInputList InputListOf(SInt32 device) {
    Handle names = nullptr;
    if (SPBGetDeviceInfo(device, kVYSIInputSourceNames, &names) != kErrNone) return nullptr;
    // Counts the names that can really be read, so the list has no entries beyond the driver's
    // data.
    const int count = CountedNames(names, 0, nullptr);
    auto list = reinterpret_cast<SGDeviceInputList>(
        NewHandleClear(kSGDeviceInputListHeaderSize + static_cast<Size>(count) * sizeof(SGDeviceInputName)));
    if (list) {
        (*list)->count = static_cast<int16_t>(count);
        (*list)->selectedIndex = static_cast<int16_t>(Get16(device, kVYSIInputSource, 1) - 1);
        for (int i = 0; i < count; ++i) {
            const unsigned char* name = nullptr;
            CountedNames(names, i + 1, &name);
            // `name` points into the handle's block. It stays valid because the list was allocated
            // earlier and the copy allocates nothing.
            if (name) CopyName63((*list)->entry[i].name, name);
        }
    }
    DisposeHandle(names);
    return list;
}

// Lists the drivers for a menu or panel. In `flags`, 1 asks for icons, 2 skips the test for a
// connected input and 4 adds each driver's inputs. The finished list belongs to the caller.
VYStatus SoundGetChannelDeviceList(SoundChannelRecord* r, int32_t flags, SGDeviceList* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    const bool check = !(flags & 2), inputs = (flags & 4) != 0;
    Str255 openName{};
    // The open driver's name is needed so that the loop can question that driver through its
    // existing reference.
    if ((check || inputs) && r->device) SPBGetDeviceInfo(r->device, kVYSIName, openName);
    auto list = reinterpret_cast<SGDeviceList>(NewHandleClear(kSGDeviceListHeaderSize));
    if (!list) return MemErrorOr(kErrMemFull);
    (*list)->selectedIndex = -1;
    for (SInt16 i = 1;; ++i) {
        Str255 name{};
        Handle icon = nullptr;
        if (SPBGetIndexedDevice(i, name, &icon) != kErrNone) break;
        // The list grows by one entry per driver, as the number of drivers is not known
        // beforehand.
        SetHandleSize(reinterpret_cast<Handle>(list),
                      kSGDeviceListHeaderSize + static_cast<Size>(i) * static_cast<Size>(sizeof(SGDeviceName)));
        if (VYStatus err = MemError()) {
            DisposeHandle(icon);
            for (int k = 0; k < (*list)->count; ++k) DisposeHandle(reinterpret_cast<Handle>((*list)->entry[k].inputs));
            DisposeHandle(reinterpret_cast<Handle>(list));
            return err;
        }
        // The entry is built in a local and stored at the end, since calls in between allocate
        // handles and could move the list's block.
        SGDeviceName entry{};
        bool connected = true;
        if (check || inputs) {
            SInt32 d = 0;
            bool opened = false;
            if (r->device && RelString(openName, name, true, true) == 0) {
                d = r->device;
            } else if (SPBOpenDevice(name, kVYSIReadPermission, &d) == kErrNone) {
                opened = true;
            }
            // Passing true puts the driver's input selection back after the test, so listing
            // devices does not change what an open channel records.
            connected = d != 0 && SGSoundIsDeviceConnected(d, true);
            if (d && inputs) entry.inputs = InputListOf(d);
            // Only a driver opened in this pass is closed; the channel's own stays open.
            if (opened) SPBCloseDevice(d);
        }
        if (check && !connected) entry.flags = kSGDeviceNameUnavailable;
        if (flags & 1)
            entry.icon = icon;
        else
            DisposeHandle(icon);
        CopyName63(entry.name, name);
        (*list)->entry[i - 1] = entry;
        (*list)->count = i;
        Str255 now{};
        // Marks the channel's driver as the selected row; with no driver open, selectedIndex stays
        // -1.
        if (r->device && SPBGetDeviceInfo(r->device, kVYSIName, now) == kErrNone && EqualString(now, name, false, false))
            (*list)->selectedIndex = static_cast<int16_t>(i - 1);
    }
    if (r->grabber) SGSortDeviceList(r->grabber, list);
    *out = list;
    return kErrNone;
}

VYStatus SoundGetDataRate(SoundChannelRecord* r, int32_t* bytesPerSecond) {
    // Unless the channel is prepared to record and has a rate, the scaling may be out of date and
    // is refreshed from the driver.
    if (!r->preparedForRecord || (r->measuredRate == 0 && r->outputRate == 0))
        if (VYStatus err = SGSoundGetHardwareSettings(r)) return err;
    const UInt32 rate = r->measuredRate ? r->measuredRate : r->outputRate;
    // Bytes per second are the bytes of one second's frames: 44100 frames of 16-bit stereo, shift
    // 2, give 176400.
    const UInt64 bytes = SGSoundFramesToBytes(r->inputScaling, rate >> 16);
    if (bytesPerSecond) *bytesPerSecond = static_cast<int32_t>(std::min<UInt64>(bytes, 0x7FFFFFFF));
    return kErrNone;
}

VYStatus SoundPanelCanRun(SoundChannelRecord*, SGChannel) { return kErrNone; }

// The Row functions hand the run-cycle selectors on to the recording engine unchanged.
VYStatus RowPrepare(SoundChannelRecord* r, Boolean preview, Boolean record) { return SoundPrepare(r, preview, record); }
VYStatus RowRelease(SoundChannelRecord* r) { return SoundRelease(r); }
VYStatus RowStartPreview(SoundChannelRecord* r) { return SoundStartPreview(r); }
VYStatus RowStartRecord(SoundChannelRecord* r) { return SoundStartRecord(r); }
VYStatus RowIdle(SoundChannelRecord* r) { return SoundIdle(r); }
VYStatus RowStop(SoundChannelRecord* r) { return SoundStop(r); }
VYStatus RowPause(SoundChannelRecord* r, uint8_t pause) { return SoundPause(r, pause); }
VYStatus RowWriteSamples(SoundChannelRecord* r, Movie movie, Handle dataRef) {
    return SoundWriteSamples(r, movie, dataRef);
}

// clang-format off
constexpr SelectorEntry kSoundSelectors[] = {
    ROW(ComponentTarget, SoundTarget),
    ROW(ComponentVersion, SoundVersion),
    CANDO,
    ROW(ComponentClose, SoundClose),
    ROW(ComponentOpen, SoundOpen),
    ROW(SGSetGWorld, SoundSetGWorld),
    ROW(SGStartPreview, RowStartPreview),
    ROW(SGStartRecord, RowStartRecord),
    ROW(SGIdle, RowIdle),
    ROW(SGStop, RowStop),
    ROW(SGPause, RowPause),
    ROW(SGPrepare, RowPrepare),
    ROW(SGRelease, RowRelease),
    ROW(SGSetChannelUsage, SoundSetChannelUsage),
    ROW(SGGetChannelUsage, SoundGetChannelUsage),
    ROW(SGSetChannelVolume, SoundSetChannelVolume),
    ROW(SGGetChannelVolume, SoundGetChannelVolume),
    ROW(SGGetChannelInfo, SoundGetChannelInfo),
    ROW(SGSetChannelPlayFlags, SoundSetChannelPlayFlags),
    ROW(SGGetChannelPlayFlags, SoundGetChannelPlayFlags),
    ROW(SGSetChannelRefCon, SoundSetChannelRefCon),
    ROW(SGGetChannelSampleDescription, SoundGetChannelSampleDescription),
    ROW(SGGetChannelDeviceList, SoundGetChannelDeviceList),
    ROW(SGSetChannelDevice, SoundSetChannelDevice),
    ROW(SGGetChannelTimeScale, SoundGetChannelTimeScale),
    ROW(SGChannelSetCodecSettings, SoundSetCodecSettings),
    ROW(SGChannelGetCodecSettings, SoundGetCodecSettings),
    ROW(SGGetChannelTimeBase, SoundGetChannelTimeBase),
    ROW(SGGetChannelRefCon, SoundGetChannelRefCon),
    ROW(SGGetChannelDeviceAndInputNames, SoundGetDeviceAndInputNames),
    ROW(SGSetChannelDeviceInput, SoundSetChannelDeviceInput),
    ROW(SGSetSoundInputDriver, SoundSetSoundInputDriver),
    ROW(SGGetSoundInputDriver, SoundGetSoundInputDriver),
    ROW(SGSoundInputDriverChanged, SoundInputDriverChanged),
    ROW(SGSetSoundRecordChunkSize, SoundSetRecordChunkSize),
    ROW(SGGetSoundRecordChunkSize, SoundGetRecordChunkSize),
    ROW(SGSetSoundInputRate, SoundSetSoundInputRate),
    ROW(SGGetSoundInputRate, SoundGetSoundInputRate),
    ROW(SGSetSoundInputParameters, SoundSetSoundInputParameters),
    ROW(SGGetSoundInputParameters, SoundGetSoundInputParameters),
    ROW(SGSetAdditionalSoundRates, SoundSetAdditionalSoundRates),
    ROW(SGGetAdditionalSoundRates, SoundGetAdditionalSoundRates),
    ROW(SGInitChannel, SoundInitChannel),
    ROW(SGWriteSamples, RowWriteSamples),
    ROW(SGGetDataRate, SoundGetDataRate),
    ROW(SGPanelGetDitl, SoundPanelGetDitl),
    ROW(SGPanelCanRun, SoundPanelCanRun),
    ROW(SGPanelInstall, SoundPanelInstall),
    ROW(SGPanelEvent, SoundPanelEvent),
    ROW(SGPanelItem, SoundPanelItem),
    ROW(SGPanelRemove, SoundPanelRemove),
    ROW(SGPanelGetSettings, SoundPanelGetSettings),
    ROW(SGPanelSetSettings, SoundPanelSetSettings),
};
// clang-format on
// Ranges of 128: the run-cycle calls, the channel calls, the sound calls, grabber to channel, the panel
// calls; every slot no row lists is refused.
constexpr SelectorRange kSoundRanges[] = {{0x17, kSelectorRefuse},
                                          {0x1F, kSelectorRefuse},
                                          {0x0B, kSelectorRefuse},
                                          {0x03, kSelectorRefuse},
                                          {0x0B, kSelectorRefuse}};
// DispatchFromTable takes the table as a template argument, so it must be a constant with static
// storage.
constexpr SelectorTable kSoundTable{kSoundSelectors, 6, kSoundRanges, 128};

}  // namespace

// ---- shared with the engine ----

bool SGSoundIsDeviceConnected(SInt32 device, bool restore) {
    VYStatus err = kErrNone;
    const SInt16 connected = Get16(device, kVYSIDeviceConnected, 0, &err);
    // Both 1 and -1 count as connected. Any other answer, or an error, leads to trying the inputs
    // in turn.
    if (err == kErrNone && (connected == 1 || connected == -1)) return true;
    // 0 stands for a selection that could not be read, and such a selection is not put back.
    const SInt16 first = Get16(device, kVYSIInputSource, 0);
    for (SInt16 source = 1;; ++source) {
        // The number of inputs is not asked for: the first number the driver refuses ends the
        // search. If an earlier input was tried, the original selection is restored.
        if (Set16(device, kVYSIInputSource, source) != kErrNone) {
            if (source > 1 && first > 0) Set16(device, kVYSIInputSource, first);
            return false;
        }
        const SInt16 c = Get16(device, kVYSIDeviceConnected, 0, &err);
        if (err == kErrNone && (c == 1 || c == -1)) {
            // With `restore` false the connected input stays selected, which TryDevice relies on.
            if (restore && first > 0) Set16(device, kVYSIInputSource, first);
            return true;
        }
    }
}

// Brings the input fields and both scaling records into line with what the driver reports now.
// Only a failure to read the sample size is returned; the other settings fall back to defaults.
VYStatus SGSoundGetHardwareSettings(SoundChannelRecord* r) {
    OSType type = kNone;
    if (SPBGetDeviceInfo(r->device, kVYSICompressionType, &type) != kErrNone) type = kNone;
    if (type == 0 || type == kRaw || type == kTwos) type = kNone;
    // The driver's type was changed behind the channel, so the output follows it and software
    // compression ends. While a software compressor is in use both sides are 'NONE' here, and the
    // chosen output type survives.
    if (type != r->inputType) {
        r->outputType = type;
        r->softwareCompression = 0;
    }
    r->inputType = type;
    r->inputChannels = Get16(r->device, kVYSINumberChannels, 1);
    // The channel handles at most two channels, so a driver set to more is turned down to stereo.
    if (r->inputChannels > 2) {
        r->inputChannels = 2;
        Set16(r->device, kVYSINumberChannels, 2);
    }
    VYStatus err = kErrNone;
    const SInt16 size = Get16(r->device, kVYSISampleSize, 0, &err);
    if (err == kErrNone) {
        r->inputSize = size;
        // Samples above 8 bits are taken as signed and 8-bit ones as unsigned, matching 'twos' and
        // 'raw '.
        Set16(r->device, kVYSITwosComplement, size > 8 ? 1 : 0);
        UpdateOutputSampleSize(r);
        GetSampleToByteScaling(r, false, &r->inputScaling);
        GetSampleToByteScaling(r, true, &r->outputScaling);
    }
    return err;
}

// Names the real format of uncompressed samples: 'NONE' at 8 bits is 'raw ', while 'NONE' or 'raw
// ' at 16 bits is 'twos'. Other types pass through.
OSType SGSoundLinearType(OSType type, int16_t size) {
    if (type == kNone || type == 0) return size == 8 ? kRaw : kTwos;
    if (type == kRaw && size > 8) return kTwos;
    return type;
}

UInt64 SGSoundFramesToBytes(const SGSoundScaling& s, UInt64 frames) {
    if (s.mode == 0) return frames;
    if (s.mode > 0) return frames << s.mode;
    if (s.info.samplesPerPacket == 0) return 0;
    // Only whole packets count: 1000 frames in mono packets of 6 samples and 1 byte give 166
    // bytes.
    return frames / s.info.samplesPerPacket * s.info.bytesPerFrame;
}

UInt64 SGSoundBytesToFrames(const SGSoundScaling& s, UInt64 bytes) {
    if (s.mode == 0) return bytes;
    if (s.mode > 0) return bytes >> s.mode;
    if (s.info.bytesPerFrame == 0) return 0;
    // The inverse, also in whole packets: those 166 bytes give 996 frames, so a round trip can
    // lose part of a packet but never gains frames.
    return bytes / s.info.bytesPerFrame * s.info.samplesPerPacket;
}

int16_t SGSoundPlayThruLevel(int16_t volume) {
    // Maps an 8.8 volume to the driver's 0 to 7: 0x0100 / 32 is 8, held to 7, and 0x0040 gives 2.
    // Volumes of 0 or less are silent.
    int16_t level = volume <= 0 ? 0 : static_cast<int16_t>(std::min(volume / 32, 7));
    const SInt16 system = VYSGSystemSoundVolume();
    // A level that the system volume would scale down to nothing becomes 1: level 2 at system
    // volume 3 gives 6 / 7 = 0. A system volume of 0 leaves the level alone.
    if (level > 0 && system != 0 && level * system / 7 == 0) level = 1;
    return level;
}

// Values out of range are brought to the nearest end, so readers can rely on 0 to 7.
void VYSGSetSystemSoundVolume(SInt16 volume) { gSystemVolume = std::clamp<SInt16>(volume, 0, 7); }
SInt16 VYSGSystemSoundVolume() { return gSystemVolume.load(); }

// `storage` is the record SoundOpen attached to the instance; the table hands it to the function
// chosen by the selector.
VYStatus SGSoundComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kSoundTable>(params, storage);
}

// constinit makes the compiler reject any run-time initialisation, so the registration is complete
// before static constructors run and can be used from them.
constinit const ComponentRegistration kSGSoundChannelRegistration{
    .description = {kSeqGrabChannelType, kSGSoundChannelSubType, kVistrelManufacturer, 0, 0},
    .entry = SGSoundComponentDispatch,
    .name = "Sound",
    .info = "Captures sound from a sound input driver",
    .version = kSGSoundChannelVersion,
    .resources = kSGSoundPanelResources,
    .sourceFolder = "SeqGrab/sound",
};
