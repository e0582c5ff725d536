// The sprite track as a message target: component messages to the track (selector -16) that get and
// set its component properties and count, create, find and delete its sprites, and an object token per
// sprite whose messages get and set the sprite's geometry, visibility, layer, image and transfer mode.
// Also the sprite object's property table and interface description, and the cache that keeps sprite
// object tokens across rebuilds of the sprite world.
#include <cstring>
#include <memory>
#include <new>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_messages.h"
#include "host/components/component_properties.h"
#include "host/components/object_tokens.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/sprite/sprite_media.h"
#include "media/sprite/sprite_routines.h"

namespace sprite {
namespace {

// Routes component messages by class and ID through a table of handlers, one table for the track
// and one for a single sprite, and replies to each message with the handler's status. A track
// message that creates or finds a sprite answers with a token, and messages sent to that token
// come back through the sprite table, where the sprite is looked up again by ID. Tokens live both
// in the sprite records and in a cache held in the track's globals. After the records are rebuilt,
// the cached tokens must be reassigned to them, or the sprites count as having none.
constexpr OSType kPropertyClass = FourCC("prop");
constexpr OSType kCommandClass = FourCC("cmd ");
constexpr OSType kChildrenClass = FourCC("kids");
constexpr OSType kGet = FourCC("get ");
constexpr OSType kSet = FourCC("set ");
constexpr OSType kResultParameter = FourCC("rslt");
constexpr OSType kDataParameter = FourCC("data");
constexpr OSType kClassParameter = FourCC("clas");
constexpr OSType kModifierParameter = FourCC("modi");
constexpr OSType kReferenceParameter = FourCC("reft");
constexpr OSType kValueParameter = FourCC("valu");
constexpr OSType kPropertySpecParameter = FourCC("psps");
constexpr OSType kCodeType = FourCC("code");
// Parameter type for object tokens, used both for the answer that carries a new sprite's token and
// for the reference a delete message names.
constexpr OSType kTokenType = FourCC("mobj");
constexpr OSType kLongType = FourCC("long");
constexpr OSType kShortType = FourCC("shor");
constexpr OSType kSpriteClass = FourCC("sprt");
// A track property's value is read into a buffer of this size, or a new block when larger; a set's
// value is at most this size.
constexpr UInt32 kMessageValueBuffer = 512;
// The box fit's passes.
constexpr int kBoxFitPasses = 40;

// Answered when a count or resolve message names a child class other than sprites.
constexpr VYStatus kErrNoSuchChildClass = -1731;
// Answered for the resolve forms next, previous, name and release, which reach the track's
// resolver but have no lookup behind them.
constexpr VYStatus kErrResolveFormNotSupported = -2186;
constexpr VYStatus kErrObjectCommandNotSupported = -2194;

// What a sprite's token names: the handler and the sprite's ID, looked up at each message (a sprite's
// record moves as sprites come and go, so the token never points at it).
struct SpriteObjectRef {
    // Borrowed: deleting the reference leaves the globals alone, so the tokens have to be disposed
    // of while the globals still exist.
    G* g;
    // The key for every lookup made through the token. It is copied when the token is allocated
    // and isn't updated afterwards.
    SInt32 spriteID;
};

// One entry of the token-ID cache, in the order added.
struct TokenCacheEntry {
    // Kept beside the token because ReassignCachedTokenIDs has to restore both values into a
    // rebuilt sprite record.
    SInt32 tokenID;
    VYObjectToken token;
    // At most one entry carries a given sprite ID; CacheSpriteObjectTokenID checks this before it
    // appends.
    SInt32 spriteID;
    SpriteObjectRef* ref;  // the token's reference constant, freed with the token
};

// ---- The message table and its dispatcher ----

struct MessageTable {
    // Any handler may be null. Route then returns kErrNone and leaves the message without a result
    // parameter, so a sender can't take success alone as proof that something was done.
    VYStatus (*getProperty)(OSType propClass, OSType propID, void* message, void* refCon);
    VYStatus (*setProperty)(OSType propClass, OSType propID, void* message, void* refCon);
    VYStatus (*command)(OSType messageID, void* message, void* refCon);
    VYStatus (*countChildren)(void* message, OSType childClass, OSType modifier, void* refCon);
    VYStatus (*createChild)(void* message, OSType childClass, void* refCon);
    VYStatus (*deleteChild)(void* message, SInt32 reference, void* refCon);
    // One handler serves several ways of naming a child. The message ID tells it which form was
    // asked for, and the value to look up is still in the message.
    VYStatus (*resolveChild)(void* message, OSType messageID, OSType childClass, OSType modifier, void* refCon);
};

// A parameter of 4 bytes, or `fallback` when the message lacks it.
UInt32 Param32(const void* message, OSType name, OSType type, UInt32 fallback) {
    // The fallback is written again on failure, so the result doesn't depend on what a failed read
    // may have left in v.
    UInt32 v = fallback;
    if (GetNamedComponentMessageParameter(message, name, type, 4, &v) != kErrNone) v = fallback;
    return v;
}

// Attaches a handler's value to the message as its result parameter. Handlers call this before
// returning, because DispatchWith replies as soon as the handler is done.
VYStatus Answer(void* message, OSType type, UInt32 size, const void* value) {
    return SetComponentMessageParameterWithFlags(message, kResultParameter, type, size, value,
                                                 kComponentMessageParameterIsResult);
}

// Picks the handler from the message class first and the message ID second. Classes and IDs it
// doesn't know return kErrNone, while a message whose class, ID or property spec can't be read
// returns that read's error.
VYStatus Route(const MessageTable& t, void* message, void* refCon) {
    OSType cls = 0, id = 0;
    if (VYStatus err = GetComponentMessageClassAndID(message, &cls, &id)) return err;
    if (cls == kPropertyClass) {
        // The spec is a pair of four-byte codes, property class first and property ID second. It
        // is required for this whole class of message, even where the table has no matching
        // handler.
        UInt32 spec[2] = {};
        if (VYStatus err = GetNamedComponentMessageParameter(message, kPropertySpecParameter,
                                                             kPropertySpecParameter, sizeof spec, spec))
            return err;
        if (id == kGet && t.getProperty) return t.getProperty(spec[0], spec[1], message, refCon);
        if (id == kSet && t.setProperty) return t.setProperty(spec[0], spec[1], message, refCon);
        return kErrNone;
    }
    if (cls == kCommandClass) return t.command ? t.command(id, message, refCon) : kErrNone;
    if (cls != kChildrenClass) return kErrNone;
    // Both are optional: a message without them gives 0, which the handlers that check the class
    // then refuse as not being the sprite class.
    const OSType childClass = Param32(message, kClassParameter, kCodeType, 0);
    const OSType modifier = Param32(message, kModifierParameter, kCodeType, 0);
    switch (id) {
        case FourCC("cont"):
            return t.countChildren ? t.countChildren(message, childClass, modifier, refCon) : kErrNone;
        case FourCC("brth"): return t.createChild ? t.createChild(message, childClass, refCon) : kErrNone;
        case FourCC("deth"):
            // A missing reference becomes -1, the value that marks a sprite without a token.
            // SpriteTrackDeleteChild refuses it explicitly.
            return t.deleteChild ? t.deleteChild(message,
                                                 static_cast<SInt32>(Param32(message, kReferenceParameter,
                                                                             kTokenType, 0xFFFFFFFFu)),
                                                 refCon)
                                 : kErrNone;
        // These forms share one handler, which decides itself which of them it supports.
        case FourCC("indx"): case FourCC("ID  "): case FourCC("next"): case FourCC("name"): case FourCC("prev"):
        case FourCC("rele"):
            return t.resolveChild ? t.resolveChild(message, id, childClass, modifier, refCon) : kErrNone;
        default: return kErrNone;
    }
}

// Every message is answered with its status.
VYStatus DispatchWith(const MessageTable& t, void* message, void* refCon) {
    // The handler runs to its end before the reply, so a result parameter it sets is already in
    // the message when the reply goes out.
    const VYStatus status = Route(t, message, refCon);
    ReplyComponentMessage(message, 0, status, 0);
    return status;
}

// ---- The token-ID cache ----

TokenCacheEntry* CacheEntries(G* g, Size* count) {
    *count = g->tokenCache ? GetHandleSize(g->tokenCache) / static_cast<Size>(sizeof(TokenCacheEntry)) : 0;
    // The pointer leads into a relocatable block, so it has to be fetched again after anything
    // that resizes the cache handle. Without a handle the count is 0 and the pointer null, which
    // lets callers loop without a separate check.
    return g->tokenCache ? reinterpret_cast<TokenCacheEntry*>(*g->tokenCache) : nullptr;
}

// The token goes first and its reference constant second, since the dispatcher reads that
// reference for every message the token receives.
void DisposeEntryToken(const TokenCacheEntry& e) {
    VYDisposeObjectToken(e.token);
    delete e.ref;
}

// The track's own token, the parent of its sprites' tokens (0 when the track has none).
SInt32 TrackToken(G* g) {
    SInt32 token = 0;
    ByteCount used = 0;
    // Asked for through the track's own property interface. A failure is reported as 0 rather than
    // as an error, so a sprite's token can still be allocated without a parent.
    if (GetComponentProperty(g, FourCC("objt"), FourCC("tokn"), sizeof token, &token, &used) != kErrNone) return 0;
    return token;
}

// Declared ahead because SpriteToken registers it as the token's dispatcher, while its body needs
// the sprite message table built from handlers further down.
VYStatus SpriteObjectDispatchMessage(void* refCon, void* message);

// The sprite's token, allocated and cached on first request.
VYStatus SpriteToken(G* g, SpriteEntry* e, SInt32* tokenID) {
    // An ID of -1 marks a sprite with no token yet. Any other value is handed back as it stands,
    // so repeated requests for one sprite give the same token.
    if (e->objectTokenID == -1) {
        // Allocated separately from the sprite record because it has to keep a fixed address for
        // as long as the token exists.
        auto* ref = new (std::nothrow) SpriteObjectRef{g, e->spriteID};
        if (!ref) return kErrMemFull;
        SInt32 id = 0;
        VYObjectToken token = nullptr;
        if (VYStatus err = VYAllocateObjectToken(&id, &token, TrackToken(g), 0, SpriteObjectDispatchMessage, ref)) {
            delete ref;
            return err;
        }
        // The record is filled in before the caching call, which copies the token and its ID out
        // of it.
        e->objectTokenID = id;
        e->objectToken = token;
        if (VYStatus err = CacheSpriteObjectTokenID(g, e, ref)) {
            // If the token can't be cached, every step is undone: token, reference and both record
            // fields. Otherwise the record would name a token that a flush couldn't find and
            // dispose of.
            VYDisposeObjectToken(token);
            delete ref;
            e->objectTokenID = -1;
            e->objectToken = nullptr;
            return err;
        }
    }
    *tokenID = e->objectTokenID;
    return kErrNone;
}

// ---- The sprite track's operations ----

VYStatus HelpGetSpriteTrackProperty(OSType cls, OSType id, void* message, void* refCon) {
    // Answers from the track's ordinary component properties, so a property added there is
    // available to messages without a change here. The info call supplies the type and size needed
    // for the answer.
    G* g = static_cast<G*>(refCon);
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    if (VYStatus err = GetComponentPropertyInfo(g, cls, id, &type, &size, &flags)) return err;
    // A property that exists but can't be read at present is a parameter error here, whereas the
    // setter has a distinct read-only error.
    if (!(flags & kComponentPropertyFlagCanGetNow)) return kErrParam;
    UInt8 local[kMessageValueBuffer];
    std::unique_ptr<UInt8[]> block;
    UInt8* buffer = local;
    // Values up to 512 bytes use the stack buffer. One of 513 bytes or more gets a heap block that
    // block frees on every return path.
    if (size > sizeof local) {
        block.reset(new (std::nothrow) UInt8[size]);
        if (!block) return kErrMemFull;
        buffer = block.get();
    }
    ByteCount used = 0;
    if (VYStatus err = GetComponentProperty(g, cls, id, size, buffer, &used)) return err;
    return Answer(message, type, size, buffer);
}

VYStatus HelpSetSpriteTrackProperty(OSType cls, OSType id, void* message, void* refCon) {
    // The property's own info supplies the type the data parameter must have, so the sender's
    // value is looked up under that type and not under one of its choosing.
    G* g = static_cast<G*>(refCon);
    ComponentValueType type = 0;
    ByteCount size = 0;
    UInt32 flags = 0;
    if (VYStatus err = GetComponentPropertyInfo(g, cls, id, &type, &size, &flags)) return err;
    // Checked before the data is looked at, so a read-only property gives this error even when the
    // message carries no value.
    if (!(flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    UInt32 actual = 0;
    if (VYStatus err = GetComponentMessageParameterInfo(message, kDataParameter, type, &actual, nullptr)) return err;
    // The size comes from the sender, so it is limited before the copy into the fixed buffer
    // below: 512 bytes pass, 513 are refused.
    if (actual > kMessageValueBuffer) return kErrParam;
    UInt8 value[kMessageValueBuffer];
    if (VYStatus err = GetNamedComponentMessageParameter(message, kDataParameter, type, actual, value)) return err;
    // The sender's actual size is passed on rather than the size from the property info, which
    // leaves judging a short or long value to the property's setter.
    return SetComponentProperty(g, cls, id, actual, value);
}

// The track has no commands, so each command message is refused. With a null table entry instead,
// Route would report success.
VYStatus SpriteTrackSendCommand(OSType, void*, void*) { return kErrParam; }

VYStatus SpriteTrackCountChildren(void* message, OSType cls, OSType, void* refCon) {
    G* g = static_cast<G*>(refCon);
    if (cls != kSpriteClass) return kErrNoSuchChildClass;
    // Copied to a two-byte local because the answer is typed as a short and takes its size from
    // this variable.
    const SInt16 count = g->spriteCount;
    return Answer(message, kShortType, sizeof count, &count);
}

// The requested class isn't examined: whatever it names, a sprite is created. The answer is the
// new sprite's token, allocated right away through SpriteToken.
VYStatus SpriteTrackCreateChild(void* message, OSType, void* refCon) {
    G* g = static_cast<G*>(refCon);
    SInt32 id = 0;
    if (VYStatus err = NewChildSprite(g, &id)) return err;
    // Looked up by ID after the creation, because adding a sprite can move the records.
    SpriteEntry* e = EntryByID(g, id);
    if (!e) return kErrParam;
    SInt32 token = 0;
    if (VYStatus err = SpriteToken(g, e, &token)) return err;
    return Answer(message, kTokenType, sizeof token, &token);
}

// Finds the sprite by comparing token IDs, so a sprite whose token was never requested can't be
// deleted this way.
VYStatus SpriteTrackDeleteChild(void*, SInt32 reference, void* refCon) {
    G* g = static_cast<G*>(refCon);
    SpriteEntry* all = Entries(g);
    SInt32 id = 0;
    bool found = false;
    for (SInt16 s = 1; all && s <= g->spriteCount && !found; ++s) {
        // Sprites without a token hold -1, so a reference of -1 would match the first of them. The
        // second test keeps a message with a missing reference from deleting an arbitrary sprite.
        if (all[s].objectTokenID != reference || reference == -1) continue;
        // The ID is copied out so that the disposal works from a plain number and not from a
        // record it is about to remove.
        id = all[s].spriteID;
        found = true;
    }
    VYStatus err = found ? DisposeSpriteCall(g, id) : kErrInvalidSpriteID;
    // Idle time is requested whether or not a sprite was found and deleted.
    RequestIdle(g);
    return err;
}

// Turns a position or a sprite ID into a token. Both forms first settle on a sprite ID, then share
// the lookup and token code at the end.
VYStatus SpriteTrackResolveChild(void* message, OSType messageID, OSType cls, OSType, void* refCon) {
    G* g = static_cast<G*>(refCon);
    if (cls != kSpriteClass) return kErrNoSuchChildClass;
    SInt32 id = 0;
    if (messageID == FourCC("indx")) {
        UInt32 value = 0;
        if (VYStatus err = GetNamedComponentMessageParameter(message, kValueParameter, kLongType, 4, &value))
            return err;
        const SInt32 count = g->spriteCount;
        SInt32 index = 0;
        // One value carries either a position or a four-character word. The words, read as
        // numbers, lie far above the 16-bit range of positions, so the two can't be confused.
        switch (value) {
            case FourCC("firs"): index = 1; break;
            // With no sprites this gives 0, which the range check below rejects. The word for the
            // first sprite gives 1, which then exceeds the count and is rejected as well.
            case FourCC("last"): index = count; break;
            // The middle rounds down for an even count: 5 sprites give 3, 4 give 2, and none gives
            // 0.
            case FourCC("midd"): index = (count + 1) / 2; break;
            case FourCC("any "):
                // Checked here because the remainder below would otherwise divide by zero.
                if (count == 0) return kErrInvalidSprite;
                // Random can be negative, so the remainder is taken on the unsigned value to keep
                // it from going below zero. With 4 sprites, -1 becomes 4294967295, whose remainder
                // is 3, giving position 4.
                index = static_cast<SInt32>(static_cast<UInt32>(static_cast<SInt32>(Random())) %
                                            static_cast<UInt32>(count)) +
                        1;
                break;
            default: index = static_cast<SInt16>(value); break;
        }
        if (index < 1 || index > count) return kErrInvalidSprite;
        // The entry array is indexed from 1, so the checked position is used without subtracting
        // one.
        id = Entries(g)[index].spriteID;
    } else if (messageID == FourCC("ID  ")) {
        UInt32 value = 0;
        if (VYStatus err = GetNamedComponentMessageParameter(message, kValueParameter, kLongType, 4, &value))
            return err;
        id = static_cast<SInt32>(value);
    } else {
        // The other forms that Route passes on end here with an error instead of an empty success.
        return kErrResolveFormNotSupported;
    }
    SpriteEntry* e = EntryByID(g, id);
    // For the ID form this is the check that the sprite exists, since the sender's number is used
    // as it came.
    if (!e) return kErrParam;
    SInt32 token = 0;
    if (VYStatus err = SpriteToken(g, e, &token)) return err;
    return Answer(message, kTokenType, sizeof token, &token);
}

// The track fills every entry, so a null handler doesn't arise for track messages.
constexpr MessageTable kTrackMessages = {
    HelpGetSpriteTrackProperty, HelpSetSpriteTrackProperty, SpriteTrackSendCommand, SpriteTrackCountChildren,
    SpriteTrackCreateChild,     SpriteTrackDeleteChild,     SpriteTrackResolveChild,
};

// ---- The sprite object ----

struct ObjectProperty {
    // Class and ID together are the key in FindObjectRow, yet the get and set handlers switch on
    // the ID alone. That works because no ID occurs twice in the table; a new row must keep it so.
    OSType propClass;
    OSType propID;
    OSType type;
    // Serves in both directions: it is the default size of an answer and the exact size asked for
    // when a value is set.
    UInt32 size;
    // The setter tests the can-set bit before it touches the message. The flags are also published
    // in the property list.
    UInt32 flags;
};
constexpr UInt32 kRW = kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow;  // 0x0A
constexpr UInt32 kRO = kComponentPropertyFlagCanGetNow;                                      // 0x08
constexpr UInt32 kObjectRO = 0x68;  // read now; a Bedrock object the caller releases

// In the order of the object's property list.
constexpr ObjectProperty kObjectProperties[] = {
    {FourCC("area"), FourCC("hght"), FourCC("long"), 4, kRW},
    {FourCC("area"), FourCC("widt"), FourCC("long"), 4, kRW},
    {FourCC("area"), FourCC("loc "), FourCC("PWpt"), 4, kRW},
    {FourCC("area"), FourCC("topl"), FourCC("PWpt"), 4, kRW},
    {FourCC("area"), FourCC("rect"), FourCC("pwrt"), 8, kRW},
    {FourCC("area"), FourCC("rght"), FourCC("long"), 4, kRW},
    {FourCC("area"), FourCC("left"), FourCC("long"), 4, kRW},
    {FourCC("area"), FourCC("top "), FourCC("long"), 4, kRW},
    {FourCC("area"), FourCC("botm"), FourCC("long"), 4, kRW},
    {FourCC("area"), FourCC("btrt"), FourCC("PWpt"), 4, kRW},
    {FourCC("area"), FourCC("mtrx"), FourCC("matr"), 36, kRW},
    {FourCC("sprt"), FourCC("hts?"), FourCC("bool"), 1, kRW},
    {FourCC("nrml"), FourCC("visi"), FourCC("bool"), 1, kRW},
    {FourCC("nrml"), FourCC("layr"), FourCC("shor"), 2, kRW},
    {FourCC("nrml"), FourCC("nam1"), FourCC("pstr"), 256, kRO},
    {FourCC("nrml"), FourCC("ID  "), FourCC("ui32"), 4, kRO},
    {FourCC("nrml"), FourCC("numb"), FourCC("shor"), 2, kRO},
    {FourCC("nrml"), FourCC("size"), FourCC("long"), 4, kRO},
    {FourCC("imag"), FourCC("imnd"), FourCC("ui32"), 4, kRW},
    {FourCC("imag"), FourCC("tmod"), FourCC("long"), 4, kRW},
    {FourCC("imag"), FourCC("oclr"), FourCC("cRGB"), 6, kRW},
    {FourCC("objt"), FourCC("tokn"), FourCC("mobj"), 4, kRO},
    {FourCC("objt"), FourCC("momy"), FourCC("mobj"), 4, kRO},
    {FourCC("objt"), FourCC("clas"), FourCC("code"), 4, kRO},
    {FourCC("objt"), FourCC("scls"), FourCC("code"), 4, kRO},
    {FourCC("pnfo"), FourCC("list"), FourCC("bkdt"), sizeof(BKTypeRef), kObjectRO},
    {FourCC("intf"), FourCC("iall"), FourCC("bkdr"), sizeof(BKTypeRef), kObjectRO},
    {FourCC("intf"), FourCC("iprp"), FourCC("bkdr"), sizeof(BKTypeRef), kObjectRO},
};
// Guards the row count when the table is edited. A new row also needs a case in
// SpriteObjectGetProperty, one in the setter if it is writable, and its own entry in the interface
// text, which nothing here checks against the table.
static_assert(sizeof kObjectProperties / sizeof kObjectProperties[0] == 28);

// The sprite object's interface description (its 26 properties as callers browse them).
constexpr char kSpriteObjectInterface[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Vistrel//DTD PLIST 1.0//EN\" \"http://www.vistrel.org/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "<key>ObjectMetaData</key>\n"
    "<dict>\n"
    "<key>version</key>\n"
    "<integer>1</integer>\n"
    "<key>Properties</key>\n"
    "<array>\n"
    "<dict><key>Name</key><string>Height</string><key>Class</key><string>area</string><key>ID</key><string>hght</string><key>DataType</key><string>long</string></dict>\n"
    "<dict><key>Name</key><string>Width</string><key>Class</key><string>area</string><key>ID</key><string>widt</string><key>DataType</key><string>long</string></dict>\n"
    "<dict><key>Name</key><string>Location</string><key>Class</key><string>area</string><key>ID</key><string>loc </string><key>DataType</key><string>PWpt</string></dict>\n"
    "<dict><key>Name</key><string>TopLeft</string><key>Class</key><string>area</string><key>ID</key><string>topl</string><key>DataType</key><string>PWpt</string></dict>\n"
    "<dict><key>Name</key><string>Rectangle</string><key>Class</key><string>area</string><key>ID</key><string>rect</string><key>DataType</key><string>pwrt</string></dict>\n"
    "<dict><key>Name</key><string>Right</string><key>Class</key><string>area</string><key>ID</key><string>rght</string><key>DataType</key><string>long</string></dict>\n"
    "<dict><key>Name</key><string>Left</string><key>Class</key><string>area</string><key>ID</key><string>left</string><key>DataType</key><string>long</string></dict>\n"
    "<dict><key>Name</key><string>Top</string><key>Class</key><string>area</string><key>ID</key><string>top </string><key>DataType</key><string>long</string></dict>\n"
    "<dict><key>Name</key><string>Bottom</string><key>Class</key><string>area</string><key>ID</key><string>botm</string><key>DataType</key><string>long</string></dict>\n"
    "<dict><key>Name</key><string>BottomRight</string><key>Class</key><string>area</string><key>ID</key><string>btrt</string><key>DataType</key><string>PWpt</string></dict>\n"
    "<dict><key>Name</key><string>Matrix</string><key>Class</key><string>area</string><key>ID</key><string>mtrx</string><key>DataType</key><string>matr</string></dict>\n"
    "<dict><key>Name</key><string>Visible</string><key>Class</key><string>nrml</string><key>ID</key><string>visi</string><key>DataType</key><string>bool</string></dict>\n"
    "<dict><key>Name</key><string>CanBeHitTested</string><key>Class</key><string>sprt</string><key>ID</key><string>hts?</string><key>DataType</key><string>bool</string></dict>\n"
    "<dict><key>Name</key><string>Layer</string><key>Class</key><string>nrml</string><key>ID</key><string>layr</string><key>DataType</key><string>shor</string></dict>\n"
    "<dict><key>Name</key><string>Name</string><key>Class</key><string>nrml</string><key>ID</key><string>nam1</string><key>DataType</key><string>pstr</string><key>CanWrite</key><false/></dict>\n"
    "<dict><key>Name</key><string>UniqueID</string><key>Class</key><string>nrml</string><key>ID</key><string>ID  </string><key>DataType</key><string>ui32</string><key>CanWrite</key><false/></dict>\n"
    "<dict><key>Name</key><string>Number</string><key>Class</key><string>nrml</string><key>ID</key><string>numb</string><key>DataType</key><string>shor</string><key>CanWrite</key><false/></dict>\n"
    "<dict><key>Name</key><string>Size</string><key>Class</key><string>nrml</string><key>ID</key><string>size</string><key>DataType</key><string>long</string><key>CanWrite</key><false/></dict>\n"
    "<dict><key>Name</key><string>ImageIndex</string><key>Class</key><string>imag</string><key>ID</key><string>imnd</string><key>DataType</key><string>ui32</string></dict>\n"
    "<dict><key>Name</key><string>TransferMode</string><key>Class</key><string>imag</string><key>ID</key><string>tmod</string><key>DataType</key><string>long</string></dict>\n"
    "<dict><key>Name</key><string>OpColor</string><key>Class</key><string>imag</string><key>ID</key><string>oclr</string><key>DataType</key><string>cRGB</string></dict>\n"
    "<dict><key>Name</key><string>ObjectToken</string><key>Class</key><string>objt</string><key>ID</key><string>tokn</string><key>DataType</key><string>mobj</string><key>CanWrite</key><false/></dict>\n"
    "<dict><key>Name</key><string>Parent</string><key>Class</key><string>objt</string><key>ID</key><string>momy</string><key>DataType</key><string>mobj</string><key>CanWrite</key><false/></dict>\n"
    "<dict><key>Name</key><string>ObjectClass</string><key>Class</key><string>objt</string><key>ID</key><string>clas</string><key>DataType</key><string>code</string><key>CanWrite</key><false/></dict>\n"
    "<dict><key>Name</key><string>ObjectSubClass</string><key>Class</key><string>objt</string><key>ID</key><string>scls</string><key>DataType</key><string>code</string><key>CanWrite</key><false/></dict>\n"
    "<dict><key>Name</key><string>InfoList</string><key>Class</key><string>pnfo</string><key>ID</key><string>list</string><key>DataType</key><string>bkdt</string><key>CanWrite</key><false/><key>ValueMustBeReleased</key><true/><key>ValueIsBKTypeRef</key><true/></dict>\n"
    "</array>\n"
    "</dict>\n"
    "</dict>\n"
    "</plist>\n";

// The track's messages, for its interface dictionary.
constexpr char kSpriteTrackMessages[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n"
    "<dict><key>ObjectMetaData</key><dict><key>version</key><integer>1</integer>"
    "<key>Messages</key><array>\n"
    "<dict><key>Name</key><string>GetProperty</string><key>Class</key><string>prop</string>"
    "<key>ID</key><string>get </string></dict>\n"
    "<dict><key>Name</key><string>SetProperty</string><key>Class</key><string>prop</string>"
    "<key>ID</key><string>set </string></dict>\n"
    "<dict><key>Name</key><string>CountChildren</string><key>Class</key><string>kids</string>"
    "<key>ID</key><string>cont</string></dict>\n"
    "<dict><key>Name</key><string>CreateChild</string><key>Class</key><string>kids</string>"
    "<key>ID</key><string>brth</string></dict>\n"
    "<dict><key>Name</key><string>DeleteChild</string><key>Class</key><string>kids</string>"
    "<key>ID</key><string>deth</string></dict>\n"
    "<dict><key>Name</key><string>ChildByIndex</string><key>Class</key><string>kids</string>"
    "<key>ID</key><string>indx</string></dict>\n"
    "<dict><key>Name</key><string>ChildByID</string><key>Class</key><string>kids</string>"
    "<key>ID</key><string>ID  </string></dict>\n"
    "</array></dict></dict>\n"
    "</plist>\n";

// Indexes into the propertyObjects array in the globals. Each slot holds an object built on first
// request and reused from then on.
enum { kObjectTableSlot = 1, kObjectInterfaceSlot = 3 };

// The gate for both getting and setting: a pair not in the table is refused before the sprite is
// even looked up.
const ObjectProperty* FindObjectRow(OSType cls, OSType id) {
    for (const ObjectProperty& p : kObjectProperties)
        if (p.propClass == cls && p.propID == id) return &p;
    return nullptr;
}

// Builds the property list once and hands out a new reference each time. The globals keep their
// own reference in the slot, so the one returned belongs to the caller.
VYStatus ObjectTable(G* g, BKTypeRef* out) {
    if (!g->propertyObjects[kObjectTableSlot]) {
        // Each row takes five four-byte fields, 20 bytes, so the 28 rows make 560 bytes.
        UInt8 bytes[sizeof kObjectProperties / sizeof kObjectProperties[0] * 20];
        UInt8* p = bytes;
        for (const ObjectProperty& row : kObjectProperties) {
            // Fields are written one by one in big-endian order, so the published layout doesn't
            // depend on the processor or on how the compiler lays out the struct.
            StoreBE32(p, row.propClass);
            StoreBE32(p + 4, row.propID);
            StoreBE32(p + 8, row.type);
            StoreBE32(p + 12, row.size);
            StoreBE32(p + 16, row.flags);
            p += 20;
        }
        BKDataRef data = BKDataCreate(nullptr, bytes, static_cast<BKIndex>(sizeof bytes));
        if (!data) return kErrMemFull;
        g->propertyObjects[kObjectTableSlot] = data;
    }
    BKRetain(g->propertyObjects[kObjectTableSlot]);
    *out = g->propertyObjects[kObjectTableSlot];
    return kErrNone;
}

// Returns either the whole parsed description or, for the properties-only ID, the array inside it.
// Both come from one cached dictionary, and the caller receives a reference to release.
VYStatus ObjectInterface(G* g, OSType id, BKTypeRef* out) {
    if (!g->propertyObjects[kObjectInterfaceSlot]) {
        BKDictionaryRef d = nullptr;
        // The length leaves out the terminating null character, which isn't part of the XML. On
        // failure the slot stays empty, so the next request parses again.
        if (CreateComponentInterfaceDictionaryFromXMLData(kSpriteObjectInterface, sizeof kSpriteObjectInterface - 1,
                                                          &d) != kErrNone)
            return kErrPropertyNotSupported;
        g->propertyObjects[kObjectInterfaceSlot] = d;
    }
    auto dict = static_cast<BKDictionaryRef>(g->propertyObjects[kObjectInterfaceSlot]);
    BKTypeRef value = dict;
    if (id == FourCC("iprp")) {
        BKStringRef k = BKStringCreateWithCString(nullptr, "Properties", kBKStringEncodingUTF8);
        if (!k) return kErrMemFull;
        // The dictionary still owns this value; the retain below is what gives the caller a
        // reference of its own.
        value = BKDictionaryGetValue(dict, k);
        BKRelease(k);
        if (!value) return kErrPropertyNotSupported;
    }
    BKRetain(value);
    *out = value;
    return kErrNone;
}

MatrixRecord DisplayMatrix(G* g) {
    MatrixRecord d;
    // Identity comes first so that without a track the result is a matrix that changes nothing.
    SetIdentityMatrix(&d);
    if (g->track) GetTrackDisplayMatrix(g->track, &d);
    return d;
}

// The sprite's box: the shown image's rectangle less the registration point, mapped (unless the
// untransformed box is asked for) by the sprite's matrix and then the track's display matrix.
VYStatus SpriteBox(G* g, SInt16 s, bool transformed, Rect* box) {
    // A box of zeros is the starting point, so a sprite without a usable image description ends up
    // with an empty box rather than an error.
    SpriteEntry& e = Entries(g)[s];
    *box = Rect{0, 0, 0, 0};
    ImageDescriptionHandle description = nullptr;
    if (VYStatus err = GetSpriteProperty(e.sprite, kSpritePropertyImageDescription, &description)) return err;
    auto h = reinterpret_cast<Handle>(description);
    // The length is checked before the fields are read, because a handle shorter than the fixed
    // part needn't hold the height and width at all.
    if (h && *h && GetHandleSize(h) >= static_cast<Size>(kImageDescriptionFixedSize)) {
        const auto* d = reinterpret_cast<const UInt8*>(*h);
        // Image descriptions store their numbers in big-endian order, so the fields are loaded
        // through the endian helpers and not through a struct.
        box->bottom = LoadBES16(d + kIDHeight);
        box->right = LoadBES16(d + kIDWidth);
    }
    // Image numbers start at 1 and index the registration points directly. A sprite whose image
    // number is out of range keeps its box at the origin.
    if (e.imageIndex > 0 && e.imageIndex <= g->imageCount && g->imageRegistrationPoints) {
        const FixedPoint r = g->imageRegistrationPoints[e.imageIndex];
        // The points are 16.16 fixed numbers, and the shift drops the fraction. For a 100 by 50
        // image registered at (10.5, 5), the box runs from -10 to 90 across and from -5 to 45
        // down.
        OffsetRect(box, static_cast<int16_t>(-(r.x >> 16)), static_cast<int16_t>(-(r.y >> 16)));
    }
    // FitBox needs this untransformed form, because it tries out matrices of its own on it.
    if (!transformed) return kErrNone;
    MatrixRecord m = DisplayMatrix(g);
    ConcatMatrix(&g->spriteMatrices[s], &m);  // the sprite's matrix, then the display matrix
    TransformRect(&m, box, nullptr);
    return kErrNone;
}

// Moves or resizes the sprite's box to b by changing its matrix: first the translation between the
// boxes' top-left corners (taken back through the display matrix), then up to kBoxFitPasses passes
// that map what the box has become onto b.
VYStatus FitBox(G* g, SInt16 s, const Rect& b) {
    Rect current{};
    if (VYStatus err = SpriteBox(g, s, true, &current)) return err;
    // When the box is already in place, the function returns without setting the matrix at all.
    if (EqualRect(&b, &current)) return kErrNone;
    Rect untransformed{};
    if (VYStatus err = SpriteBox(g, s, false, &untransformed)) return err;
    const MatrixRecord d = DisplayMatrix(g);
    MatrixRecord inverse;
    const bool invertible = InverseMatrix(&d, &inverse);
    // A display matrix that can't be inverted is treated as if its inverse changed nothing, so the
    // steps below still have a defined matrix to work with.
    if (!invertible) SetIdentityMatrix(&inverse);
    // The work is done on a copy. The sprite sees a single change at the end and none of the
    // intermediate matrices.
    MatrixRecord m = g->spriteMatrices[s];
    FixedPoint corners[2] = {{static_cast<Fixed>(b.left) << 16, static_cast<Fixed>(b.top) << 16},
                             {static_cast<Fixed>(current.left) << 16, static_cast<Fixed>(current.top) << 16}};
    // Both corners go through the inverse and only their difference is used, so any offset in the
    // display matrix cancels out. If the display doubles sizes, a move of 20 on screen becomes 10
    // in the sprite's matrix.
    TransformFixedPoints(&inverse, corners, 2);
    TranslateMatrix(&m, corners[0].x - corners[1].x, corners[0].y - corners[1].y);
    // A plain move normally ends at the first comparison. Widening a box from 100 to 200 without
    // rotation takes one correction by a factor of 2, and the next pass finds the match. More
    // passes can be needed because rectangles hold whole coordinates, so a correction may land
    // slightly off.
    for (int pass = 0; pass < kBoxFitPasses; ++pass) {
        MatrixRecord shown = d;
        ConcatMatrix(&m, &shown);
        Rect r = untransformed;
        TransformRect(&shown, &r, nullptr);
        if (EqualRect(&r, &b)) break;
        // The translation already made is kept and still applied below, so a sprite with an empty
        // box can be moved though not resized.
        if (r.right == r.left || r.bottom == r.top) break;  // an empty box cannot be stretched onto b
        // The correction is found where the box is shown; the sprite's matrix takes it back through
        // the display matrix: m := m, display, correction, inverse display.
        MatrixRecord correction;
        RectMatrix(&correction, &r, &b);
        MatrixRecord step = correction;
        ConcatMatrix(&shown, &step);
        MatrixRecord back = inverse;
        ConcatMatrix(&step, &back);
        m = back;
    }
    // Whatever the loop reached is applied, even if the passes ran out before an exact match.
    // Going through SetProperty makes this the same change as setting the matrix property
    // directly.
    return SetProperty(g, Entries(g)[s].spriteID, kSpriteMatrixProperty, &m);
}

// The sprite as resolved for one message. It is built afresh by Target each time and shouldn't be
// kept, because the record pointer goes stale when the records move.
struct ObjectTarget {
    G* g;
    SpriteEntry* e;
    // The sprite's position counted from 1, which indexes both the entries and the track's array
    // of sprite matrices.
    SInt16 index;
};

// Resolves the token's reference to the current record. A token whose sprite is gone gets
// kErrInvalidSpriteID, so the handlers can use the record without a null check.
VYStatus Target(void* refCon, ObjectTarget* t) {
    auto* ref = static_cast<SpriteObjectRef*>(refCon);
    t->g = ref->g;
    t->e = EntryByID(ref->g, ref->spriteID, &t->index);
    return t->e ? kErrNone : kErrInvalidSpriteID;
}

// Looks up the table row, resolves the sprite and answers with the row's type and size. A case
// therefore has to supply a local of exactly the row's size.
VYStatus SpriteObjectGetProperty(OSType cls, OSType id, void* message, void* refCon) {
    const ObjectProperty* row = FindObjectRow(cls, id);
    if (!row) return kErrPropertyNotSupported;
    ObjectTarget t{};
    if (VYStatus err = Target(refCon, &t)) return err;
    G* g = t.g;
    SpriteEntry& e = *t.e;
    // A size of 0 means the size given in the table row. The name is the one property that passes
    // its own.
    const auto put = [&](const void* value, UInt32 size = 0) {
        return Answer(message, row->type, size ? size : row->size, value);
    };
    Rect box{};
    switch (id) {
        case FourCC("hght"): case FourCC("widt"): case FourCC("left"): case FourCC("top "): case FourCC("botm"):
        case FourCC("rght"): case FourCC("loc "): case FourCC("topl"): case FourCC("btrt"): case FourCC("rect"): {
            // The ten geometry properties derive from one transformed box, so they agree with each
            // other and describe the sprite as shown rather than its untransformed image.
            if (VYStatus err = SpriteBox(g, t.index, true, &box)) return err;
            SInt32 v = 0;
            Point p{};
            switch (id) {
                case FourCC("hght"): v = box.bottom - box.top; break;
                case FourCC("widt"): v = box.right - box.left; break;
                case FourCC("left"): v = box.left; break;
                case FourCC("top "): v = box.top; break;
                case FourCC("botm"): v = box.bottom; break;
                case FourCC("rght"): v = box.right; break;
                // Point takes the vertical coordinate first, so bottom comes before right.
                case FourCC("btrt"): p = Point{box.bottom, box.right}; return put(&p);
                case FourCC("rect"): return put(&box);
                // Reached by both the location and the top-left property, which are two names for
                // the same corner.
                default: p = Point{box.top, box.left}; return put(&p);
            }
            return put(&v);
        }
        case FourCC("mtrx"): {
            MatrixRecord m{};
            if (VYStatus err = GetProperty(g, e.spriteID, kSpriteMatrixProperty, &m)) return err;
            return put(&m);
        }
        case FourCC("visi"): case FourCC("hts?"): {
            int32_t v = 0;
            if (VYStatus err = GetSpriteProperty(e.sprite, id == FourCC("visi") ? kSpritePropertyVisible
                                                                                 : kSpritePropertyCanBeHitTested,
                                                 &v))
                return err;
            // The sprite property is four bytes wide but the answer is one byte, so the value is
            // converted first. Passing v itself would send just one of its bytes, and which one
            // depends on the byte order.
            const Boolean b = v != 0;
            return put(&b);
        }
        case FourCC("layr"): {
            int32_t v = 0;
            if (VYStatus err = GetSpriteProperty(e.sprite, kSpritePropertyLayer, &v)) return err;
            // Narrowed to a short for the same reason: the row promises two bytes.
            const SInt16 layer = static_cast<SInt16>(v);
            return put(&layer);
        }
        case FourCC("imnd"): {
            const UInt32 v = static_cast<UInt32>(static_cast<SInt32>(e.imageIndex));
            return put(&v);
        }
        case FourCC("tmod"): case FourCC("oclr"): {
            // The mode and its colour are stored in one record, so both properties read it whole
            // and each answers with its part.
            ModifierTrackGraphicsModeRecord mode{};
            if (VYStatus err = GetSpriteProperty(e.sprite, kSpritePropertyGraphicsMode, &mode)) return err;
            if (id == FourCC("tmod")) {
                const SInt32 v = mode.graphicsMode;
                return put(&v);
            }
            return put(&mode.opColor);
        }
        case FourCC("size"): {
            ImageDescriptionHandle description = nullptr;
            if (VYStatus err = GetSpriteProperty(e.sprite, kSpritePropertyImageDescription, &description)) return err;
            auto h = reinterpret_cast<Handle>(description);
            // Stays 0 when there is no description or it is too short, so the size of a missing
            // image is answered as 0 and not as an error.
            SInt32 v = 0;
            if (h && *h && GetHandleSize(h) >= static_cast<Size>(kImageDescriptionFixedSize))
                v = static_cast<SInt32>(LoadBE32(reinterpret_cast<const UInt8*>(*h) + kIDDataSize));
            return put(&v);
        }
        case FourCC("nam1"): {
            UInt8 name[256] = {};
            if (VYStatus err = GetSpriteName(g, e.spriteID, name)) return err;
            // The name is a Pascal string with its length in the first byte. A five-letter name is
            // sent as 6 bytes, not as the 256 the table lists as its maximum.
            return put(name, static_cast<UInt32>(name[0]) + 1);
        }
        case FourCC("ID  "): {
            const UInt32 v = static_cast<UInt32>(e.spriteID);
            return put(&v);
        }
        // The position, which can change as sprites come and go, whereas the ID property above
        // stays with the sprite.
        case FourCC("numb"): return put(&t.index);
        case FourCC("clas"): {
            const OSType v = kSpriteClass;
            return put(&v);
        }
        case FourCC("scls"): {
            const OSType v = FourCC("none");
            return put(&v);
        }
        // Read straight from the record; this doesn't allocate a token as SpriteToken would.
        case FourCC("tokn"): return put(&e.objectTokenID);
        case FourCC("momy"): {
            const SInt32 v = TrackToken(g);
            return put(&v);
        }
        case FourCC("list"): {
            BKTypeRef table = nullptr;
            if (VYStatus err = ObjectTable(g, &table)) return err;
            // Once the answer is accepted, the reference goes to the message's sender, who must
            // release it. If it can't be attached, nobody else will, so it is released here.
            if (VYStatus err = put(&table)) {
                BKRelease(table);
                return err;
            }
            return kErrNone;
        }
        case FourCC("iall"): case FourCC("iprp"): {
            BKTypeRef value = nullptr;
            if (VYStatus err = ObjectInterface(g, id, &value)) return err;
            // Ownership works as for the property list: released here on failure, by the receiver
            // on success.
            if (VYStatus err = put(&value)) {
                BKRelease(value);
                return err;
            }
            return kErrNone;
        }
        default: return kErrPropertyNotSupported;
    }
}

// Simple properties are passed on to SetProperty at once. The geometry properties are turned into
// a wanted box, and FitBox finds a matrix that produces it.
VYStatus SpriteObjectSetProperty(OSType cls, OSType id, void* message, void* refCon) {
    const ObjectProperty* row = FindObjectRow(cls, id);
    if (!row) return kErrPropertyNotSupported;
    // This must come before the value is read: the union holds 36 bytes, enough for the largest
    // writable property, the matrix, but not for the 256-byte read-only name.
    if (!(row->flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    ObjectTarget t{};
    if (VYStatus err = Target(refCon, &t)) return err;
    G* g = t.g;
    // Copied out so that the calls below identify the sprite by ID and not through the record.
    const SInt32 spriteID = t.e->spriteID;
    union {
        UInt8 bytes[36];
        MatrixRecord matrix;
        SInt32 number;
        UInt32 unsignedNumber;
        SInt16 shortNumber;
        Boolean boolean;
        Point point;
        Rect rect;
        RGBColor colour;
    } v{};
    // The row's type and size are demanded of the message, so each member of the union is filled
    // by a value of its own width.
    if (VYStatus err = GetNamedComponentMessageParameter(message, kDataParameter, row->type, row->size, v.bytes))
        return err;
    // Small values travel in the pointer argument itself, while the matrix and the graphics mode
    // are passed by address.
    const auto inPlace = [](intptr_t x) { return reinterpret_cast<void*>(x); };
    switch (id) {
        case FourCC("mtrx"): return SetProperty(g, spriteID, kSpriteMatrixProperty, &v.matrix);
        case FourCC("visi"): return SetProperty(g, spriteID, kSpriteVisibleProperty, inPlace(v.boolean ? 1 : 0));
        case FourCC("hts?"):
            return SetProperty(g, spriteID, kSpriteCanBeHitTestedProperty, inPlace(v.boolean ? 1 : 0));
        case FourCC("layr"): return SetProperty(g, spriteID, kSpriteLayerProperty, inPlace(v.shortNumber));
        case FourCC("imnd"):
            return SetProperty(g, spriteID, kSpriteImageIndexProperty,
                               inPlace(static_cast<SInt16>(v.unsignedNumber)));
        case FourCC("tmod"): case FourCC("oclr"): {
            // The current record is read first and one field replaced, so that setting the mode
            // keeps the colour and setting the colour keeps the mode.
            ModifierTrackGraphicsModeRecord mode{};
            if (VYStatus err = GetSpriteProperty(t.e->sprite, kSpritePropertyGraphicsMode, &mode)) return err;
            if (id == FourCC("tmod")) {
                mode.graphicsMode = v.number;
            } else {
                mode.opColor = v.colour;
            }
            return SetProperty(g, spriteID, kSpriteGraphicsModeProperty, &mode);
        }
        default: break;
    }
    Rect b{};
    // The current box is the starting point, because most of these properties change one side or
    // corner and have to keep the rest.
    if (VYStatus err = SpriteBox(g, t.index, true, &b)) return err;
    // Limits a 32-bit number to the range of a rectangle coordinate: 40000 becomes 32767 instead
    // of wrapping round to a negative value.
    const auto edge = [&](SInt32 x) { return static_cast<int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x); };
    switch (id) {
        case FourCC("loc "): case FourCC("topl"):
            OffsetRect(&b, static_cast<int16_t>(v.point.h - b.left), static_cast<int16_t>(v.point.v - b.top));
            break;
        case FourCC("btrt"):
            OffsetRect(&b, static_cast<int16_t>(v.point.h - b.right), static_cast<int16_t>(v.point.v - b.bottom));
            break;
        // Replaces the box outright, so this can move and resize the sprite in one step.
        case FourCC("rect"): b = v.rect; break;
        // Setting a side moves the whole box and keeps its size. A box from 10 to 60 whose left is
        // set to 30 becomes 30 to 80; setting its right to 100 makes it 50 to 100.
        case FourCC("left"): OffsetRect(&b, static_cast<int16_t>(edge(v.number) - b.left), 0); break;
        case FourCC("top "): OffsetRect(&b, 0, static_cast<int16_t>(edge(v.number) - b.top)); break;
        case FourCC("rght"): OffsetRect(&b, static_cast<int16_t>(edge(v.number) - b.right), 0); break;
        case FourCC("botm"): OffsetRect(&b, 0, static_cast<int16_t>(edge(v.number) - b.bottom)); break;
        // Width and height keep the left or top side and move the opposite one. The box from 10 to
        // 60 given a width of 100 becomes 10 to 110.
        case FourCC("widt"): b.right = edge(SInt32{b.left} + v.number); break;
        case FourCC("hght"): b.bottom = edge(SInt32{b.top} + v.number); break;
        default: return kErrPropertyReadOnly;
    }
    return FitBox(g, t.index, b);
}

// Sprites take no commands either, but they answer with an error of their own, distinct from the
// track's.
VYStatus SpriteObjectSendCommand(OSType, void*, void*) { return kErrObjectCommandNotSupported; }

// The four child handlers are null because a sprite has no children. Such messages sent to a
// sprite return kErrNone without a result.
constexpr MessageTable kObjectMessages = {
    SpriteObjectGetProperty, SpriteObjectSetProperty, SpriteObjectSendCommand, nullptr, nullptr, nullptr, nullptr,
};

// Tokens call this with the reference constant first, the reverse of DispatchWith's order. Both
// are untyped pointers, so the compiler wouldn't notice if they were swapped.
VYStatus SpriteObjectDispatchMessage(void* refCon, void* message) {
    return DispatchWith(kObjectMessages, message, refCon);
}

}  // namespace

// Passes the globals as the reference constant, which is why the track handlers cast theirs to G
// while the sprite handlers cast to SpriteObjectRef.
VYStatus DispatchComponentMessage(G* g, void* message, UInt32) { return DispatchWith(kTrackMessages, message, g); }

// Parses the message description and copies its message list into the caller's dictionary under
// the same key, leaving the dictionary's other entries alone.
VYStatus FillTrackMessages(BKMutableDictionaryRef dictionary) {
    BKDictionaryRef described = nullptr;
    if (VYStatus err = CreateComponentInterfaceDictionaryFromXMLData(kSpriteTrackMessages,
                                                                     sizeof kSpriteTrackMessages - 1, &described))
        return err;
    BKStringRef key = BKStringCreateWithCString(nullptr, "Messages", kBKStringEncodingUTF8);
    // The value is borrowed from the parsed dictionary, so that dictionary is released only after
    // the value has been stored.
    const bool ok = key && BKDictionarySetValue(dictionary, key, BKDictionaryGetValue(described, key));
    BKRelease(key);
    BKRelease(described);
    return ok ? kErrNone : kErrMemFull;
}

// ---- The token-ID cache ----

VYStatus CacheSpriteObjectTokenID(G* g, const SpriteEntry* e, void* ref) {
    if (!g->tokenCache) {
        // The handle is created empty with the first token, so a track whose sprites are never
        // asked for one doesn't allocate it.
        g->tokenCache = NewHandle(0);
        if (!g->tokenCache) return MemErrorOr(kErrMemFull);
    }
    Size n = 0;
    const TokenCacheEntry* all = CacheEntries(g, &n);
    for (Size i = 0; i < n; ++i)
        if (all[i].spriteID == e->spriteID) return kErrNone;
    const TokenCacheEntry entry{e->objectTokenID, static_cast<VYObjectToken>(e->objectToken), e->spriteID,
                                static_cast<SpriteObjectRef*>(ref)};
    // Appending at the end keeps the entries in the order added. The block may move as it grows,
    // so the pointer used for the search above is no longer valid after this.
    return PtrAndHand(&entry, g->tokenCache, sizeof entry);
}

// Disposes of one sprite's token and closes the gap in the cache. A sprite that never had a token
// isn't found, and nothing happens. The sprite record itself isn't changed.
void RemoveSpriteFromTokenIDCache(G* g, SInt32 spriteID) {
    Size n = 0;
    TokenCacheEntry* all = CacheEntries(g, &n);
    for (Size i = 0; i < n; ++i) {
        if (all[i].spriteID != spriteID) continue;
        DisposeEntryToken(all[i]);
        // Done after the disposal because it overwrites the entry. Removing the second of three
        // entries moves one down and leaves two; removing the last moves nothing.
        std::memmove(&all[i], &all[i + 1], static_cast<size_t>(n - i - 1) * sizeof(TokenCacheEntry));
        SetHandleSize(g->tokenCache, (n - 1) * static_cast<Size>(sizeof(TokenCacheEntry)));
        return;
    }
}

// Gives rebuilt sprite records their earlier tokens back, matched by sprite ID, so tokens that
// callers already hold keep working. Without it, SpriteToken would see -1 and allocate a second
// token for the same sprite.
void ReassignCachedTokenIDs(G* g) {
    Size n = 0;
    const TokenCacheEntry* all = CacheEntries(g, &n);
    for (Size i = 0; i < n; ++i) {
        // An entry whose sprite doesn't exist at the moment is skipped but stays in the cache, so
        // a later call can still match it.
        if (SpriteEntry* e = EntryByID(g, all[i].spriteID)) {
            e->objectTokenID = all[i].tokenID;
            e->objectToken = all[i].token;
        }
    }
}

// Disposes of every cached token and marks the sprites as having none. The emptied handle is kept,
// so later tokens can be cached in it again.
void FlushCachedTokenIDs(G* g) {
    Size n = 0;
    const TokenCacheEntry* all = CacheEntries(g, &n);
    // The entries are taken out first: a message a token's disposal waits for finds none.
    std::unique_ptr<TokenCacheEntry[]> taken(n ? new (std::nothrow) TokenCacheEntry[static_cast<size_t>(n)]
                                               : nullptr);
    if (n && !taken) {
        for (Size i = 0; i < n; ++i) DisposeEntryToken(all[i]);
    } else if (n) {
        // Copied before the handle is shrunk, since the tokens and their references have to be
        // reachable for the disposal at the end.
        std::memcpy(taken.get(), all, static_cast<size_t>(n) * sizeof(TokenCacheEntry));
    }
    if (g->tokenCache) SetHandleSize(g->tokenCache, 0);
    // The records are reset before the copied tokens are disposed of, so none of them still names
    // a token that is going away. Entries are fetched again at each use rather than through a kept
    // pointer.
    for (SInt16 s = 1; Entries(g) && s <= g->spriteCount; ++s) {
        Entries(g)[s].objectTokenID = -1;
        Entries(g)[s].objectToken = nullptr;
    }
    if (taken)
        for (Size i = 0; i < n; ++i) DisposeEntryToken(taken[static_cast<size_t>(i)]);
}

// Flushes first, because the cache entries hold the pointers needed to free the tokens'
// references, and those would be lost with the handle.
void DisposeTokenIDCache(G* g) {
    FlushCachedTokenIDs(g);
    DisposeHandle(g->tokenCache);
    // Cleared so that CacheEntries reports an empty cache and a later token would start a new
    // handle.
    g->tokenCache = nullptr;
}

}  // namespace sprite
