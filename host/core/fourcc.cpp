/*
 * Walks a code from its highest byte down, so the text reads in literal order, and writes
 * unprintable bytes as four-character escapes.
 */
#include "host/core/fourcc.h"

#include <cstdio>

std::string FourCCString(OSType code) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = static_cast<unsigned char>(code >> shift);
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}
