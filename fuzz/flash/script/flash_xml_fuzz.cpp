// The script XML tokenizer on untrusted text: the first byte picks ignore-white and whether the
// parser copies the text; the rest (cut at its first NUL) is tokenized to the end, every item's
// text and attributes unescaped again and condensed; at most one item per byte of text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flash/core/engine_strings.h"
#include "flash/script/xml_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    flash::XMLParser parser;
    if (data[0] & 2) {
        parser.StartParse(const_cast<char*>(text.c_str()), 1, data[0] & 1);
    } else {
        parser.StartParse(flash::CreateStr(text.c_str()), 0, data[0] & 1);
    }
    flash::XMLTag tag;
    const size_t length = std::strlen(text.c_str());
    for (size_t items = 0;; ++items) {
        if (items > length + 1) std::abort();
        const int status = parser.GetNext(tag, flash::kVYXMLEntities);
        if (status != 0) {
            if (status < -8) std::abort();
            break;
        }
        if (tag.text) {
            const size_t before = std::strlen(tag.text);
            flash::Unescape(tag.text, flash::kVYXMLEntities);
            flash::CondenseWhitespace(tag.text);
            if (std::strlen(tag.text) > before) std::abort();
        }
        for (flash::XMLAttr* a = tag.attributes; a; a = a->next) {
            int n;
            tag.GetIntAttr(a->name, &n);
            if (tag.GetAttr(a->name) == nullptr) std::abort();
        }
    }
    std::string copy = text;
    flash::Unescape(copy.data(), flash::kVYXMLEntities);
    return 0;
}
