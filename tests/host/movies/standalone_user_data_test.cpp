// Standalone user data: a list of no movie, its flattened form written and read back item for item, the
// forms the reader refuses, and which lists DisposeUserData takes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

using Bytes = std::vector<uint8_t>;

Handle HandleOf(const Bytes& b) {
    Handle h = NewHandle(static_cast<Size>(b.size()));
    // An empty vector may give a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!b.empty()) std::memcpy(*h, b.data(), b.size());
    return h;
}
// Copies the contents out; the handle still belongs to the caller.
Bytes BytesOf(Handle h) {
    return Bytes(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + GetHandleSize(h));
}

TEST(StandaloneUserData, FlattensItemsInOrderAndReadsThemBack) {
    UserData ud = nullptr;
    ASSERT_EQ(kErrNone, NewUserData(&ud));
    ASSERT_NE(nullptr, ud);
    const uint8_t a[] = {1, 2, 3};
    ASSERT_EQ(kErrNone, SetUserDataItem(ud, a, 3, FourCC("abcd"), 1));
    // An item without data is valid and may come with a null pointer.
    ASSERT_EQ(kErrNone, SetUserDataItem(ud, nullptr, 0, FourCC("zero"), 1));
    // Index 2 is one past the single "abcd" item, so this appends. The item stays behind "zero" in
    // the list instead of joining the first of its type.
    ASSERT_EQ(kErrNone, SetUserDataItem(ud, a, 1, FourCC("abcd"), 2));
    Handle flat = NewHandle(0);
    ASSERT_EQ(kErrNone, PutUserDataIntoHandle(ud, flat));
    // Each item is a 32-bit big-endian size, its type, then its data. The size counts the 8 header
    // bytes, so 3, 0 and 1 bytes of data give 11, 8 and 9. No closing zero is written.
    const Bytes want = {0, 0,   0,   11,  'a', 'b', 'c', 'd', 1, 2,   3,   0,   0,   0,
                        8, 'z', 'e', 'r', 'o', 0,   0,   0,   9, 'a', 'b', 'c', 'd', 1};
    EXPECT_EQ(want, BytesOf(flat));
    UserData back = nullptr;
    ASSERT_EQ(kErrNone, NewUserDataFromHandle(flat, &back));
    EXPECT_EQ(2, CountUserDataType(back, FourCC("abcd")));
    EXPECT_EQ(FourCC("zero"), GetNextUserDataType(back, FourCC("abcd")));
    Handle item = NewHandle(0);
    ASSERT_EQ(kErrNone, GetUserData(back, item, FourCC("abcd"), 2));
    EXPECT_EQ(Bytes({1}), BytesOf(item));
    Handle again = NewHandle(0);
    ASSERT_EQ(kErrNone, PutUserDataIntoHandle(back, again));
    // Writing the list that was read must give the same bytes, which also proves that the order
    // across types survived.
    EXPECT_EQ(want, BytesOf(again));
    for (Handle h : {flat, item, again})
        DisposeHandle(h);
    EXPECT_EQ(kErrNone, DisposeUserData(ud));
    EXPECT_EQ(kErrNone, DisposeUserData(back));
}

TEST(StandaloneUserData, HostileFlattenedFormsGiveAStatus) {
    struct Case {
        const char* name;
        Bytes flat;
        VYStatus status;
        SInt32 items;
    };
    // A zero size is accepted only as the last four bytes. Other sizes must be at least 8 and fit
    // in what is left: 10 fails with 9 bytes present. The largest 32-bit size guards against a sum
    // of position and size that wraps round.
    const Case cases[] = {
        {"empty", {}, kErrNone, 0},
        {"the closing zero alone", {0, 0, 0, 0}, kErrNone, 0},
        {"an item and the closing zero", {0, 0, 0, 9, 'a', 'b', 'c', 'd', 5, 0, 0, 0, 0}, kErrNone, 1},
        {"a size past the end", {0, 0, 0, 10, 'a', 'b', 'c', 'd', 5}, kErrBadPublicMovieAtom, 0},
        {"a size below the header", {0, 0, 0, 7, 'a', 'b', 'c', 'd'}, kErrBadPublicMovieAtom, 0},
        {"a size of zero before more", {0, 0, 0, 0, 'a', 'b', 'c', 'd'}, kErrBadPublicMovieAtom, 0},
        {"a size of 2^32 - 1", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'}, kErrBadPublicMovieAtom, 0},
        {"a cut header", {0, 0, 0, 8, 'a'}, kErrBadPublicMovieAtom, 0},
        {"stray bytes after an item", {0, 0, 0, 8, 'a', 'b', 'c', 'd', 1, 2}, kErrBadPublicMovieAtom, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle h = HandleOf(c.flat);
        // Starts as a value that is not null, so the refused forms prove that the reader clears
        // the result.
        UserData ud = reinterpret_cast<UserData>(1);
        EXPECT_EQ(c.status, NewUserDataFromHandle(h, &ud));
        if (c.status == kErrNone) {
            ASSERT_NE(nullptr, ud);
            EXPECT_EQ(c.items, CountUserDataType(ud, FourCC("abcd")));
            EXPECT_EQ(kErrNone, DisposeUserData(ud));
        } else {
            EXPECT_EQ(nullptr, ud);
        }
        DisposeHandle(h);
    }
    UserData ud = nullptr;
    // A null source handle and a null place for the result are told apart by their statuses.
    EXPECT_EQ(kErrNilHandle, NewUserDataFromHandle(nullptr, &ud));
    EXPECT_EQ(kErrParam, NewUserData(nullptr));
}

TEST(StandaloneUserData, DisposeTakesOnlyStandaloneLists) {
    Movie movie = NewMovie(0);
    // This list belongs to the movie and goes with it, so a caller may not dispose of it.
    EXPECT_EQ(kErrParam, DisposeUserData(GetMovieUserData(movie)));
    EXPECT_EQ(kErrParam, DisposeUserData(nullptr));
    UserData ud = nullptr;
    ASSERT_EQ(kErrNone, NewUserData(&ud));
    EXPECT_EQ(kErrNone, DisposeUserData(ud));
    // The pointer is stale by now; a second disposal must be refused, not carried out again.
    EXPECT_EQ(kErrParam, DisposeUserData(ud));
    // The movie's own list still works.
    const uint8_t v = 7;
    EXPECT_EQ(kErrNone, SetUserDataItem(GetMovieUserData(movie), &v, 1, FourCC("keep"), 1));
    DisposeMovie(movie);
}

}  // namespace
