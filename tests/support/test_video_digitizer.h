// A video digitizer ('vdig') for the tests of the capture panel: it answers VDGetCompressionTypes with
// the bytes a test gives it and VDGetCompressionTime by holding the qualities to a ceiling, and notes
// every call it answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

struct TestDigitizerState {
    std::vector<uint8_t> compressionTypes;  // what VDGetCompressionTypes puts in the handle
    CodecQ mostQuality = 0x300;             // VDGetCompressionTime holds both qualities to it
    std::vector<int16_t> calls;
};

// One stored compression record (148 bytes, big-endian).
std::vector<uint8_t> DigitizerRecord(uint32_t codec, OSType codecType, const std::string& typeName,
                                     const std::string& name, uint32_t formatFlags, uint32_t compressFlags);

struct RegisteredTestDigitizer {
    RegisteredTestDigitizer();
    ~RegisteredTestDigitizer();
    RegisteredTestDigitizer(const RegisteredTestDigitizer&) = delete;
    RegisteredTestDigitizer& operator=(const RegisteredTestDigitizer&) = delete;
    ComponentInstance Open() const;
    static TestDigitizerState* State(ComponentInstance digitizer);
    Component component = nullptr;
};
