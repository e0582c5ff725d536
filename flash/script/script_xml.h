// The XML natives: the tokenizer's records for the library's parseXML (300), XML load, send and
// sendAndLoad (301), and the XMLSocket methods (400) with the socket that reports to its script
// object.
#pragma once

#include "flash/script/net_socket.h"
#include "flash/script/script_natives.h"

namespace flash {

// ASnative(300, 0)(text, tags, ignoreWhite): element i of tags an object with "type", "value",
// "empty" and "attrs" for each item; 0 at the end of the text, else the tokenizer's status.
void XMLParseProc(NativeInfo& info);
// Data 0 load(url), 1 send(url[, window]), 2 sendAndLoad(url, target).
void XMLSendLoadProc(NativeInfo& info);
// Data 0 connect(host, port), 1 send(...), 2 close(), on the socket in this object's native field.
void XMLSocketProc(NativeInfo& info);

// An XML socket reporting to a script object: each message as onData(text), a connection's
// outcome as onConnect(success), the peer's close as onClose(), each run on level 0.
class XMLScriptSocket : public XMLSocket {
public:
    XMLScriptSocket(SPlayer* owner, ScriptObject* target);
    ~XMLScriptSocket() override;

    void OnXMLData(const char* text) override;
    void OnConnect(int error) override;
    void OnClose(int status) override;

    SPlayer* player;
    ScriptObject* object;  // not held: the object owns the socket (null once it has let go)
    bool dead = false;     // closed and let go of; freed at the end of the poll it went in
};

// The destroy procedure kept with the socket in its object: closes and frees the socket.
void XMLSocketDestroyProc(ScriptObject* object, void* nativeData);

// Calls obj's function name (a constructor with construct) on level 0 with the numArgs values
// already pushed (the first argument on top), running a script function's body (DoActions(1));
// the stack is left as it was before the arguments, the value answered going to result when
// given.
void CallOnLevel0(SPlayer* player, ScriptObject* obj, const char* name, int numArgs, int construct = 0,
                  ScriptAtom* result = nullptr);

// One step of every socket of player (their callbacks run here); the player's frame step calls
// it. Sockets closed by a callback are freed at the end of the step.
void PollXMLSockets(SPlayer* player);
// The sockets of player (of every player for null) still open (for tests).
int CountXMLSockets(SPlayer* player);

}  // namespace flash
