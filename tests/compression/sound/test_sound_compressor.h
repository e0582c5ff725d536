// A sound compressor ('scom') for the standard sound compression component's tests: registered with
// the subtype, name, component flags and 'snfo' flags a test gives, it answers the information
// selectors the component asks ('crtl', 'cmfa', 'optd', 'evaw', 'cort') from its Spec and records
// what it is told ('cvbr', 'cprt', 'cpct', 'evaw', 'optd' set).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"

namespace stdsound_test {

struct TestCompressorSpec {
    OSType subtype = FourCC("tsc1");
    std::string name = "Test Compressor";
    UInt32 componentFlags = 0x800;  // takes stereo
    UInt32 soundInfoFlags = 0;      // the 'snfo' flags word
    std::vector<UnsignedFixed> rates;  // 'crtl' (answered only with a rate list)
    SInt16 rateCount = 0;              // the count 'crtl' claims (rates.size() unless set otherwise)
    bool claimCount = false;
    SInt16 optionsDialog = 0;       // 'optd'
    UInt16 bytesPerSample = 2;      // 'cmfa'
    bool answersCompressionInfo = true;
    std::vector<uint8_t> evaw;      // 'evaw' get (empty: a nil handle)
    std::vector<uint8_t> optionsEvaw;  // what the options dialog leaves as 'evaw'
    UnsignedFixed outputRate = 0;      // 'cort'
    // What it was told.
    int variableBitRateSets = 0;
    UnsignedFixed toldRate = 0;
    SInt16 toldChannels = 0;
    std::vector<uint8_t> toldEvaw;
    int optionsShown = 0;
};

inline TestCompressorSpec Spec(OSType subtype, UInt32 soundInfoFlags = 0, const char* name = "Test Compressor") {
    TestCompressorSpec spec;
    spec.subtype = subtype;
    spec.soundInfoFlags = soundInfoFlags;
    spec.name = name;
    return spec;
}

inline VYStatus TestCompressorEntry(ComponentParameters* p, void* storage) {
    switch (p->what) {
        case -1: {
            auto self = reinterpret_cast<ComponentInstance>(p->params[0]);
            SetComponentInstanceStorage(self, reinterpret_cast<void*>(GetComponentRefcon(self)));
            return kErrNone;
        }
        case -2:
            return kErrNone;
        case -4:
            return 0x00010000;
        case 0x103:
        case 0x104:
            break;
        default:
            return kErrBadComponentSelector;
    }
    auto* spec = static_cast<TestCompressorSpec*>(storage);
    const OSType selector = static_cast<OSType>(p->params[1]);
    void* info = reinterpret_cast<void*>(p->params[2]);
    if (p->what == 0x103) {
        switch (selector) {
            case kSoundInfoRateList: {
                if (!(spec->soundInfoFlags & 4)) return kErrParam;
                auto* list = static_cast<SoundInfoRateList*>(info);
                Handle h = nullptr;
                PtrToHand(spec->rates.data(), &h, static_cast<Size>(spec->rates.size() * sizeof(UnsignedFixed)));
                list->count = spec->claimCount ? spec->rateCount : static_cast<SInt16>(spec->rates.size());
                list->rates = h;
                return kErrNone;
            }
            case kSoundInfoCompressionInfo: {
                if (!spec->answersCompressionInfo) return kErrParam;
                auto* ci = static_cast<CompressionInfo*>(info);
                ci->format = spec->subtype;
                ci->bytesPerSample = spec->bytesPerSample;
                return kErrNone;
            }
            case kSoundInfoOptionsDialog:
                *static_cast<SInt16*>(info) = spec->optionsDialog;
                return kErrNone;
            case kSoundInfoCompressionParams: {
                Handle h = nullptr;
                if (!spec->evaw.empty()) PtrToHand(spec->evaw.data(), &h, static_cast<Size>(spec->evaw.size()));
                *static_cast<Handle*>(info) = h;
                return kErrNone;
            }
            case kSoundInfoOutputRate:
                if (!spec->outputRate) return kErrParam;
                *static_cast<UnsignedFixed*>(info) = spec->outputRate;
                return kErrNone;
            default:
                return kErrParam;
        }
    }
    switch (selector) {
        case FourCC("cvbr"):
            ++spec->variableBitRateSets;
            return kErrNone;
        case kSoundInfoSampleRate:
            spec->toldRate = *static_cast<UnsignedFixed*>(info);
            return kErrNone;
        case kSoundInfoChannelCount:
            spec->toldChannels = *static_cast<SInt16*>(info);
            return kErrNone;
        case kSoundInfoCompressionParams: {
            // The atoms up to a terminator (size under 8), as a compressor reads them.
            const auto* at = static_cast<const uint8_t*>(info);
            size_t n = 0;
            while (n < 4096) {
                const UInt32 size = LoadBE32(at + n);
                if (size < 8) break;
                n += size;
            }
            spec->toldEvaw.assign(at, at + n);
            return kErrNone;
        }
        case kSoundInfoOptionsDialog:
            ++spec->optionsShown;
            if (!spec->optionsEvaw.empty()) spec->evaw = spec->optionsEvaw;
            return kErrNone;
        default:
            return kErrParam;
    }
}

// Registers the compressor for the object's life.
class TestCompressor {
  public:
    explicit TestCompressor(TestCompressorSpec spec) : spec_(std::move(spec)) {
        StoreBE32(snfo_, 0);
        StoreBE32(snfo_ + 4, spec_.soundInfoFlags);
        resource_ = {FourCC("snfo"), 1, snfo_, sizeof snfo_, true};
        ComponentRegistration r{};
        r.description = {kSoundCompressorComponentType, spec_.subtype, FourCC("test"), spec_.componentFlags, 0};
        r.entry = TestCompressorEntry;
        r.name = spec_.name.c_str();
        r.version = 0x00010000;
        r.resources = std::span<const ComponentResourceSpec>(&resource_, 1);
        component_ = RegisterComponentWithEntry(r);
        SetComponentRefcon(component_, reinterpret_cast<RefConType>(&spec_));
    }
    ~TestCompressor() { UnregisterComponent(component_); }
    TestCompressor(const TestCompressor&) = delete;
    TestCompressor& operator=(const TestCompressor&) = delete;

    TestCompressorSpec& spec() { return spec_; }
    Component component() const { return component_; }

  private:
    TestCompressorSpec spec_;
    uint8_t snfo_[8];
    ComponentResourceSpec resource_;
    Component component_ = nullptr;
};

}  // namespace stdsound_test
