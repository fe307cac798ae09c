// The key decoder's throughput against the length of its input: bytes per second stay
// the same from 1 KB to 1 MB (linear time), for typed text in one read and one byte a read,
// for kitty key sequences and for a control sequence that never ends.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/terminal/key_decoder.h"

namespace {

std::string repeat_to(const std::string& unit, size_t n) {
  std::string s;
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

void decode_bytewise(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    spk::KeyDecoder d;
    size_t keys = 0;
    for (char c : input) {
      d.feed(&c, 1);
      while (d.available()) {
        d.next();
        ++keys;
      }
    }
    d.flush();
    benchmark::DoNotOptimize(keys);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

// All of it in one read, as a paste arrives.
void BM_KeyDecoderTypedTextOneRead(benchmark::State& state) {
  std::string input = repeat_to("jn \x1b[Dü\r", static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    spk::KeyDecoder d;
    d.feed(input);
    size_t keys = 0;
    while (d.available()) {
      d.next();
      ++keys;
    }
    benchmark::DoNotOptimize(keys);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_KeyDecoderTypedText(benchmark::State& state) {
  decode_bytewise(state, repeat_to("jn \x1b[Dü\r", static_cast<size_t>(state.range(0))));
}
void BM_KeyDecoderKittyKeys(benchmark::State& state) {
  decode_bytewise(state, repeat_to("\x1b[106;1:1;106u\x1b[106;1:3u", static_cast<size_t>(state.range(0))));
}
void BM_KeyDecoderUnterminatedSequence(benchmark::State& state) {
  decode_bytewise(state, "\x1b[" + std::string(static_cast<size_t>(state.range(0)) - 2, '7'));
}

BENCHMARK(BM_KeyDecoderTypedTextOneRead)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_KeyDecoderTypedText)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_KeyDecoderKittyKeys)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);
BENCHMARK(BM_KeyDecoderUnterminatedSequence)->RangeMultiplier(32)->Range(1 << 10, 1 << 20);

}  // namespace
