// The round trip both movie exporters' settings benches time: the settings of `from` as a
// dictionary written as XML, then read back and applied to `to`, per iteration; the counters are
// the mean write and read-and-apply times and the XML's length.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/support/bench_support.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/property_list.h"
#include "host/interfaces/movieexport_glue.h"

inline void TimeSettingsDictionaryXML(benchmark::State& state, ComponentInstance from, ComponentInstance to) {
    double writeSeconds = 0, readSeconds = 0;
    size_t bytes = 0;
    int n = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        BKMutableDictionaryRef d = nullptr;
        MovieExportGetSettingsAsDictionary(from, &d);
        BKDataRef xml = nullptr;
        BKPropertyListCreateXMLData(d, &xml);
        writeSeconds += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        BKTypeRef list = nullptr;
        BKPropertyListCreateFromXMLData(BKDataGetBytePtr(xml), static_cast<size_t>(BKDataGetLength(xml)), &list);
        MovieExportSetSettingsFromDictionary(to, static_cast<BKDictionaryRef>(list));
        readSeconds += SecondsSince(start);
        bytes = static_cast<size_t>(BKDataGetLength(xml));
        BKRelease(list);
        BKRelease(xml);
        BKRelease(d);
        ++n;
    }
    state.counters["write_us"] = n ? writeSeconds / n * 1e6 : 0;
    state.counters["read_apply_us"] = n ? readSeconds / n * 1e6 : 0;
    state.counters["xml_bytes"] = static_cast<double>(bytes);
}
