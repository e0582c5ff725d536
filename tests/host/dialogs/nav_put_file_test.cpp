// The put-file dialog without a screen: scripts and responders type the name and folder, click the
// custom items and save or cancel; the custom area's size is agreed with the client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bedrock/bkstring.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialog_resources.h"
#include "host/dialogs/dialog_script.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/nav_put_file.h"
#include "host/memory/memory.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Text(BKStringRef s) {
    char buffer[1024] = {};
    if (!s || !BKStringGetCString(s, buffer, sizeof buffer, kBKStringEncodingUTF8)) return {};
    return buffer;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A client with a custom area of one button and one pop-up, recording what it is told.
struct Client {
    SInt16 askWidth = 200, askHeight = 40;
    std::vector<Rect> offers;  // the sizes offered at customise
    SInt16 first = 0;
    std::vector<SInt16> hits;  // the custom items hit
    SInt16 popupValue = 0;
    bool started = false, terminated = false;
    NavDialogRef nav = nullptr;
};

constexpr auto kCustomItems = [] {
    DialogResourceBytes<64> b;
    b.I16(2);
    b.Item(kDialogItemButton, 5, 5, 25, 85, 0, 0, 1, 0, "Options");
    b.Item(kDialogItemPopUp, 30, 5, 50, 185, 1, 1, 3, 0, "Kind");
    return b;
}();

void ClientEvents(NavEventCallbackMessage message, NavCBRec* rec, void* userData) {
    auto* c = static_cast<Client*>(userData);
    switch (message) {
        case kNavCBCustomize:
            c->offers.push_back(rec->customRect);
            rec->customRect.right = static_cast<SInt16>(rec->customRect.left + c->askWidth);
            rec->customRect.bottom = static_cast<SInt16>(rec->customRect.top + c->askHeight);
            break;
        case kNavCBStart: {
            c->started = true;
            Handle items = NewHandle(static_cast<Size>(kCustomItems.size));
            std::memcpy(*items, kCustomItems.bytes.data(), kCustomItems.size);
            EXPECT_EQ(kErrNone, NavCustomControl(rec->context, kNavCtlAddControlList, items));
            DisposeHandle(items);
            EXPECT_EQ(kErrNone, NavCustomControl(rec->context, kNavCtlGetFirstControlID, &c->first));
            break;
        }
        case kNavCBEvent:
            if (rec->event->what == kMouseDown && rec->itemHit > c->first) {
                c->hits.push_back(static_cast<SInt16>(rec->itemHit - c->first));
                VYControlHandle popup = nullptr;
                GetDialogItemAsControl(rec->window, static_cast<SInt16>(c->first + 2), &popup);
                c->popupValue = GetControlValue(popup);
            }
            break;
        case kNavCBTerminate:
            c->terminated = true;
            break;
    }
}

class PutFile : public ::testing::Test {
  protected:
    void TearDown() override {
        VYSetDialogScript(nullptr);
        VYDisposeDialogScript(script);
        VYSetPutFileResponder(nullptr, nullptr);
        NavDialogDispose(nav);
    }
    void Create(const char* proposed) {
        NavDialogCreationOptions options{};
        ASSERT_EQ(kErrNone, NavGetDefaultDialogCreationOptions(&options));
        options.saveFileName = BKStringCreateWithCString(nullptr, proposed, kBKStringEncodingUTF8);
        ASSERT_EQ(kErrNone, NavCreatePutFileDialog(&options, 0, 0, ClientEvents, &client, &nav));
        BKRelease(options.saveFileName);
        client.nav = nav;
    }
    void Script(const std::string& text) {
        std::string error;
        ASSERT_EQ(kErrNone, VYParseDialogScript(text, &script, &error)) << error;
        VYSetDialogScript(script);
    }
    ScopedTempDir dir;
    Client client;
    NavDialogRef nav = nullptr;
    VYDialogScript* script = nullptr;
};

