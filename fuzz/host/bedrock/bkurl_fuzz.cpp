// URLs arrive in data references inside movie files: parse whatever text comes, and hold the path rules
// (no "." or ".." left, nothing above "/", no NUL) on every path that comes out.
#include <cstring>
#include <string>

#include "host/bedrock/bkurl.h"

namespace {

// Traps if a URL's file system path breaks the path rules. A URL that gives no path in the
// 4096-byte buffer is passed over, and the string is built up to the first NUL.
void CheckPath(BKURLRef url) {
    UInt8 buf[4096];
    if (!BKURLGetFileSystemRepresentation(url, true, buf, sizeof buf)) return;
    const std::string path(reinterpret_cast<char*>(buf));
    if (path.empty() || path[0] != '/') __builtin_trap();
    if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos) __builtin_trap();
    // A final "/.." has no slash after it, so the search above misses it: "/a/.." is caught only
    // here.
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0) __builtin_trap();
    // Only the root itself may end in a slash.
    if (path.size() > 1 && path.back() == '/') __builtin_trap();
}

// Takes a URL apart through each accessor, releasing every copy at once. Null is accepted because
// creation can refuse the text.
void Exercise(BKURLRef url) {
    if (!url) return;
    CheckPath(url);
    BKRelease(BKURLCopyAbsoluteURL(url));
    BKRelease(BKURLCopyScheme(url));
    BKRelease(BKURLCopyHostName(url));
    BKRelease(BKURLCopyPath(url));
    BKRelease(BKURLCopyLastPathComponent(url));
    BKRelease(BKURLCopyFileSystemPath(url, kBKURLPOSIXPathStyle));
    // Removing the last component makes a new path, which must keep the same rules.
    BKURLRef parent = BKURLCreateCopyDeletingLastPathComponent(kBKAllocatorDefault, url);
    if (parent) CheckPath(parent);
    BKRelease(parent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no selector, and size - 1 would wrap.
    if (size == 0) return 0;
    // The first byte picks the text encoding, the rest is the URL text.
    static const BKStringEncoding kEncodings[] = {kBKStringEncodingUTF8, kBKStringEncodingOrvaneRoman,
                                                  kBKStringEncodingUnicode, kBKStringEncodingISOLatin1};
    // The low two bits pick the encoding, and bits 2 and 3 are flags for the string and the path
    // URL below. A first byte of 14 gives index 2 (Unicode) with both flags set.
    const BKStringEncoding encoding = kEncodings[data[0] % 4];
    BKStringRef text = BKStringCreateWithBytes(kBKAllocatorDefault, data + 1, static_cast<BKIndex>(size - 1),
                                               encoding, (data[0] & 4) != 0);
    if (!text) return 0;
    BKRelease(
        BKStringCreateWithSubstring(kBKAllocatorDefault, text, BKRangeMake(0, BKStringGetLength(text) / 2)));
    UInt8 out[512];
    BKIndex used = 0;
    // The fixed 512-byte output makes longer text run into the buffer limit.
    BKStringGetBytes(text, BKRangeMake(0, BKStringGetLength(text)), kBKStringEncodingASCII, '?', false, out,
                     sizeof out, &used);

    // The base has two directories above its file, so relative text can climb: "../a" resolves to
    // /Movies/a, and further ".." steps meet the root.
    BKStringRef anchorText = BKStringCreateWithCString(kBKAllocatorDefault, "file:///Movies/Project/main.mov",
                                                       kBKStringEncodingUTF8);
    BKURLRef anchor = BKURLCreateWithString(kBKAllocatorDefault, anchorText, nullptr);
    BKURLRef plain = BKURLCreateWithString(kBKAllocatorDefault, text, nullptr);
    BKURLRef relative = BKURLCreateWithString(kBKAllocatorDefault, text, anchor);
    Exercise(plain);
    Exercise(relative);
    // Here the text is taken as a plain POSIX path, not parsed as a URL.
    BKURLRef fromPath =
        BKURLCreateWithFileSystemPath(kBKAllocatorDefault, text, kBKURLPOSIXPathStyle, data[0] & 8);
    Exercise(fromPath);
    BKURLRef appended = BKURLCreateCopyAppendingPathComponent(kBKAllocatorDefault, anchor, text, false);
    Exercise(appended);
    for (BKTypeRef o : {BKTypeRef(appended), BKTypeRef(fromPath), BKTypeRef(relative), BKTypeRef(plain),
                        BKTypeRef(anchor), BKTypeRef(anchorText), BKTypeRef(text)})
        BKRelease(o);
    return 0;
}
