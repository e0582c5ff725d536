"""Walks the atoms of the movies in tests/data/movies, for the scripts that seed the fuzz corpora."""
import glob
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
movies = os.path.join(here, "..", "tests", "data", "movies")


def movie_samples(path):
    """A movie's video samples in order, split out by ffmpeg."""
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", path, "-c", "copy", "-f", "image2",
                        os.path.join(tmp, "%d.bin")], check=True)
        files = sorted(glob.glob(os.path.join(tmp, "*.bin")), key=lambda p: int(os.path.basename(p)[:-4]))
        return [open(p, "rb").read() for p in files]


def write_seed(target, name, data):
    """One seed file of a fuzz target's corpus."""
    with open(os.path.join(corpus_dir(target), name), "wb") as f:
        f.write(data)


def corpus_dir(name):
    out = os.path.join(here, "corpus", name)
    os.makedirs(out, exist_ok=True)
    return out


def atoms(d, pos, end):
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", d[pos:pos + 8])
        if size < 8 or pos + size > end:
            return
        yield kind, pos, size
        pos += size


def find(d, kind, pos, end):
    for k, p, s in atoms(d, pos, end):
        if k == kind:
            return p, s
    return None


def media_infos():
    """Yields (movie name, track number from 1, file bytes, (offset, size) of the track's 'minf')
    for every track of every committed movie that has one."""
    paths = []
    for folder in (movies, os.path.join(movies, "wild")):
        paths += glob.glob(os.path.join(folder, "*.mov")) + glob.glob(os.path.join(folder, "*.mp4"))
    for path in sorted(paths):
        d = open(path, "rb").read()
        moov = find(d, b"moov", 0, len(d))
        if not moov:
            continue
        name = os.path.splitext(os.path.basename(path))[0]
        track = 0
        for kind, p, s in atoms(d, moov[0] + 8, moov[0] + moov[1]):
            if kind != b"trak":
                continue
            track += 1
            mdia = find(d, b"mdia", p + 8, p + s)
            minf = mdia and find(d, b"minf", mdia[0] + 8, mdia[0] + mdia[1])
            if minf:
                yield name, track, d, minf