// A script types the folder, picks the pop-up and clicks the button, then saves or cancels; Save
// without a folder that exists, or without a name, is no answer. A click in the name field puts the
// caret at its end.
TEST_F(PutFile, ScriptsSaveOrCancel) {
    struct Case {
        const char* what;
        std::string steps;
        NavUserAction action;
        std::string name;
    } cases[] = {
        {"saved", "down item 6\ntype " + dir.path() + "\npopup 8 3\ndown item 7\nup\nok\n", kNavUserActionSaveAs,
         "clip.mov"},
        {"renamed", "down item 4\n" + Repeat("key backspace\n", 3) + "type avi\ndown item 6\ntype " + dir.path() + "\nok\n",
         kNavUserActionSaveAs, "clip.avi"},
        {"no such folder", "down item 6\ntype " + dir.path() + "/none\nok\n", kNavUserActionCancel, ""},
        {"no name", "down item 4\n" + Repeat("key backspace\n", 8) + "down item 6\ntype " + dir.path() + "\nok\n", kNavUserActionCancel, ""},
        {"cancelled", "down item 6\ntype " + dir.path() + "\ncancel\n", kNavUserActionCancel, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        client = Client{};
        nav = nullptr;
        script = nullptr;
        Create("clip.mov");
        Script(c.steps);
        ASSERT_EQ(kErrNone, NavDialogRun(nav));
        EXPECT_TRUE(client.started);
        EXPECT_TRUE(client.terminated);
        EXPECT_EQ(c.action, NavDialogGetUserAction(nav));
        NavReplyRecord reply{};
        ASSERT_EQ(kErrNone, NavDialogGetReply(nav, &reply));
        EXPECT_EQ(c.action == kNavUserActionSaveAs, bool(reply.validRecord));
        if (reply.validRecord) {
            EXPECT_EQ(dir.path(), std::string(reply.folder.path));
            EXPECT_EQ(c.name, Text(reply.saveFileName));
            EXPECT_FALSE(reply.replacing);
            EXPECT_EQ(kErrNone, NavCompleteSave(&reply, kNavTranslateInPlace));
            EXPECT_TRUE(reply.saveCompleted);
        } else {
            EXPECT_EQ(kErrParam, NavCompleteSave(&reply, kNavTranslateInPlace));
        }
        if (std::string(c.what) == "saved") {
            EXPECT_EQ((std::vector<SInt16>{2, 1}), client.hits);
            EXPECT_EQ(3, client.popupValue);
        }
        NavDisposeReply(&reply);
    }
}

// The custom items number on after the dialog's own six and sit in the custom area, whose size the
// client asks for within the dialog's limits.
TEST_F(PutFile, CustomAreaAndItems) {
    struct Case {
        SInt16 width, height;
        SInt16 agreedWidth, agreedHeight;
    } cases[] = {{500, 55, 500, 55}, {0, 0, 0, 0}, {5000, 55, kNavMostCustomWidth, 55}, {-20, 900, 0, kNavMostCustomHeight}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        TearDown();
        client = Client{};
        nav = nullptr;
        script = nullptr;
        client.askWidth = c.width;
        client.askHeight = c.height;
        Create("a");
        WindowRef seen = nullptr;
        Rect box{};
        struct Peek {
            WindowRef* window;
            Rect* box;
        } peek{&seen, &box};
        VYSetPutFileResponder(
            [](NavDialogRef d, void* refCon) {
                auto* p = static_cast<Peek*>(refCon);
                *p->window = NavDialogGetWindow(d);
                VYGetDialogItem(*p->window, 7, nullptr, p->box, nullptr);
                return kNavUserActionCancel;
            },
            &peek);
        ASSERT_EQ(kErrNone, NavDialogRun(nav));
        ASSERT_GE(client.offers.size(), 1u);
        const Rect& first = client.offers.front();
        EXPECT_EQ(first.left, first.right);  // the first offer is empty
        const Rect& last = client.offers.back();
        EXPECT_EQ(c.agreedWidth, last.right - last.left);
        EXPECT_EQ(c.agreedHeight, last.bottom - last.top);
        EXPECT_LE(client.offers.size(), size_t(kNavMostCustomizeRounds));
        EXPECT_EQ(6, client.first);
        EXPECT_EQ(last.top + 5, box.top);
        EXPECT_EQ(last.left + 5, box.left);
        EXPECT_TRUE(seen);
        EXPECT_FALSE(NavDialogGetWindow(nav));
    }
}

// A responder clicks through the dialog and answers: Save is taken only as a press would be.
TEST_F(PutFile, RespondersClickAndAnswer) {
    Create("take.mov");
    struct Answer {
        std::string folder;
        NavUserAction action;
    } answer{dir.path(), kNavUserActionSaveAs};
    VYSetPutFileResponder(
        [](NavDialogRef d, void* refCon) {
            auto* a = static_cast<Answer*>(refCon);
            EXPECT_EQ(kErrNone, VYNavDialogChoosePopup(d, 8, 2));
            EXPECT_EQ(kErrNone, VYNavDialogClickItem(d, 7));
            EXPECT_EQ(kErrParam, VYNavDialogClickItem(d, 99));
            BKStringRef name = BKStringCreateWithCString(nullptr, "given.wav", kBKStringEncodingUTF8);
            NavDialogSetSaveFileName(d, name);
            BKRelease(name);
            VYNavDialogSetFolder(d, a->folder);
            return a->action;
        },
        &answer);
    // A file of the name there already: the reply says it is replaced.
    FILE* f = std::fopen(dir.Join("given.wav").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    ASSERT_EQ(kErrNone, NavDialogRun(nav));
    EXPECT_EQ(kNavUserActionSaveAs, NavDialogGetUserAction(nav));
    EXPECT_EQ((std::vector<SInt16>{2, 1}), client.hits);
    EXPECT_EQ(2, client.popupValue);
    NavReplyRecord reply{};
    ASSERT_EQ(kErrNone, NavDialogGetReply(nav, &reply));
    EXPECT_TRUE(reply.validRecord);
    EXPECT_TRUE(reply.replacing);
    EXPECT_EQ("given.wav", Text(reply.saveFileName));
    NavDisposeReply(&reply);

    // A folder that is a file: the save is no answer.
    answer.folder = dir.Join("given.wav");
    client.hits.clear();
    ASSERT_EQ(kErrNone, NavDialogRun(nav));
    EXPECT_EQ(kNavUserActionCancel, NavDialogGetUserAction(nav));
    ASSERT_EQ(kErrNone, NavDialogGetReply(nav, &reply));
    EXPECT_FALSE(reply.validRecord);
    // A location that is not a folder is refused.
    FSRef notFolder{};
    std::snprintf(notFolder.path, sizeof notFolder.path, "%s", answer.folder.c_str());
    EXPECT_EQ(kErrParam, NavCustomControl(nav, kNavCtlSetLocation, &notFolder));
}

// A long proposed name is held to 255 bytes, without splitting a character.
TEST_F(PutFile, NamesAreHeldTo255Bytes) {
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\xC3\xA9";  // 400 bytes of 'é'
    Create(longName.c_str());
    BKStringRef name = NavDialogGetSaveFileName(nav);
    const std::string held = Text(name);
    BKRelease(name);
    EXPECT_EQ(254u, held.size());
    EXPECT_EQ(longName.substr(0, 254), held);
}

}  // namespace
