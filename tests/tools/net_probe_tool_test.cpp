// vistrel --allow-network ... probe URL: a movie file read over the network data handler reads as
// the same file does on disk; without the option, or for another port, the URL is refused. A movie
// file whose media lives at an http URL decodes as the movie holding that media does, only with
// both the network allowed and its references followed.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/atom_trees.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The atoms of bytes [at, end) again, every data reference table replaced by one naming url (an
// external 'url ' entry: flags 0, the URL text with its NUL).
AtomBytes WithMediaAt(const AtomBytes& b, size_t at, size_t end, const std::string& url) {
    AtomBytes out;
    while (at + 8 <= end) {
        const size_t size =
            size_t{b[at]} << 24 | size_t{b[at + 1]} << 16 | size_t{b[at + 2]} << 8 | b[at + 3];
        if (size < 8 || size > end - at) break;
        const std::string type(b.begin() + static_cast<ptrdiff_t>(at + 4),
                               b.begin() + static_cast<ptrdiff_t>(at + 8));
        AtomBytes atom;
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "dinf") {
            atom = MakeAtom(type.c_str(), WithMediaAt(b, at + 8, at + size, url));
        } else if (type == "dref") {
            AtomBytes text(url.begin(), url.end());
            text.push_back(0);
            atom = MakeFullAtom("dref", 0, 0, CatBytes({BE32Bytes(1), MakeFullAtom("url ", 0, 0, text)}));
        } else {
            atom.assign(b.begin() + static_cast<ptrdiff_t>(at),
                        b.begin() + static_cast<ptrdiff_t>(at + size));
        }
        out.insert(out.end(), atom.begin(), atom.end());
        at += size;
    }
    return out;
}

// The movie file `movie` without its media data, its media at url: the chunk offsets still count
// into `movie`, which the server serves there.
AtomBytes ReferenceMovie(const AtomBytes& movie, const std::string& url) {
    const AtomBytes moov = TopLevelMoov(movie);
    const AtomBytes ftyp(movie.begin(), movie.begin() + 20);
    return CatBytes({ftyp, WithMediaAt(moov, 0, moov.size(), url)});
}

std::string WithoutFirstLine(const std::string& text) {
    const size_t eol = text.find('\n');
    return eol == std::string::npos ? std::string() : text.substr(eol + 1);
}

TEST(NetProbeToolTest, AMovieOverTheNetworkProbesAsTheFileDoes) {
    const std::string file = VISTREL_TEST_DATA "/datahandlers/tiny.mov";
    LoopbackServer server;
    server.AddBody("/movies/tiny.mov", FileBytes(file));
    const std::string url = server.URL("/movies/tiny.mov");
    const std::string allow = "127.0.0.1:" + std::to_string(server.port());

    const ToolRun local = RunVistrel("probe " + ShellQuoted(file));
    ASSERT_EQ(0, local.status);
    const ToolRun remote = RunVistrel("--allow-network " + allow + " probe " + ShellQuoted(url));
    ASSERT_EQ(0, remote.status);
    EXPECT_EQ("movie " + url, remote.out.substr(0, remote.out.find('\n')));
    EXPECT_EQ(WithoutFirstLine(local.out), WithoutFirstLine(remote.out));

    const size_t before = server.Requests();
    for (const std::string& option :
         {std::string(), "--allow-network 127.0.0.1:" + std::to_string(server.port() == 1 ? 2 : 1) + " ",
          std::string("--allow-network localhost ")}) {
        SCOPED_TRACE(option);
        const ToolRun refused = RunVistrel(option + "probe " + ShellQuoted(url), true);
        EXPECT_EQ(1, refused.status);
        EXPECT_NE(std::string::npos, refused.out.find("network access to its host is not allowed"));
    }
    EXPECT_EQ(before, server.Requests());  // nothing was asked of the server

    const ToolRun bad = RunVistrel("--allow-network 127.0.0.1:port probe " + ShellQuoted(url), true);
    EXPECT_EQ(2, bad.status);
    const ToolRun missing = RunVistrel(
        "--allow-network " + allow + " probe " + ShellQuoted(server.URL("/movies/none.mov")), true);
    EXPECT_EQ(1, missing.status);
}

TEST(NetProbeToolTest, AMovieWithItsMediaAtAnHttpURLDecodesAsTheMediaDoes) {
    const std::string file = VISTREL_TEST_DATA "/datahandlers/tiny.mov";
    const std::string bytes = FileBytes(file);
    ASSERT_EQ(0u, bytes.find("\0\0\0\x14"
                             "ftyp"));
    LoopbackServer server;
    server.AddBody("/media/tiny.mov", bytes);
    server.AddBody("/media/cut.mov", bytes.substr(0, 100));  // the frame's data (36-243) cut at 100
    ScopedTempDir dir;
    const std::string whole = dir.Join("whole.mov");
    const std::string cut = dir.Join("cut.mov");
    const std::string missing = dir.Join("missing.mov");
    const AtomBytes movie(bytes.begin(), bytes.end());
    ASSERT_TRUE(WriteBinaryFile(whole, ReferenceMovie(movie, server.URL("/media/tiny.mov"))));
    ASSERT_TRUE(WriteBinaryFile(cut, ReferenceMovie(movie, server.URL("/media/cut.mov"))));
    ASSERT_TRUE(WriteBinaryFile(missing, ReferenceMovie(movie, server.URL("/media/none.mov"))));
    const std::string allow = "--allow-network 127.0.0.1:" + std::to_string(server.port()) + " ";
    const std::string other = "--allow-network 127.0.0.1:" + std::to_string(server.port() == 1 ? 2 : 1) + " ";
    const std::string follow = "--follow-data-references ";

    const ToolRun local = RunVistrel("decode --framemd5 " + ShellQuoted(file));
    ASSERT_EQ(0, local.status);
    ASSERT_EQ(1u, FrameMd5Hashes(local.out).size());

    // Played through the network data handler: the same frame, from one load of the body.
    const ToolRun remote = RunVistrel(allow + follow + "decode --framemd5 " + ShellQuoted(whole));
    ASSERT_EQ(0, remote.status);
    EXPECT_EQ(FrameMd5Hashes(local.out), FrameMd5Hashes(remote.out));
    EXPECT_EQ(1u, server.Requests());
    const ToolRun probed = RunVistrel(allow + follow + "probe " + ShellQuoted(whole));
    ASSERT_EQ(0, probed.status);
    EXPECT_EQ(WithoutFirstLine(RunVistrel("probe " + ShellQuoted(file)).out), WithoutFirstLine(probed.out));

    struct Refused {
        const char* why;
        std::string options;
        std::string movie;
        const char* says;
    };
    const Refused refused[] = {
        // No handler takes a reference the network policy refuses.
        {"network off", follow, whole, "cannot be opened: -2003"},
        {"not following", allow, whole, "is not followed"},
        {"another port allowed", other + follow, whole, "cannot be opened: -2003"},
        // The size is not known when the chunk is reached: the read ends where the data ends.
        {"body cut inside the frame", allow + follow, cut, "cannot be read: -39"},
        {"404", allow + follow, missing, "cannot be read: -43"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.why);
        const size_t before = server.Requests();
        const ToolRun run = RunVistrel(r.options + "decode --framemd5 " + ShellQuoted(r.movie), true);
        EXPECT_EQ(1, run.status);
        EXPECT_NE(std::string::npos, run.out.find(r.says)) << run.out;
        // Refused by a policy: nothing asked of the server.
        if (r.movie == whole) {
            EXPECT_EQ(before, server.Requests());
        }
    }
}

}  // namespace
