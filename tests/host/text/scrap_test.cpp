/*
 * Exercises the current scrap through put, size and data calls, checking the bytes as well as the
 * status codes. A scrap reference comes from GetCurrentScrap and serves until ClearCurrentScrap,
 * after which a new one has to be fetched. Reads go through a helper that asks for the size and
 * then the data. The current scrap outlives a single test, so the tests clear it or put what they
 * need before relying on its contents.
 */
#include "host/text/scrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/status.h"

namespace {

// Returns an empty vector both for a failed call and for a flavour of zero bytes, so a caller that
// must tell them apart passes status.
std::vector<uint8_t> Flavor(ScrapRef scrap, ScrapFlavorType type, VYStatus* status = nullptr) {
    Size size = -1;
    VYStatus err = GetScrapFlavorSize(scrap, type, &size);
    std::vector<uint8_t> data;
    if (!err) {
        data.assign(static_cast<size_t>(size), 0);
        // The data call takes room as the buffer's capacity and writes back the count delivered,
        // so a copy is passed and size stays intact for the comparison.
        Size room = size;
        err = GetScrapFlavorData(scrap, type, &room, data.data());
        EXPECT_EQ(room, size);
    }
    if (status) *status = err;
    return data;
}

// Several flavours at once come back as they went in; a second put replaces the first; a clear
// empties the scrap and retires the old reference.
TEST(Scrap, FlavoursRoundTripUntilCleared) {
    ASSERT_EQ(ClearCurrentScrap(), kErrNone);
    ScrapRef scrap = nullptr;
    ASSERT_EQ(GetCurrentScrap(&scrap), kErrNone);
    const std::string text = "Hello";
    const std::vector<uint8_t> style = {0, 1, 0, 0, 0, 0, 0, 16, 0, 12, 0, 3, 0, 0, 0, 12, 0xFF, 0xFF, 0, 0, 0, 0};
    const std::u16string utxt = u"Hello, 世界";
    struct Put {
        ScrapFlavorType type;
        std::vector<uint8_t> data;
    };
    // The Unicode bytes are the string's UTF-16 units as they lie in memory: nine units, so 18
    // bytes.
    const Put puts[] = {
        {kScrapFlavorTypeText, std::vector<uint8_t>(text.begin(), text.end())},
        {kScrapFlavorTypeTextStyle, style},
        {kScrapFlavorTypeUnicode, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(utxt.data()),
                                                       reinterpret_cast<const uint8_t*>(utxt.data() + utxt.size()))},
        {FourCC("PICT"), {}},  // an empty flavour is still a flavour
    };
    // Everything is put before anything is read, so the second loop also shows that a put leaves
    // flavours of other types alone.
    for (const Put& p : puts)
        ASSERT_EQ(PutScrapFlavor(scrap, p.type, 0, static_cast<Size>(p.data.size()), p.data.data()), kErrNone);
    for (const Put& p : puts) {
        SCOPED_TRACE(p.type);
        VYStatus err;
        EXPECT_EQ(Flavor(scrap, p.type, &err), p.data);
        EXPECT_EQ(err, kErrNone);
    }
    // A later put of a type replaces its data.
    ASSERT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, 3, "Bye"), kErrNone);
    EXPECT_EQ(Flavor(scrap, kScrapFlavorTypeText), (std::vector<uint8_t>{'B', 'y', 'e'}));
    // A room smaller than the flavour takes its first bytes.
    char part[2] = {};
    // Two bytes of room for the three of "Bye" give "By" and kErrNone; a short buffer is not an
    // error.
    Size room = 2;
    ASSERT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeText, &room, part), kErrNone);
    EXPECT_EQ(room, 2);
    EXPECT_EQ(std::string(part, 2), "By");
    VYStatus err;
    Flavor(scrap, FourCC("none"), &err);
    EXPECT_EQ(err, kErrNoScrapFlavor);

    ASSERT_EQ(ClearCurrentScrap(), kErrNone);
    Size size = 0;
    // A retired reference gives kErrParam, while the fresh one below gives kErrNoScrapFlavor: a
    // stale scrap and a missing flavour are told apart.
    EXPECT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size), kErrParam);
    EXPECT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, 3, "old"), kErrParam);
    ScrapRef fresh = nullptr;
    ASSERT_EQ(GetCurrentScrap(&fresh), kErrNone);
    EXPECT_NE(fresh, scrap);
    EXPECT_EQ(GetScrapFlavorSize(fresh, kScrapFlavorTypeText, &size), kErrNoScrapFlavor);
}

TEST(Scrap, Arguments) {
    ScrapRef scrap = nullptr;
    ASSERT_EQ(GetCurrentScrap(&scrap), kErrNone);
    EXPECT_EQ(GetCurrentScrap(nullptr), kErrParam);
    EXPECT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, -1, "x"), kErrParam);
    EXPECT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, 1, nullptr), kErrParam);
    EXPECT_EQ(PutScrapFlavor(nullptr, kScrapFlavorTypeText, 0, 1, "x"), kErrParam);
    // With the flavour present, the kErrParam results below must come from the null arguments and
    // not from a missing flavour.
    ASSERT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, 1, "x"), kErrNone);
    Size room = 4;
    EXPECT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeText, &room, nullptr), kErrParam);
    EXPECT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeText, nullptr, nullptr), kErrParam);
    EXPECT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypeText, nullptr), kErrParam);
}

}  // namespace
