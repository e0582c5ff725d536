#!/usr/bin/env python3
"""Mutation runner: feeds mutants of the committed media files to the vistrel tool and keeps every
mutant that makes it crash, trip a sanitizer, hang, run out of memory, exit with a status other than
0 or 1, or answer 0 with nothing to show.

    scripts/mutate_hostile.py [--minutes 60] [--jobs 4] [--tool build/asan/tools/vistrel]
                              [--seed N] [--out build/mutants] [--command 'play FILE --wav OUT'] ...
                              [SEED_FILE_OR_FOLDER ...]

Seeds: the media files under tests/data/ (movies, stills, sound, presentations), or those given. Each round takes a
seed, applies one to three mutations to it and runs the commands that read that kind of file, FILE
standing for the mutant and OUT for an output in a scratch folder. Mutations:
  bits       flip 1 to 8 random bits
  run        overwrite a run of bytes with 00, FF or random bytes
  truncate   cut the file at a random point (often inside the last structure)
  atom       movie and MPEG-4 atoms: a size, an entry count or a field set to an edge value, an atom
             dropped, doubled or given another's type (the sizes of its parents kept in step)
  chunk      RIFF/WAVE chunks and PNG chunks: a length or a field set to an edge value (PNG CRCs
             recomputed so the change is read), a chunk dropped or doubled
  marker     JPEG markers: a segment length, a frame-header field (precision, size, components,
             sampling), a Huffman count or a scan field set to an edge value; a marker dropped
  header     fixed headers (BMP, Targa, SGI, Photoshop, GIF, TIFF, FLC, or any file's first 64 bytes):
             a 16- or 32-bit field, either byte order, set to an edge value
  splice     the head of one seed joined to the tail of another, or an atom's body taken from another
             seed's atom of the same type
  markup     SMIL presentations and M3U playlists: an attribute's value or a playlist line set to an edge
             value (empty, negative, huge, long, an odd clock or reference), an element or a line dropped,
             doubled or cut open, a name or a character reference garbled
Findings go to OUT/CLASS-SIGNATURE/ (the mutant, the command and the tool's output), one folder per
distinct signature (the sanitizer's report or first frame of its stack, the signal, the command for a
time-out); the summary at the end counts runs and findings by class. The same --seed over the same
seeds and tool makes the same mutants.
Under ASan (the tool is found to be built with it) memory is bounded by ASAN_OPTIONS; otherwise the
tool runs with a 4 GB address-space limit, as in the campaign that found the cases under
tests/data/hostile/.
"""
import argparse
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

MOVIE = {".mov", ".mp4", ".m4a", ".m4v", ".3gp", ".qt", ".dv"}
STILL = {".bmp", ".tga", ".sgi", ".rgb", ".psd", ".png", ".gif", ".jpg", ".jpeg", ".jp2", ".j2k", ".tif",
         ".tiff", ".pct", ".pict", ".pntg", ".mac", ".pcd", ".flc", ".fli"}
SOUND = {".mp3", ".mp2", ".wav", ".aif", ".aiff", ".qcp"}
PRESENTATION = {".smil", ".smi", ".m3u", ".m3u8"}

COMMANDS = {
    "movie": ["probe FILE", "samples FILE --hash md5", "decode FILE --framemd5", "play FILE --framemd5",
              "play FILE --wav OUT.wav"],
    "still": ["decode FILE --framemd5"],
    "sound": ["probe FILE", "play FILE --wav OUT.wav"],
    "presentation": ["probe FILE", "import FILE OUT.mov"],
}
# Commands whose success must show something: a frame line or a sample line.
SHOWS = ("--framemd5", "samples ")

EDGE16 = [0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFE, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF]
EDGE32 = [0, 1, 2, 0x7F, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF,
          0x40000000, 0x00FFFFFF]

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"dinf", b"edts", b"udta", b"mvex", b"moof",
              b"traf", b"gmhd", b"tref", b"clip", b"matt", b"imap", b"wave", b"sinf", b"schi", b"ilst",
              b"tapt", b"mfra"}
