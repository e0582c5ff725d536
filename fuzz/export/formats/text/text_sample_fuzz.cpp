// Text media samples from files read by the text exporter's writer: the first byte picks the
// description type ('text' or 'teXt') and whether the text is Unicode; the rest is the sample,
// read and written out with its styles and links.
#include <cstdint>
#include <string>
#include <vector>

#include "export/formats/text/text_descriptors.h"
#include "host/core/fourcc.h"

namespace {
std::string Name(int16_t id) { return std::to_string(id); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const uint8_t mode = data[0];
    // The sample in a block of exactly its own size, so any read past it is caught.
    std::vector<uint8_t> sample(data + 1, data + size);
    spit_text::TextSample t;
    bool known = false;
    const OSType type = (mode & 1) ? FourCC("teXt") : FourCC("text");
    if (spit_text::ReadTextSample(type, sample.data(), sample.size(), &t, &known) != kErrNone) return 0;
    std::vector<uint8_t> text(t.text, t.text + t.textLength);
    spit_text::WriterStyle current;
    std::string out;
    const uint32_t encoding = (mode & 2) ? spit_text::kTextEncodingUnicode : 0;
    spit_text::WriteDescText(out, text.data(), text.size(), t.styles, &current, encoding,
                             t.hasHypertext ? &t.links : nullptr, Name);
    spit_text::StyleTable table;
    table.Append(t.styles, 7);
    (void)table.Stored();
    spit_text::WriteDescAndKaraoke(out, spit_text::kDescKaraoke, t.karaoke, 600, 1000);
    return 0;
}
