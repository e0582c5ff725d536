// Text samples from outside through a 'txtc' transcoder: a 16-bit big-endian description length,
// that many description bytes, then the samples, each a 16-bit big-endian length and its bytes (the
// first is also BeginSequence's first sample).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "compression/transcoders/transcoders.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"

// One input through the transcoder from `from` to `to` (the output format is the manufacturer).
inline int TranscodeTextInput(const uint8_t* data, size_t size, OSType from, OSType to) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 2 || size > (1 << 20)) return 0;
    const size_t descriptionSize = LoadBE16(data);
    if (descriptionSize > size - 2) return 0;
    // Each sample in a block of exactly its own size, so any read past it is caught.
    std::vector<std::vector<uint8_t>> samples;
    for (size_t pos = 2 + descriptionSize; pos + 2 <= size;) {
        const size_t n = std::min<size_t>(LoadBE16(data + pos), size - pos - 2);
        samples.emplace_back(data + pos + 2, data + pos + 2 + n);
        pos += 2 + n;
    }
    ComponentDescription looking{kTextTranscoderComponentType, from, to, 0, 0};
    Component c = FindNextComponent(nullptr, &looking);
    ComponentInstance ci = nullptr;
    if (!c || OpenAComponent(c, &ci) != kErrNone) return 0;
    Handle description = NewHandle(static_cast<Size>(descriptionSize));
    if (description) {
        if (descriptionSize) std::memcpy(*description, data + 2, descriptionSize);
        ImageDescriptionHandle made = nullptr;
        std::vector<uint8_t>* first = samples.empty() ? nullptr : &samples[0];
        if (ImageTranscoderBeginSequence(ci, description, &made,
                                         first && !first->empty() ? first->data() : nullptr,
                                         first ? static_cast<int32_t>(first->size()) : 0) == kErrNone) {
            for (std::vector<uint8_t>& s : samples) {
                void* out = nullptr;
                int32_t outSize = 0;
                if (ImageTranscoderConvert(ci, s.empty() ? nullptr : s.data(), static_cast<int32_t>(s.size()),
                                           &out, &outSize) == kErrNone)
                    ImageTranscoderDisposeData(ci, out);
            }
            ImageTranscoderEndSequence(ci);
        }
        DisposeHandle(made);
        DisposeHandle(description);
    }
    CloseComponent(ci);
    return 0;
}
