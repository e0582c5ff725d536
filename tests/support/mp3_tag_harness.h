// What the MP3 tag tests share: an importer instance with the importer's resources, a data
// handler over a file's bytes, a movie to annotate, and the annotations read back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/mp3/mp3_import_globals.h"
#include "host/core/types.h"
#include "host/movies/movies.h"
#include "tests/support/counting_data_handler.h"

class Mp3TagHarness {
  public:
    explicit Mp3TagHarness(const std::vector<uint8_t>& bytes, bool only32 = false);
    ~Mp3TagHarness();
    Mp3TagHarness(const Mp3TagHarness&) = delete;
    Mp3TagHarness& operator=(const Mp3TagHarness&) = delete;

    MovieImportGlobalsRecord* globals() { return globals_.get(); }
    Movie movie() const { return movie_; }
    CountingDataHandler& source() { return source_; }

    // Reads every ID3v2 tag at the start, in turn; returns the offset after them.
    SInt64 ReadLeadingTags();

    // The movie's user-data text item of the type (index 1, region 0); `found` false when none.
    std::string UserText(OSType type, bool* found = nullptr) const;

    struct MetaItem {
        bool found = false;
        std::string utf8;  // the value, UTF-16 converted
        UInt32 dataType = 0;
        std::string language;
        int count = 0;  // items with the key
    };
    MetaItem Meta(OSType key) const;

  private:
    CountingDataHandler source_;
    CountingDataHandler* previous_ = nullptr;
    ComponentInstance importer_ = nullptr;
    ComponentInstance dataHandler_ = nullptr;
    Movie movie_ = nullptr;
    std::unique_ptr<MovieImportGlobalsRecord> globals_;
};

// Latin-1 text (as UTF-8) in the Orvane Roman bytes the user data holds.
std::string OrvaneRoman(const std::string& utf8);
