#include "flash/script/script_xml.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "flash/core/engine_strings.h"
#include "flash/core/numbers.h"
#include "flash/core/url_builder.h"
#include "flash/player/splayer.h"
#include "flash/player/url_security.h"
#include "flash/script/script_convert.h"
#include "flash/script/xml_parser.h"
#include "flash/swf/script_player.h"

namespace flash {

namespace {

// Every live script socket with its player. The sockets run on their player's thread; the lock
// only keeps players on other threads apart.
struct SocketRegistry {
    std::mutex lock;
    std::vector<XMLScriptSocket*> sockets;
    std::vector<SPlayer*> polling;  // players inside PollXMLSockets (a player once per nesting)
};

SocketRegistry& Registry() {
    static SocketRegistry r;
    return r;
}

bool Polling(SPlayer* player) {
    SocketRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    return std::find(r.polling.begin(), r.polling.end(), player) != r.polling.end();
}

// Frees a socket now, or marks it for the end of the poll it may be running in.
void Discard(XMLScriptSocket* s) {
    s->Close();
    s->object = nullptr;
    s->dead = true;
    if (!Polling(s->player)) delete s;
}

XMLScriptSocket* SocketOf(ScriptObject* obj) {
    if (!obj || obj->nativeDestroy != XMLSocketDestroyProc) return nullptr;
    return static_cast<XMLScriptSocket*>(obj->nativeData);
}

void DropSocket(ScriptObject* obj) {
    XMLScriptSocket* s = SocketOf(obj);
    if (!s) return;
    obj->nativeData = nullptr;
    obj->nativeDestroy = nullptr;
    Discard(s);
}

char* MovieURL(SPlayer* p) {
    ScriptPlayer* level0 = p->Level0();
    return level0 ? level0->url : nullptr;
}

}  // namespace

void CallOnLevel0(SPlayer* p, ScriptObject* obj, const char* name, int numArgs, int construct, ScriptAtom* result) {
    if (result) result->Reset();
    if (!p) return;
    ScriptAtom held;
    held.SetScriptObject(obj);  // the object outlives the call
    const int depth = p->stack.count - numArgs;
    if (p->DoCallFunction(obj, p->FindLayer(0), name, numArgs, construct) == 1) p->DoActions(1);
    if (result && p->stack.count > depth && p->stack.count > 0) p->stack.Pop(*result);
    while (p->stack.count > depth && p->stack.count > 0) p->stack.PopAndDiscard();
}

// ---- Native 300 ----

void XMLParseProc(NativeInfo& info) {
    SPlayer* p = info.player;
    if (!p || info.numArgs != 3 || info.args[1].kind != kVYAtomObject || !info.args[1].value.object) return;
    ScriptObject* tags = info.args[1].value.object;
    const int ignoreWhite = p->ToBoolean(info.args[2]);
    char* text = p->ToString(info.args[0]);
    if (!text) return;
    XMLParser parser;
    if (!parser.StartParse(text, 0, ignoreWhite)) return;
    XMLTag tag;
    int status;
    for (int i = 0; (status = parser.GetNext(tag, kVYXMLEntities)) == kVYXMLOk; ++i) {
        ScriptAtom record, attrs;
        if (!record.NewObject(p, -1) || !attrs.NewObject(p, -1)) {
            status = kVYXMLOutOfMemory;
            break;
        }
        ScriptObject* r = record.value.object;
        for (XMLAttr* a = tag.attributes; a; a = a->next) attrs.value.object->SetVariable(a->name, a->value, 0);
        r->SetNumber("type", tag.type, 0);
        r->SetVariable("value", tag.text ? tag.text : "", 0);
        ScriptAtom empty;
        empty.SetBoolean(tag.empty ? 1 : 0);
        r->SetSlot("empty", empty, 0, 0);
        r->SetSlot("attrs", attrs, 0, 0);
        URLBuilder name;
        name.AppendInt(i, 10);
        if (!name.Text() || !tags->SetSlot(name.Text(), record, 0, 0)) {
            status = kVYXMLOutOfMemory;
            break;
        }
    }
    info.result.SetNumber(status == kVYXMLEnd ? 0 : status);
}

// ---- Native 301 ----

void XMLSendLoadProc(NativeInfo& info) {
    SPlayer* p = info.player;
    if (!p) return;
    info.result.SetBoolean(0);
    const uint32_t which = info.data;
    if (which > 2 || info.numArgs < 1) return;
    if (which == 2 && (info.numArgs < 2 || info.args[1].kind != kVYAtomObject || !info.args[1].value.object)) return;
    URLRequest r;
    r.url = p->ToString(info.args[0]);
    if (!r.url) return;
    ScriptObject* target = nullptr;
    if (which == 0) {
        r.flags = 0xC0;
        if (info.thisAtom.kind == kVYAtomObject) target = info.thisAtom.value.object;
    } else {
        r.postData = p->ToString(info.thisAtom);
        if (which == 1) {
            if (info.numArgs >= 2) {
                r.window = p->ToString(info.args[1]);
                r.flags = 0x02;
            } else {
                r.flags = 0x42;
            }
        } else {
            r.flags = 0xC2;
            target = info.args[1].value.object;
        }
    }
    if (which != 1 && !target) {
        FreeStr(r.url);
        FreeStr(r.postData);
        return;
    }
    if (target) {
        ScriptAtom no;
        no.SetBoolean(0);
        target->SetSlot("loaded", no, 0, 0);
        if (!FlashSecurity::IsSecureRequest(r.url, MovieURL(p), 1)) {
            FreeStr(r.url);
            FreeStr(r.window);
            FreeStr(r.postData);
            ScriptAtom undefined;
            p->stack.Push(undefined);
            CallOnLevel0(p, target, "onData", 1);
            return;
        }
        target->HardAddRef();
        r.target = target;
    }
    p->AddURLRequest(r);
    info.result.SetBoolean(1);
}

// ---- Native 400 and the socket ----

XMLScriptSocket::XMLScriptSocket(SPlayer* owner, ScriptObject* target) : player(owner), object(target) {
    SocketRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.sockets.push_back(this);
}

XMLScriptSocket::~XMLScriptSocket() {
    SocketRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.sockets.erase(std::remove(r.sockets.begin(), r.sockets.end(), this), r.sockets.end());
}

void XMLScriptSocket::OnXMLData(const char* text) {
    if (dead || !object) return;
    ScriptAtom s;
    s.SetString(const_cast<char*>(text ? text : ""), 1);
    player->stack.Push(s);
    CallOnLevel0(player, object, "onData", 1);
}

void XMLScriptSocket::OnConnect(int error) {
    if (dead || !object) return;
    ScriptAtom ok;
    ok.SetBoolean(error == 0 ? 1 : 0);
    player->stack.Push(ok);
    CallOnLevel0(player, object, "onConnect", 1);
}

void XMLScriptSocket::OnClose(int) {
    if (dead || !object) return;
    CallOnLevel0(player, object, "onClose", 0);
}

void XMLSocketDestroyProc(ScriptObject*, void* nativeData) {
    if (nativeData) Discard(static_cast<XMLScriptSocket*>(nativeData));
}

void XMLSocketProc(NativeInfo& info) {
    SPlayer* p = info.player;
    if (!p || info.thisAtom.kind != kVYAtomObject || !info.thisAtom.value.object) return;
    ScriptObject* self = info.thisAtom.value.object;
    // A native field that is not a socket's belongs to something else: left alone.
    if (self->nativeData && self->nativeDestroy != XMLSocketDestroyProc) return;
    switch (info.data) {
    case 0: {
        if (info.numArgs != 2) return;
        DropSocket(self);
        info.result.SetBoolean(0);
        const double port = FlashToInteger(p->ToNumber(info.args[1], 0));
        if (!(port > 1023) || port > 65535) return;
        const char* movieUrl = MovieURL(p);
        if (!movieUrl) return;
        char* host = nullptr;
        ScriptAtom& h = info.args[0];
        char* given = h.kind == kVYAtomNull || h.kind == kVYAtomUndefined ? nullptr : p->ToString(h);
        if (!given || !*given) {
            FreeStr(given);
            host = CreateStr(movieUrl);
            if (!host) return;
            FlashSecurity::ExtractSubdomainFromPath(host, 1);
        } else {
            URLBuilder u;
            u.AppendString("http://");
            u.AppendString(given);
            const int secure = u.Text() && FlashSecurity::IsSecureRequest(u.Text(), movieUrl, 1);
            if (!secure) {
                FreeStr(given);
                return;
            }
            host = given;
        }
        XMLScriptSocket* s = new (std::nothrow) XMLScriptSocket(p, self);
        if (s && *host && s->Connect(host, static_cast<int>(port))) {
            self->nativeData = s;
            self->nativeDestroy = XMLSocketDestroyProc;
            info.result.SetBoolean(1);
        } else if (s) {
            Discard(s);
        }
        FreeStr(host);
        break;
    }
    case 1: {
        XMLScriptSocket* s = SocketOf(self);
        if (!s) return;
        for (int i = 0; i < info.numArgs; ++i) {
            char* text = p->ToString(info.args[i]);
            if (!text) break;
            s->Send(text);
            FreeStr(text);
        }
        s->SendByte(0);
        s->FlushOutput();
        break;
    }
    case 2:
        DropSocket(self);
        break;
    default:
        break;
    }
}

void PollXMLSockets(SPlayer* player) {
    SocketRegistry& r = Registry();
    std::vector<XMLScriptSocket*> mine;
    {
        std::lock_guard<std::mutex> g(r.lock);
        if (std::find(r.polling.begin(), r.polling.end(), player) != r.polling.end()) return;  // re-entered
        for (XMLScriptSocket* s : r.sockets) {
            if (s->player == player) mine.push_back(s);
        }
        r.polling.push_back(player);
    }
    // A socket made by a callback waits for the next step; one let go of by a callback stays
    // allocated until the step is over.
    for (XMLScriptSocket* s : mine) {
        if (!s->dead) s->Poll();
    }
    std::vector<XMLScriptSocket*> gone;
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.polling.erase(std::find(r.polling.begin(), r.polling.end(), player));
        for (XMLScriptSocket* s : r.sockets) {
            if (s->player == player && s->dead) gone.push_back(s);
        }
    }
    for (XMLScriptSocket* s : gone) delete s;
}

int CountXMLSockets(SPlayer* player) {
    SocketRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    int n = 0;
    for (XMLScriptSocket* s : r.sockets) n += (!player || s->player == player) && !s->dead ? 1 : 0;
    return n;
}

}  // namespace flash
