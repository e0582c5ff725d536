// Device font names to the host's font names.
#include <gtest/gtest.h>

#include <string>

#include "flash/player/font_names.h"
#include "host/text/fonts.h"
#include "host/text/script_manager.h"

namespace flash {
namespace {

TEST(FlashFontNames, EveryRow) {
    Str255 japanese;
    GetFontName(kVYFontJapanese, japanese);
    const std::string registry(reinterpret_cast<const char*>(japanese + 1), japanese[0]);
    ASSERT_FALSE(registry.empty());
    struct Case {
        const char* name;
        std::string font;
    };
    const Case cases[] = {
        {"_sans", "Helvetica"},
        {"_serif", "Times"},
        {"_typewriter", "Courier"},
        {"_\x83\x53\x83\x56\x83\x62\x83\x4E", registry},  // gothic
        {"_\x93\x99\x95\x9D", registry},                  // monospaced gothic
        {"_\x96\xBE\x92\xA9", registry},                  // mincho
        {"_Sans", "_Sans"},
        {"_sans ", "_sans "},
        {"Arial", "Arial"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(ResolveFontName(out, sizeof out, c.name), out);
        EXPECT_EQ(std::string(out), c.font) << c.name;
    }
    // The result is cut to the room given, and always terminated.
    char small[5];
    ResolveFontName(small, sizeof small, "_typewriter");
    EXPECT_EQ(std::string(small), "Cour");
}

}  // namespace
}  // namespace flash
