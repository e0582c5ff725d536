// The process's default movie properties, under one lock.
#include "host/movies/default_movie_properties.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "host/movies/movie_playback.h"

namespace {

struct DefaultProperty {
    OSType propClass;
    OSType propID;
    SInt32 value;
};

std::mutex& Lock() {
    // Allocated once and never freed, so the lock, like the list below, stays usable by code that
    // runs while static objects are destroyed at exit.
    static std::mutex* m = new std::mutex;
    return *m;
}
std::vector<DefaultProperty>& Defaults() {
    static auto* d = new std::vector<DefaultProperty>;  // under Lock()
    return *d;
}

// Needs at least four characters. Going through unsigned char keeps a byte above 0x7F from
// sign-extending over the higher ones; "ctxt" becomes 0x63747874.
OSType Code(const std::string& s) {
    return (OSType(static_cast<unsigned char>(s[0])) << 24) | (OSType(static_cast<unsigned char>(s[1])) << 16) |
           (OSType(static_cast<unsigned char>(s[2])) << 8) | OSType(static_cast<unsigned char>(s[3]));
}

}  // namespace

VYStatus VYSetDefaultMovieProperty(OSType propClass, OSType propID, SInt32 value) {
    std::lock_guard<std::mutex> l(Lock());
    for (DefaultProperty& p : Defaults()) {
        if (p.propClass == propClass && p.propID == propID) {
            p.value = value;
            return kErrNone;
        }
    }
    Defaults().push_back({propClass, propID, value});
    return kErrNone;
}

void VYClearDefaultMovieProperties() {
    std::lock_guard<std::mutex> l(Lock());
    Defaults().clear();
}

bool VYApplyMoviePropertyText(const std::string& text, std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Eleven is both codes, the two separators and at least one character of number, so the fixed
    // indexes used here stay in range.
    if (text.size() < 11 || text[4] != ':' || text[9] != '=')
        return fail("expected CLASS:ID=INTEGER with four-character CLASS and ID, got '" + text + "'");
    const std::string number = text.substr(10);
    // strtoll touches errno only on failure, so an old value must be cleared first. "12x" is then
    // refused because end stops at the x, and 2147483648 because it is out of range.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(number.c_str(), &end, 10);
    if (number.empty() || *end != 0 || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return fail("movie property value is not a 32-bit integer in '" + text + "'");
    return VYSetDefaultMovieProperty(Code(text.substr(0, 4)), Code(text.substr(5, 4)), static_cast<SInt32>(v)) ==
           kErrNone;
}

void VYApplyDefaultMovieProperties(Movie movie) {
    std::vector<DefaultProperty> copy;
    {
        std::lock_guard<std::mutex> l(Lock());
        // Copied so that the lock is not held during VYSetMovieProperty: std::mutex is not
        // recursive, and a default set from within that call would deadlock.
        copy = Defaults();
    }
    for (const DefaultProperty& p : copy) VYSetMovieProperty(movie, p.propClass, p.propID, sizeof p.value, &p.value);
}