COUNTED = {b"stts", b"ctts", b"stsc", b"stsz", b"stco", b"co64", b"stss", b"stps", b"elst", b"sdtp",
           b"dref", b"stsd", b"sbgp", b"sgpd", b"cslg"}


# ---- Structure walks ------------------------------------------------------------------------------

def atoms(data, start=0, end=None, depth=0, parents=()):
    """Movie atoms as (offset, size, type, header, parents), depth first."""
    end = len(data) if end is None else end
    out = []
    at = start
    while at + 8 <= end and depth < 12:
        size, kind = struct.unpack_from(">I4s", data, at)
        header = 8
        if size == 1 and at + 16 <= end:
            size = struct.unpack_from(">Q", data, at + 8)[0]
            header = 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end or not re.fullmatch(rb"[\x20-\x7e\xa9]{4}", kind):
            break
        out.append((at, size, kind, header, parents))
        body = at + header
        if kind == b"meta":
            body += 4
        if kind in CONTAINERS or kind == b"meta":
            out += atoms(data, body, at + size, depth + 1, parents + (at,))
        elif kind == b"stsd" and size >= header + 8:
            out += atoms(data, body + 8, at + size, depth + 1, parents + (at,))
        at += size
    return out


def looks_like_atoms(data):
    found = atoms(data)
    return len(found) >= 2 or (found and found[0][2] in (b"moov", b"ftyp", b"mdat", b"wide", b"free"))


def png_chunks(data):
    out = []
    at = 8
    while at + 12 <= len(data):
        length = struct.unpack_from(">I", data, at)[0]
        if at + 12 + length > len(data):
            break
        out.append((at, length, bytes(data[at + 4:at + 8])))
        at += 12 + length
    return out


def riff_chunks(data):
    out = []
    at = 12
    while at + 8 <= len(data):
        length = struct.unpack_from("<I", data, at + 4)[0]
        out.append((at, length, bytes(data[at:at + 4])))
        at += 8 + length + (length & 1)
    return out


def jpeg_markers(data):
    out = []
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7:
            at += 2
            continue
        length = struct.unpack_from(">H", data, at + 2)[0]
        out.append((at, length, marker))
        if marker == 0xDA:
            break
        at += 2 + length
    return out


# ---- Mutations ------------------------------------------------------------------------------------

def put(data, at, width, value, big=True):
    if at < 0 or at + width > len(data):
        return
    fmt = (">" if big else "<") + {1: "B", 2: "H", 4: "I"}[width]
    struct.pack_into(fmt, data, at, value & ((1 << (8 * width)) - 1))


def edge(rng, width, near=None):
    values = EDGE16 if width == 2 else EDGE32 if width == 4 else [0, 1, 0x7F, 0x80, 0xFF]
    if near is not None and rng.random() < 0.3:
        return max(0, near + rng.choice([-2, -1, 1, 2, 8]))
    return rng.choice(values)


def mutate_bits(rng, data, others):
    for _ in range(rng.randint(1, 8)):
        i = rng.randrange(len(data))
        data[i] ^= 1 << rng.randrange(8)
    return data


def mutate_run(rng, data, others):
    at = rng.randrange(len(data))
    n = min(len(data) - at, rng.choice([1, 2, 4, 8, 16, 64, 512]))
    fill = rng.choice([0x00, 0xFF, None])
    for i in range(at, at + n):
        data[i] = rng.randrange(256) if fill is None else fill
    return data


def mutate_truncate(rng, data, others):
    cut = rng.choice([rng.randrange(len(data)), max(0, len(data) - rng.randint(1, 64)),
                      int(len(data) * rng.choice([0.25, 0.5, 0.6, 0.9]))])
    return data[:max(cut, 1)]


