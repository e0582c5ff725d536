"""A movie file as a tree of atoms that can be edited and written back.

Containers are parsed into their children; every other atom keeps its payload as bytes. Sizes
are recomputed when the tree is written, and chunk offsets are moved when the movie atom grows
or shrinks in front of the media data.
"""
import struct

CONTAINERS = {b'moov', b'trak', b'mdia', b'minf', b'stbl', b'edts', b'dinf', b'udta', b'mvex', b'moof',
              b'traf', b'tref'}


class Atom:
    def __init__(self, kind, payload=b'', children=None):
        self.kind = kind
        self.payload = bytes(payload)
        self.children = children  # None for a leaf

    def find_all(self, *path):
        """Every descendant at the end of the path of types (each step one level down)."""
        found = [self]
        for kind in path:
            found = [c for a in found for c in (a.children or []) if c.kind == kind]
        return found

    def find(self, *path):
        hits = self.find_all(*path)
        if not hits:
            raise SystemExit('missing ' + '/'.join(k.decode() for k in path))
        return hits[0]

    def size(self):
        body = sum(c.size() for c in self.children) if self.children is not None else len(self.payload)
        return 8 + body

    def dump(self):
        if self.children is not None:
            body = b''.join(c.dump() for c in self.children)
        else:
            body = self.payload
        return struct.pack('>I4s', 8 + len(body), self.kind) + body


def parse(d, pos=0, end=None):
    end = len(d) if end is None else end
    out = []
    while pos + 8 <= end:
        size, kind = struct.unpack('>I4s', d[pos:pos + 8])
        head = 8
        if size == 1:
            size = struct.unpack('>Q', d[pos + 8:pos + 16])[0]
            head = 16
        elif size == 0:
            size = end - pos
        assert size >= head and pos + size <= end, (kind, pos, size)
        if kind in CONTAINERS:
            out.append(Atom(kind, children=parse(d, pos + head, pos + size)))
        else:
            out.append(Atom(kind, d[pos + head:pos + size]))
        pos += size
    return out


class Movie:
    """The top-level atoms of a file; the movie atom is `moov`."""

    def __init__(self, path):
        self.top = parse(open(path, 'rb').read())
        self.moov = next(a for a in self.top if a.kind == b'moov')
        self._size_at_read = self.moov.size()

    def tracks(self):
        return self.moov.find_all(b'trak')

    def save(self, path):
        # Chunk offsets count from the start of the file: a movie atom in front of the media
        # data that grew or shrank moves the data by as much.
        kinds = [a.kind for a in self.top]
        delta = self.moov.size() - self._size_at_read
        if delta and b'mdat' in kinds and kinds.index(b'moov') < kinds.index(b'mdat'):
            for stbl in self.moov.find_all(b'trak', b'mdia', b'minf', b'stbl'):
                for c in stbl.children:
                    if c.kind in (b'stco', b'co64'):
                        fmt = 'I' if c.kind == b'stco' else 'Q'
                        v, f, e = table(c, fmt)
                        set_table(c, v, f, fmt, [(o + delta,) for (o,) in e])
        open(path, 'wb').write(b''.join(a.dump() for a in self.top))


def full(version, flags, body):
    return struct.pack('>I', (version << 24) | flags) + body


def table(atom, entry_format):
    """Version, flags and entries of a full atom holding a counted table."""
    vf, n = struct.unpack('>II', atom.payload[:8])
    size = struct.calcsize('>' + entry_format)
    return vf >> 24, vf & 0xFFFFFF, [struct.unpack('>' + entry_format, atom.payload[8 + i * size:8 + (i + 1) * size])
                                    for i in range(n)]


def set_table(atom, version, flags, entry_format, entries):
    atom.payload = full(version, flags, struct.pack('>I', len(entries)) +
                        b''.join(struct.pack('>' + entry_format, *e) for e in entries))
