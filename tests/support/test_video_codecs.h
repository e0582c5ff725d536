// Test compressors for the standard video compression component: 'imco' components registered under
// any subtype and maker, answering their encoded-frame properties ('enwi', 'enhe', 'enpw', 'enph',
// 'enpa', 'encl', class 'imco') as a test sets them, with a codec information record (public or given
// only when asked) and an optional public 'ccop' resource. They compress nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/imagecodec_types.h"

namespace vistrel::test {

inline constexpr OSType kTestVideoCodecMaker = FourCC("test");

struct EncodedFrameAnswers {
    // Each absent answer is refused with kErrPropertyNotSupported.
    std::optional<int32_t> width, height, pixelWidth, pixelHeight;
    std::optional<ImageDescriptionPixelAspectRatio> aspect;
    std::optional<ImageDescriptionCleanAperture> aperture;
    bool noPropertySelectors = false;  // the property selectors are refused as bad selectors
};

struct TestVideoCodecSpec {
    CodecType subtype = 0;
    OSType manufacturer = kTestVideoCodecMaker;
    std::string componentName = "Test video compressor";
    std::string typeName = "Test Video";
    uint32_t formatFlags = 0;
    uint32_t compressFlags = 0;
    std::optional<std::vector<uint8_t>> ccop;  // the public 'ccop' 1 resource's bytes
    bool publicCodecInfo = true;                // else only ImageCodecGetCodecInfo gives the record
    bool legacy = false;                        // a public 'thui' 1 marking it as legacy
    EncodedFrameAnswers answers;
};

inline TestVideoCodecSpec CodecSpec(CodecType subtype, OSType maker = kTestVideoCodecMaker) {
    TestVideoCodecSpec s;
    s.subtype = subtype;
    s.manufacturer = maker;
    return s;
}

// Registers the codecs for the life of the object (in the order given, after every other component).
class RegisteredTestVideoCodecs {
  public:
    explicit RegisteredTestVideoCodecs(std::vector<TestVideoCodecSpec> specs);
    ~RegisteredTestVideoCodecs();
    RegisteredTestVideoCodecs(const RegisteredTestVideoCodecs&) = delete;
    RegisteredTestVideoCodecs& operator=(const RegisteredTestVideoCodecs&) = delete;
    Component component(size_t i) const { return components_[i]; }
    // Instances of every registered codec open now.
    long OpenInstances() const;
    // How many times the codecs were given settings, and the size of the last ones.
    static int SettingsCalls();
    static long LastSettingsSize();

  private:
    std::vector<Component> components_;
};

}  // namespace vistrel::test
