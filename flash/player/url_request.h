// One URL request queued by the interpreter while actions run; the player hands the queue to the
// host after each frame. The queue owns the record and its strings; the record holds a hard
// reference on its target.
#pragma once

#include <cstdint>

namespace flash {

class ScriptObject;

// Bit of flags: a restricted request, subject to the domain rule.
constexpr uint32_t kVYURLRequestRestricted = 0x80;

struct URLRequest {
    URLRequest* next = nullptr;
    char* url = nullptr;       // owned
    char* window = nullptr;    // owned; a window or level name, or null
    char* postData = nullptr;  // owned, or null
    uint32_t flags = 0;        // the low 16 bits go to GetURL
    ScriptObject* target = nullptr;
};

}  // namespace flash
