/*
 * Checks the mapping from file type and name to MIME type, and the preferences kept for each
 * signature. A call needs the instance from ICStart, and reading or writing a preference also
 * needs a session opened with ICBegin. Stored bytes end up as hexadecimal text in a user default,
 * which the second test reads and damages directly.
 */
#include "host/files/internet_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/core/fourcc.h"
#include "host/settings/settings.h"

namespace {

std::string Pascal(const char* s) {
    // The length has to fit in the one leading byte, so s may have at most 255 characters.
    return std::string(1, static_cast<char>(std::strlen(s))) + s;
}

TEST(InternetConfig, MapTypeCreatorTable) {
    struct Case {
        OSType type;
        const char* name;  // null: no name
        VYStatus want;
        const char* mime;
    };
    const Case cases[] = {
        {FourCC("MooV"), "clip.mov", kErrNone, "video/vistrel"},
        {0, "CLIP.MP4", kErrNone, "video/mp4"},                // extension in any case
        {FourCC("MooV"), "song.mp3", kErrNone, "audio/mpeg"},  // the name's extension wins
        {FourCC("MooV"), "no extension", kErrNone, "video/vistrel"},
        {FourCC("JPEG"), nullptr, kErrNone, "image/jpeg"},
        {FourCC("TEXT"), "notes.xyz", kErrNone, "text/plain"},
        {FourCC("zzzz"), "file.unknown", kErrICNoMapping, nullptr},
        {0, "trailing.", kErrICNoMapping, nullptr},
        {0, nullptr, kErrICNoMapping, nullptr},
    };
    ICInstance ic = nullptr;
    ASSERT_EQ(kErrNone, ICStart(&ic, 0x8C6E6436));
    for (const Case& c : cases) {
        // Kept in a variable so that the bytes outlive the call that gets a pointer to them.
        std::string name = c.name ? Pascal(c.name) : std::string();
        ICMapEntry entry;
        VYStatus err = ICMapTypeCreator(
            ic, c.type, 0, c.name ? reinterpret_cast<const unsigned char*>(name.data()) : nullptr, &entry);
        EXPECT_EQ(c.want, err) << (c.name ? c.name : "(none)");
        if (c.want == kErrNone) {
            EXPECT_EQ(c.mime, std::string(reinterpret_cast<char*>(entry.MIMEType + 1), entry.MIMEType[0]));
        }
    }
    ICMapEntry entry;
    EXPECT_EQ(kErrParam, ICMapTypeCreator(nullptr, FourCC("MooV"), 0, nullptr, &entry));
    EXPECT_EQ(kErrNone, ICStop(ic));
}

// Preferences of a session: sizes, truncation, permissions, and the user default they are kept in.
TEST(InternetConfigSession, PreferencesBySignature) {
    ICInstance ic = nullptr;
    ASSERT_EQ(kErrNone, ICStart(&ic, FourCC("vypl")));
    const unsigned char key[] = "\x04Keys";
    SInt32 size = 8;
    char buffer[8] = {};
    EXPECT_EQ(kErrParam, ICGetPref(ic, key, nullptr, buffer, &size));  // no session
    ASSERT_EQ(kErrNone, ICBegin(ic, kICReadOnlyPerm));
    EXPECT_EQ(kErrICPrefNotFound, ICGetPref(ic, key, nullptr, nullptr, &size));
    EXPECT_EQ(kErrPermission, ICSetPref(ic, key, kICAttrNoChange, "abc", 3));
    // A second ICBegin without an ICEnd raises the permission of the open session. Sessions do not
    // nest: one ICEnd below closes it and the next is refused.
    ASSERT_EQ(kErrNone, ICBegin(ic, kICReadWritePerm));
    ASSERT_EQ(kErrNone, ICSetPref(ic, key, kICAttrNoChange, "\x01\xFEz", 3));
    EXPECT_EQ(VYGetUserDefault("IC:vypl:Keys").value_or(""), "01fe7a");
    // With no buffer the call still sets size to the stored length, 3.
    EXPECT_EQ(kErrICTruncated, ICGetPref(ic, key, nullptr, nullptr, &size));
    EXPECT_EQ(size, 3);
    size = 2;
    // Two of three bytes fit: those are copied, size becomes 3, and the third buffer byte keeps
    // its zero.
    EXPECT_EQ(kErrICTruncated, ICGetPref(ic, key, nullptr, buffer, &size));
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::string(buffer, 3), std::string("\x01\xFE\0", 3));
    size = 8;
    EXPECT_EQ(kErrNone, ICGetPref(ic, key, nullptr, buffer, &size));
    EXPECT_EQ(std::string(buffer, 3), "\x01\xFEz");
    VYSetUserDefault("IC:vypl:Keys", "0g");  // not hexadecimal: not a stored value
    EXPECT_EQ(kErrICPrefNotFound, ICGetPref(ic, key, nullptr, nullptr, &size));
    EXPECT_EQ(kErrNone, ICEnd(ic));
    EXPECT_EQ(kErrParam, ICEnd(ic));
    EXPECT_EQ(kErrNone, ICStop(ic));
    // The default outlives the session, and the not-found check above needs it absent at the next
    // start.
    VYRemoveUserDefault("IC:vypl:Keys");
}

}  // namespace
