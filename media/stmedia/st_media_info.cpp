// The media information atoms: what the sample-table handler reads from a movie's 'minf' atom
// ('hdlr' of the data handler, 'dinf' data references, 'stbl' sample table, 'code' property
// atoms) and what it writes back.
#include <cstring>
#include <new>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_atoms.h"
#include "media/stmedia/st_media_info.h"

// ---- 'dinf' and the data-reference container ----

VYStatus PutDataRefContainerAtom(AtomWriter* w, Handle container) {
    if (!w) return kErrParam;
    UInt16 count = 0;
    if (VYStatus err = GetDataRefBlobCount(container, &count)) return err;
    // The list borrows the container's data handles for the write; it must not dispose them.
    STDataRefList list;
    list.versionFlags = reinterpret_cast<const DataRefContainerHeader*>(*container)->versionFlags;
    VYStatus err = kErrNone;
    for (SInt32 i = 1; i <= count && !err; ++i) {
        Handle data = nullptr;
        OSType type = 0;
        UInt32 attributes = 0;
        err = GetDataRefBlob(container, i, &data, &type, &attributes);
        if (!err) {
            try {
                list.entries.push_back({type, attributes, data, false});
            } catch (const std::bad_alloc&) {
                err = kErrMemFull;
            }
        }
    }
    if (!err) err = STPutDataInfoAtom(w, list);
    list.entries.clear();
    return err;
}

VYStatus GetDataInfoAtom(AtomReader* r, Handle* container, STMediaGlobals* g) {
    if (!container) return kErrParam;
    *container = nullptr;
    if (!r || !g) return kErrParam;
    STDataRefList list;
    if (VYStatus err = STGetDataInfoAtom(r, &list)) return err;

    // Self references name the file the movie came from: the movie's own reference stands for
    // them. Other references keep what the file says.
    Handle movieRef = nullptr;
    OSType movieRefType = 0;
    if (g->refs.movie && GetMovieDefaultDataRef(g->refs.movie, &movieRef, &movieRefType) != kErrNone)
        movieRef = nullptr;

    // Built without an owner, so filling it tells no one; installing it makes it the media's.
    VYStatus err = kErrNone;
    Handle made = NewDataRefContainer(nullptr, &err);
    if (!made) {
        DisposeHandle(movieRef);
        return err ? err : kErrMemFull;
    }
    for (STDataRefEntry& e : list.entries) {
        Handle data = e.data;
        OSType type = e.type;
        bool fromFile = e.fromFile;
        bool copy = false;
        if ((e.flags & kSTDataRefSelfReference) && movieRef) {
            data = movieRef;
            type = movieRefType;
            fromFile = false;
            copy = true;
        } else if (!data) {
            data = e.data = NewHandle(0);
            if (!data) {
                err = MemErrorOr(kErrMemFull);
                break;
            }
        }
        UInt16 index = 0;
        if ((err = JamDataRefBlob(made, &index, data, type, copy, fromFile))) break;
        if (!copy) e.data = nullptr;  // the container owns it now
        if ((err = SetDataRefBlobAttributes(made, index, e.flags))) break;
    }
    DisposeHandle(movieRef);
    if (err) {
        DisposeDataRefContainer(made);
        return err;
    }
    *container = made;
    return kErrNone;
}

