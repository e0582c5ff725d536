// Units and strings of the synthesizer.
#include "music/common/music_units.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "host/memory/memory.h"

namespace music {

// Converts between pitch and gain units and stores short strings. A cent is 1/1200 of an octave,
// so the factors are 1200 / ln 2 and 1 / 1200: a rate of 2 is 1200 cents. Gains use 20 dB per
// factor of ten. String contents are set through Assign and AllocateBuffer, which frees the old
// block and picks inline or heap storage.
Cents::Cents(const Rate& rate) : value_(std::log(rate.Value()) * 1731.23404906662) {}
Rate::Rate(const Cents& cents) : value_(std::pow(2.0, cents.Value() * 0.000833333333333333)) {}
LinearGain::LinearGain(const DecibelGain& decibels) : value_(std::pow(10.0, decibels.Value() * 0.05)) {}
DecibelGain::DecibelGain(const LinearGain& gain)
    : value_(gain.Value() == 0.0 ? -1000.0 : 20.0 * std::log10(gain.Value())) {}

String::String() = default;

String::String(const char* text) {
    Assign(text, text ? std::strlen(text) : 0);
}

String::String(const unsigned char* pascal) {
    Assign(pascal ? reinterpret_cast<const char*>(pascal + 1) : "", pascal ? pascal[0] : 0);
}

String::String(const String& other) {
    Assign(other.CString(), std::strlen(other.CString()));
}

String& String::operator=(const String& other) {
    if (this == &other) return *this;
    const std::string copy(other.CString(), static_cast<size_t>(other.Length()));
    Assign(copy.data(), copy.size());
    return *this;
}

String::~String() {
    sonorelservices_deallocate(heap_);
}

bool String::AllocateBuffer(int n) {
    sonorelservices_deallocate(heap_);
    heap_ = nullptr;
    n = std::clamp(n, 0, kMaximum);
    if (n > kInline) {
        heap_ = static_cast<unsigned char*>(allocate_using_throw(static_cast<size_t>(n) + 2));
        // The allocator answers null instead of throwing, so the failure is handled here: heap_ is
        // null and the string falls back to an empty inline one.
        if (heap_ == nullptr) {
            inline_[0] = 0;
            inline_[1] = 0;
            return false;
        }
    }
    GetBuffer()[0] = static_cast<unsigned char>(n);
    return true;
}

void String::Assign(const char* text, size_t length) {
    // The length is cut before the cast to int, so a huge size_t can't turn negative. text must
    // not point into this string's own buffer, which AllocateBuffer may free or overwrite.
    const int n = static_cast<int>(std::min<size_t>(length, kMaximum));
    if (!AllocateBuffer(n)) return;
    unsigned char* b = GetBuffer();
    std::memcpy(b + 1, text, static_cast<size_t>(n));
    b[1 + n] = 0;
}

bool String::operator==(const String& other) const {
    return std::strcmp(CString(), other.CString()) == 0;
}

String String::operator+(const String& other) const {
    const std::string joined = std::string(CString()) + other.CString();
    return String(joined.c_str());
}

void String::CopyPString(unsigned char* dest) const {
    // dest needs room for up to 256 bytes; no NUL is copied.
    if (dest != nullptr) std::memcpy(dest, GetBuffer(), static_cast<size_t>(Length()) + 1);
}

void* allocate_using_throw(size_t size) {
    return NewPtr(static_cast<Size>(size));
}

void* sysallocate_using_throw(size_t size) {
    return NewPtr(static_cast<Size>(size));
}

void sonorelservices_deallocate(void* p) {
    if (p != nullptr) DisposePtr(static_cast<Ptr>(p));
}

}  // namespace music