def fix_parents(data, found, at, delta):
    """Adds delta to the 32-bit size of every atom enclosing the atom at `at`."""
    for offset, size, kind, header, parents in found:
        if offset == at:
            for p in parents:
                old = struct.unpack_from(">I", data, p)[0]
                if old > 1:
                    struct.pack_into(">I", data, p, max(8, old + delta))
            return


def mutate_atom(rng, data, others):
    found = atoms(data)
    if not found:
        return mutate_header(rng, data, others)
    at, size, kind, header, parents = rng.choice(found)
    choice = rng.random()
    if choice < 0.2:
        put(data, at, 4, edge(rng, 4, size))
    elif choice < 0.45 and kind in COUNTED and size >= header + 8:
        put(data, at + header + 4, 4, edge(rng, 4, struct.unpack_from(">I", data, at + header + 4)[0]))
    elif choice < 0.75:
        span = max(1, min(size - header, 96) // 2)
        field = at + header + 2 * rng.randrange(span)
        width = rng.choice([2, 4])
        put(data, field, width, edge(rng, width))
    elif choice < 0.85 and at + size <= len(data):
        piece = data[at:at + size]
        fix_parents(data, found, at, -size)
        del data[at:at + size]
    elif choice < 0.93 and size < 1 << 20:
        piece = data[at:at + size]
        fix_parents(data, found, at, size)
        data[at + size:at + size] = piece
    else:
        other = rng.choice(found)
        data[at + 4:at + 8] = other[2]
    return data


def mutate_chunk(rng, data, others):
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        chunks = png_chunks(data)
        if not chunks:
            return mutate_bits(rng, data, others)
        at, length, kind = rng.choice(chunks)
        choice = rng.random()
        if choice < 0.3:
            put(data, at, 4, edge(rng, 4, length))
        elif choice < 0.8 and length > 0:
            width = rng.choice([1, 2, 4])
            put(data, at + 8 + rng.randrange(max(1, length - width + 1)), width, edge(rng, width))
            struct.pack_into(">I", data, at + 8 + length, zlib.crc32(bytes(data[at + 4:at + 8 + length])))
        elif choice < 0.9:
            del data[at:at + 12 + length]
        else:
            data[at:at] = data[at:at + 12 + length]
        return data
    if data[:4] in (b"RIFF", b"RIFX", b"FORM"):
        chunks = riff_chunks(data)
        if not chunks:
            return mutate_bits(rng, data, others)
        at, length, kind = rng.choice(chunks)
        if rng.random() < 0.4:
            put(data, at + 4, 4, edge(rng, 4, length), big=False)
        else:
            width = rng.choice([2, 4])
            put(data, at + 8 + 2 * rng.randrange(max(1, min(length, 40) // 2)), width, edge(rng, width),
                big=False)
        return data
    return mutate_header(rng, data, others)


def mutate_marker(rng, data, others):
    if data[:2] != b"\xff\xd8":
        return mutate_header(rng, data, others)
    markers = jpeg_markers(data)
    if not markers:
        return mutate_bits(rng, data, others)
    at, length, marker = rng.choice(markers)
    choice = rng.random()
    if choice < 0.2:
        put(data, at + 2, 2, edge(rng, 2, length))
    elif choice < 0.6 and marker in (0xC0, 0xC1, 0xC2, 0xC3):
        # precision, lines, samples, components, then per component id, sampling, table
        field = rng.choice([(4, 1), (5, 2), (7, 2), (9, 1), (11, 1), (12, 1), (14, 1), (15, 1)])
        put(data, at + field[0], field[1], edge(rng, field[1]))
    elif choice < 0.8 and marker in (0xC4, 0xDA, 0xDB, 0xDD):
        put(data, at + 4 + rng.randrange(max(1, min(length - 2, 20))), 1, edge(rng, 1))
    elif choice < 0.9:
        del data[at:at + 2 + length]
    else:
        put(data, at + 4 + rng.randrange(max(1, length - 2)), 1, rng.randrange(256))
    return data


# Offsets and widths of the size, count and offset fields of fixed headers (byte order per format).
HEADERS = [
    (lambda d: d[:2] == b"BM", False, [(2, 4), (10, 4), (14, 4), (18, 4), (22, 4), (26, 2), (28, 2), (30, 4),
                                        (34, 4), (46, 4), (50, 4)]),
    (lambda d: d[:2] == b"\x01\xda", True, [(2, 1), (3, 1), (4, 2), (6, 2), (8, 2), (10, 2), (12, 4), (16, 4),
                                             (104, 4)]),
    (lambda d: d[:4] == b"8BPS", True, [(4, 2), (12, 2), (14, 4), (18, 4), (22, 2), (24, 2), (26, 4)]),
    (lambda d: d[:3] == b"GIF", False, [(6, 2), (8, 2), (10, 1), (11, 1)]),
    (lambda d: d[:4] in (b"II*\x00", b"MM\x00*"), None, [(4, 4), (8, 2)]),
    (lambda d: len(d) > 6 and d[4:6] in (b"\x12\xaf", b"\x11\xaf"), False, [(0, 4), (6, 2), (8, 2), (10, 2),
                                                                          (12, 2), (16, 4), (80, 4)]),
    (lambda d: len(d) > 18 and d[2] in (1, 2, 3, 9, 10, 11), False, [(0, 1), (1, 1), (2, 1), (3, 2), (5, 2),
                                                                    (7, 1), (12, 2), (14, 2), (16, 1), (17, 1)]),
]


def mutate_header(rng, data, others):
    for match, big, fields in HEADERS:
        if match(data):
            at, width = rng.choice(fields)
            if big is None:  # TIFF: the file's own order; also an IFD entry's count or offset
                big = data[:2] == b"MM"
                if rng.random() < 0.6 and len(data) > 8:
                    ifd = struct.unpack_from(">I" if big else "<I", data, 4)[0]
                    if 0 < ifd < len(data) - 14:
                        entries = struct.unpack_from(">H" if big else "<H", data, ifd)[0]
                        e = ifd + 2 + 12 * rng.randrange(max(1, min(entries, 40)))
                        at, width = rng.choice([(e + 2, 2), (e + 4, 4), (e + 8, 4), (e + 8, 2)])
            put(data, at, width, edge(rng, width), big)
            return data
    width = rng.choice([2, 4])
    put(data, 2 * rng.randrange(max(1, min(len(data), 64) // 2)), width, edge(rng, width), rng.random() < 0.5)
    return data


def mutate_splice(rng, data, others):
    other = rng.choice(others)
    if looks_like_atoms(data) and looks_like_atoms(other) and rng.random() < 0.6:
        mine, theirs = atoms(data), atoms(other)
        pairs = [(a, b) for a in mine for b in theirs if a[2] == b[2] and a[2] not in CONTAINERS]
        if pairs:
            a, b = rng.choice(pairs)
            body = other[b[0] + b[3]:b[0] + b[1]]
            delta = len(body) - (a[1] - a[3])
            data[a[0] + a[3]:a[0] + a[1]] = body
            if a[3] == 8:
                struct.pack_into(">I", data, a[0], a[3] + len(body))
            fix_parents(data, mine, a[0], delta)
            return data
    cut = rng.randrange(len(data))
    return data[:cut] + other[rng.randrange(len(other)):]


EDGE_TEXT = [b"", b"0", b"-1", b"4294967295", b"18446744073709551616", b"1e309", b"0.0000001s", b"-0:00:01",
             b"99999999:59:59.999", b"smpte=99:99:99:99", b"npt=-5s", b"indefinite", b"id()", b"id(x)(",
             b"100000000%", b"-50%", b"#", b"%", b"&#0;", b"&#x110000;", b"&amp", b"file:///dev/zero",
             b"../" * 40, b"A" * 5000, b"#EXTINF:-1,", b"#EXTINF:99999999999999999999,"]


def mutate_markup(rng, data, others):
    if b"<" not in data and b"\n" not in data:
        return mutate_bits(rng, data, others)
    choice = rng.random()
    values = [m.span(1) for m in re.finditer(rb'="([^"]*)"', data)]
    lines = [m.span() for m in re.finditer(rb"[^\n]+", data)]
    elements = [m.span() for m in re.finditer(rb"<[A-Za-z][^>]*>", data)]
    if choice < 0.45 and values:
        a, b = rng.choice(values)
        data[a:b] = rng.choice(EDGE_TEXT)
    elif choice < 0.6 and b"<" not in data and lines:  # a playlist line
        a, b = rng.choice(lines)
        data[a:b] = rng.choice(EDGE_TEXT + [b"#EXTM3U", b"/", b"http://", data[a:b] * 20])
    elif choice < 0.8 and elements:
        a, b = rng.choice(elements)
        piece = bytes(data[a:b])
        action = rng.randrange(4)
        if action == 0:
            del data[a:b]
        elif action == 1:
            data[a:a] = piece * rng.choice([2, 50, 2000])
        elif action == 2:
            data[a:b] = piece[:max(1, len(piece) // 2)]
        else:
            data[a:b] = piece.replace(b"/>", b">")
    elif lines:
        a, b = rng.choice(lines)
        if rng.random() < 0.5:
            del data[a:b]
        else:
            data[b:b] = b"\n" + bytes(data[a:b])
    else:
        return mutate_bits(rng, data, others)
    return data


MUTATORS = {"markup": mutate_markup, "bits": mutate_bits, "run": mutate_run, "truncate": mutate_truncate,
            "atom": mutate_atom, "chunk": mutate_chunk, "marker": mutate_marker, "header": mutate_header,
            "splice": mutate_splice}


def mutant(rng, seed_bytes, others, markup=False):
    data = bytearray(seed_bytes)
    names = []
    weights = {"bits": 2, "run": 1, "truncate": 1, "atom": 3, "chunk": 2, "marker": 2, "header": 3, "splice": 1}
    if markup:  # text: its own structure instead of binary headers and atoms
        weights = {"bits": 1, "run": 1, "truncate": 1, "markup": 6, "splice": 1}
    for _ in range(rng.choice([1, 1, 2, 3])):
        name = rng.choices(list(weights), list(weights.values()))[0]
        if not data:
            break
        data = MUTATORS[name](rng, data, others)
        names.append(name)
    return bytes(data or b"\0"), names


# ---- Running --------------------------------------------------------------------------------------

def kind_of(path):
    ext = os.path.splitext(path)[1].lower()
    if ext in MOVIE:
        return "movie"
    if ext in STILL:
        return "still"
    if ext in SOUND:
        return "sound"
    if ext in PRESENTATION:
        return "presentation"
    return None


def gather_seeds(paths):
    seeds = []
    for p in paths:
        if os.path.isdir(p):
            for folder, _, files in os.walk(p):
                for f in sorted(files):
                    full = os.path.join(folder, f)
                    if kind_of(full) and os.path.getsize(full) <= 4 << 20:
                        seeds.append(full)
        elif kind_of(p):
            seeds.append(p)
    return sorted(seeds)


def sanitized(tool):
    with open(tool, "rb") as f:
        return b"__asan_init" in f.read()


def classify(command, code, out, err, timed_out, seed):
    """(class, signature) of a run that is a finding, or None."""
    if timed_out:
        return "timeout", f"{command.replace('FILE ', '')} on a mutant of {os.path.basename(seed)}"
    report = re.search(r"ERROR: (AddressSanitizer|LeakSanitizer|ThreadSanitizer|MemorySanitizer): ([\w-]+)", err)
    frames = re.findall(r"#\d+ 0x[0-9a-f]+ in ([^ ]+) [^\n]*?/((?:host|codecs|media|audio|tools|common|"
                        r"datahandlers|render|export|effects|controller|bundle|smil|compression)/[^:\s]+:\d+)", err)
    frame = next(((f, loc) for f, loc in frames if "sanitizer" not in loc), None)
    where = f"{frame[0]} {frame[1]}" if frame else ""
    if report:
        what = report.group(2)
        cls = "memory" if what in ("allocation-size-too-big", "out-of-memory", "rss-limit-exceeded") else "sanitizer"
        return cls, f"{what} {where}".strip()
    ub = re.search(r"((?:host|codecs|media|audio|tools|common|datahandlers|smil|export|compression)/[^:\s]+:\d+):\d+: "
                   r"runtime error: ([^\n]*)", err)
    if ub:
        return "sanitizer", f"{ub.group(1)} {re.sub(r'[-0-9]+', 'N', ub.group(2))[:80]}"
    if "std::bad_alloc" in err:
        return "memory", "bad_alloc " + command.split()[0]
    if "terminate called" in err:
        return "uncaught", re.sub(r"\s+", " ", err[err.find("terminate called"):][:80])
    if code < 0:
        return "crash", f"signal {-code} {command.split()[0]} {where}".strip()
    if code not in (0, 1):
        return "exit", f"status {code} {command.split()[0]} {where}".strip()
    if code == 0 and any(s in command for s in SHOWS) and not out.strip():
        return "silent", command.replace("FILE", "").strip()
    if code == 1 and not err.strip():
        return "speechless", command.replace("FILE", "").strip()
    return None


class Campaign:
    def __init__(self, args):
        self.args = args
        self.tool = os.path.abspath(args.tool)
        self.asan = sanitized(self.tool)
        self.lock = threading.Lock()
        self.runs = 0
        self.mutants = 0
        self.counts = {}
        self.signatures = {}
        self.deadline = time.time() + args.minutes * 60
        self.env = dict(os.environ)
        self.env["ASAN_OPTIONS"] = ("detect_leaks=1:abort_on_error=1:allocator_may_return_null=0:"
                                    "max_allocation_size_mb=4096:hard_rss_limit_mb=4096:malloc_limit_mb=4096")
        self.env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"

    def run(self, command, path, scratch):
        line = command.replace("FILE", path).replace("OUT", os.path.join(scratch, "out"))
        argv = [self.tool] + line.split()
        if not self.asan:
            argv = ["prlimit", f"--as={4 << 30}"] + argv  # (a preexec_fn is unsafe beside threads)
        try:
            p = subprocess.run(argv, capture_output=True, timeout=self.args.timeout, env=self.env, cwd=scratch)
            return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"), False
        except subprocess.TimeoutExpired as e:
            return -9, (e.stdout or b"").decode("utf-8", "replace"), (e.stderr or b"").decode("utf-8", "replace"), True

    def keep(self, cls, signature, command, seed, names, data, code, err):
        key = f"{cls}: {signature}"
        with self.lock:
            self.counts[cls] = self.counts.get(cls, 0) + 1
            first = key not in self.signatures
            self.signatures[key] = self.signatures.get(key, 0) + 1
        if not first:
            return
        digest = hashlib.sha1(key.encode()).hexdigest()[:10]
        folder = os.path.join(self.args.out, f"{cls}-{digest}")
        os.makedirs(folder, exist_ok=True)
        ext = os.path.splitext(seed)[1]
        with open(os.path.join(folder, "mutant" + ext), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, "finding.txt"), "w") as f:
            f.write(f"{key}\nseed: {os.path.relpath(seed, ROOT)}\nmutations: {' '.join(names)}\n"
                    f"command: vistrel {command.replace('FILE', 'mutant' + ext)}\nexit status: {code}\n\n"
                    f"{err[-6000:]}")
        print(f"  new {key}  -> {folder}", flush=True)

    def round(self, index):
        rng = random.Random(f"{self.args.seed}:{index}")
        seed = rng.choice(self.seeds)
        others = [self.bytes[s] for s in rng.sample(self.seeds, min(3, len(self.seeds)))]
        data, names = mutant(rng, self.bytes[seed], others, kind_of(seed) == "presentation")
        scratch = tempfile.mkdtemp(prefix="mutant-")
        try:
            path = os.path.join(scratch, "mutant" + os.path.splitext(seed)[1])
            with open(path, "wb") as f:
                f.write(data)
            commands = self.args.command or COMMANDS[kind_of(seed)]
            for command in commands:
                code, out, err, timed_out = self.run(command, path, scratch)
                with self.lock:
                    self.runs += 1
                found = classify(command, code, out, err, timed_out, seed)
                if found:
                    self.keep(found[0], found[1], command, seed, names, data, code, err)
            with self.lock:
                self.mutants += 1
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    def go(self):
        self.seeds = gather_seeds(self.args.seeds or [os.path.join(ROOT, "tests", "data")])
        if not self.seeds:
            sys.exit("mutate_hostile: no seed files")
        self.bytes = {}
        for s in self.seeds:
            with open(s, "rb") as f:
                self.bytes[s] = f.read()
        os.makedirs(self.args.out, exist_ok=True)
        print(f"mutate_hostile: {len(self.seeds)} seeds, tool {self.tool} ({'ASan' if self.asan else '4 GB limit'}),"
              f" {self.args.jobs} at a time for {self.args.minutes:g} min, seed {self.args.seed}", flush=True)
        started = time.time()
        index = 0
        last = started
        with concurrent.futures.ThreadPoolExecutor(self.args.jobs) as pool:
            pending = set()
            while time.time() < self.deadline and (self.args.rounds == 0 or index < self.args.rounds):
                while len(pending) < 2 * self.args.jobs and (self.args.rounds == 0 or index < self.args.rounds):
                    pending.add(pool.submit(self.round, index))
                    index += 1
                done, pending = concurrent.futures.wait(pending, timeout=1,
                                                        return_when=concurrent.futures.FIRST_COMPLETED)
                for d in done:
                    d.result()
                if time.time() - last > 60:
                    last = time.time()
                    print(f"  {self.mutants} mutants, {self.runs} runs, {len(self.signatures)} findings, "
                          f"{(last - started) / 60:.0f} min", flush=True)
            for d in concurrent.futures.as_completed(pending):
                d.result()
        minutes = (time.time() - started) / 60
        print(f"mutate_hostile: {self.mutants} mutants, {self.runs} runs in {minutes:.1f} min; findings by class: "
              + (", ".join(f"{c} {n}" for c, n in sorted(self.counts.items())) or "none"))
        for key, n in sorted(self.signatures.items()):
            print(f"  {n:6d}  {key}")
        return 1 if self.signatures else 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("seeds", nargs="*", help="seed files or folders (default: tests/data)")
    p.add_argument("--tool", default=os.path.join(ROOT, "build", "asan", "tools", "vistrel"))
    p.add_argument("--minutes", type=float, default=60)
    p.add_argument("--rounds", type=int, default=0, help="stop after this many mutants (0: the time alone)")
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--seed", type=int, default=int(time.time()))
    p.add_argument("--timeout", type=float, default=60, help="seconds a run may take")
    p.add_argument("--out", default=os.path.join(ROOT, "build", "mutants"))
    p.add_argument("--command", action="append",
                   help="a command to run on every mutant instead of those of its kind (FILE, OUT)")
    args = p.parse_args()
    if not os.access(args.tool, os.X_OK):
        sys.exit(f"mutate_hostile: no tool at {args.tool} (build it: make asan, or give --tool)")
    sys.exit(Campaign(args).go())


if __name__ == "__main__":
    main()
