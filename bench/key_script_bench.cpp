// How the parse of a key script grows with its length: scripts of 10,000 to
// 1,000,000 keys written as named keys on one line (the case that once took a
// time growing with the square of the length), one named key a line (a keys
// file), plain characters and repeats; and the refusal of a script one key
// over the cap. Each family's times are fitted to a line through the origin
// (the "_BigO" line: the time a key, and "_RMS": how far the times lie from
// that line; a time growing faster than the length shows as a large RMS),
// and "per_key" is each size's time divided by its keys.
//
// Run: build/<dir>/bench/key_script_bench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/key_script.h"

namespace {

using quarnex::platform::parse_key_script;

std::string repeated(std::string_view item, std::int64_t times) {
    std::string text;
    text.reserve(item.size() * static_cast<std::size_t>(times));
    for (std::int64_t i = 0; i < times; ++i) text += item;
    return text;
}

// Parses the script once an iteration and checks that it typed `keys` keys
// (or was refused, when `keys` is 0), so that nothing is left unmeasured.
void parse(benchmark::State& state, const std::string& script, std::int64_t keys) {
    for (auto _ : state) {
        auto result = parse_key_script(script);
        const std::int64_t typed = result ? static_cast<std::int64_t>(result->size()) : 0;
        if (result) benchmark::DoNotOptimize(result->data());
        if (typed != keys || result.ok() != (keys != 0)) {
            state.SkipWithError("the script did not parse to the keys it holds");
            return;
        }
    }
    state.SetComplexityN(state.range(0));
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    state.counters["script_bytes"] = static_cast<double>(script.size());
}

void BM_NamedKeysOnOneLine(benchmark::State& state) {
    parse(state, repeated("{Down}", state.range(0)), state.range(0));
}

void BM_NamedKeysOneALine(benchmark::State& state) {
    parse(state, repeated("{Down}\n", state.range(0)), state.range(0));
}

void BM_Characters(benchmark::State& state) {
    parse(state, repeated("7", state.range(0)), state.range(0));
}

// Repeats of 1,000 keys each: the keys grow, the text stays short.
void BM_Repeats(benchmark::State& state) {
    parse(state, repeated("{Down*1000}", state.range(0) / 1000), state.range(0));
}

// One named key past the cap: counted to the end and refused.
void BM_OneKeyOverTheCap(benchmark::State& state) {
    parse(state, repeated("{Down}", state.range(0) + 1), 0);
}

// 10,000 to 1,000,000 keys, the cap.
void sizes(benchmark::internal::Benchmark* b) {
    for (const std::int64_t keys : {10'000, 30'000, 100'000, 300'000, 1'000'000}) b->Arg(keys);
    b->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_NamedKeysOnOneLine)->Apply(sizes);
BENCHMARK(BM_NamedKeysOneALine)->Apply(sizes);
BENCHMARK(BM_Characters)->Apply(sizes);
BENCHMARK(BM_Repeats)->Apply(sizes);
BENCHMARK(BM_OneKeyOverTheCap)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