namespace stmedia {
namespace {

STMediaGlobals* Storage(RefConType refCon) {
    return reinterpret_cast<STMediaGlobals*>(refCon);
}

VYStatus ReadHandlerAtom(AtomReader* r, RefConType refCon) {
    STMediaGlobals* g = Storage(refCon);
    if (!g->refs.dataHandlerName) {
        g->refs.dataHandlerName = NewHandleClear(1);
        if (!g->refs.dataHandlerName) return MemErrorOr(kErrMemFull);
    }
    HandlerAtomRecord record;
    if (VYStatus err = GetHandlerAtom(r, &record, g->refs.dataHandlerName)) return err;
    ComponentDescription& d = g->refs.dataHandlerInfo;
    d.componentType = record.componentType;
    d.componentSubType = record.componentSubType;
    d.componentManufacturer = record.componentManufacturer;
    d.componentFlags = record.componentFlags;
    d.componentFlagsMask = record.componentFlagsMask;
    return kErrNone;
}

VYStatus ReadDataInfoAtom(AtomReader* r, RefConType refCon) {
    STMediaGlobals* g = Storage(refCon);
    Handle container = nullptr;
    if (VYStatus err = GetDataInfoAtom(r, &container, g)) return err;
    // The movie's policy judges the references read as it judged the first one.
    if (g->securityPolicy) SetDataRefContainerSecurityPolicy(container, g->securityPolicy);
    Handle old = g->refs.dataRefContainer;
    g->refs.dataRefContainer = nullptr;
    DisposeDataRefContainer(old);
    const VYStatus err = StatusOf(MediaSetDataRefContainer(g->refs.target, container));
    // A target that did not keep it must not leak it.
    if (g->refs.dataRefContainer != container) DisposeDataRefContainer(container);
    return err;
}

VYStatus ReadSampleTableAtom(AtomReader* r, RefConType refCon) {
    STMediaGlobals* g = Storage(refCon);
    if (VYStatus err = StatusOf(MediaSTGetSampleTableAtom(g->refs.target, r))) return err;
    MediaCCDisposeChunkCache(g->refs.target);
    g->chunkCacheStale = 1;
    return kErrNone;
}

VYStatus ReadPropertyAtoms(AtomReader* r, RefConType refCon) {
    STMediaGlobals* g = Storage(refCon);
    Handle atoms = nullptr;
    if (VYStatus err = GetHandleAtom(r, &atoms)) return err;
    // The bytes come from a file: a container that does not hold together is dropped here, so
    // nothing later walks it, and the rest of the media still reads.
    if (!atoms || VYValidateAtomContainer(atoms) != kErrNone) {
        DisposeHandle(atoms);
        return kErrNone;
    }
    VYDisposeAtomContainer(g->propertyAtoms);
    g->propertyAtoms = atoms;
    return kErrNone;
}

constexpr int kFixedRecords = 4;

}  // namespace

namespace {

// Two sample tables in one media information atom would give the media two sets of samples.
VYStatus RefuseSecondSampleTable(AtomReader* reader) {
    AtomHeader minf;
    if (PeekAtomHeader(reader, &minf) != kErrNone) return kErrNone;  // the list read reports it
    AtomCursor children(*reader->source, minf.PayloadOffset(), minf.End());
    AtomHeader child;
    int tables = 0;
    while (children.Next(&child))
        if (child.type == FourCC("stbl") && ++tables == 2) {
            VYNoteMovieErrorPlace(child.type, 0, "a second 'stbl' in one 'minf'");
            return kErrBadPublicMovieAtom;
        }
    return kErrNone;
}

}  // namespace

VYStatus GetMediaInfoAtomList(STMediaGlobals* g, AtomReader* reader, SInt32 extraCount,
                                     const AtomListRecord* extraRecords) {
    if (!reader || extraCount < 0 || (extraCount > 0 && !extraRecords)) return kErrParam;
    if (VYStatus err = RefuseSecondSampleTable(reader)) return err;
    const size_t total = kFixedRecords + static_cast<size_t>(extraCount);
    auto* records =
        reinterpret_cast<AtomListRecord*>(NewPtr(static_cast<Size>(total * sizeof(AtomListRecord))));
    if (!records) return MemErrorOr(kErrMemFull);
    const auto self = reinterpret_cast<RefConType>(g);
    records[0] = {FourCC("hdlr"), kAtomListRecordActive, ReadHandlerAtom, self};
    records[1] = {FourCC("dinf"), kAtomListRecordActive, ReadDataInfoAtom, self};
    records[2] = {FourCC("stbl"), kAtomListRecordActive, ReadSampleTableAtom, self};
    records[3] = {FourCC("code"), kAtomListRecordActive, ReadPropertyAtoms, self};
    if (extraCount > 0)
        std::memcpy(records + kFixedRecords, extraRecords,
                    static_cast<size_t>(extraCount) * sizeof(AtomListRecord));
    const VYStatus err = GetAtomList(reader, static_cast<int32_t>(total), records);
    DisposePtr(reinterpret_cast<Ptr>(records));
    return err;
}

VYStatus GetMediaInfoAtom(STMediaGlobals* g, AtomReader* reader) {
    return GetMediaInfoAtomList(g, reader, 0, nullptr);
}

VYStatus PutMediaInfoAtom(STMediaGlobals* g, AtomWriter* writer, SInt32 /*flags*/) {
    if (!writer) return kErrParam;
    // A media that uses another's sample table leaves the tables to their owner.
    if (!g->sampleTableOwner) {
        const ComponentDescription& d = g->refs.dataHandlerInfo;
        HandlerAtomRecord record;
        record.componentType = d.componentType;
        record.componentSubType = d.componentSubType;
        record.componentManufacturer = d.componentManufacturer;
        record.componentFlags = d.componentFlags;
        record.componentFlagsMask = d.componentFlagsMask;
        if (VYStatus err = PutHandlerAtom(writer, record, g->refs.dataHandlerName)) return err;
        if (VYStatus err = PutDataRefContainerAtom(writer, g->refs.dataRefContainer)) return err;
        if (VYStatus err = StatusOf(MediaSTPutSampleTableAtom(g->refs.target, writer, g->sampleTable)))
            return err;
    }
    if (g->propertyAtoms) {
        AtomMark code;
        if (VYStatus err = PutAtomSizeID(writer, &code, FourCC("code"))) return err;
        if (VYStatus err = PutSizedHandle(writer, g->propertyAtoms)) return err;
        if (VYStatus err = PatchAtomSize(writer, code)) return err;
    }
    return kErrNone;
}

}  // namespace stmedia
