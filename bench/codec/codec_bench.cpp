// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding and decoding of the "paste" method call that every key press sends.
#include <benchmark/benchmark.h>

#include "engine/codec/method_codec.h"

namespace engine {
namespace {

void BM_EncodePasteCall(benchmark::State& state) {
  const Value arguments = Value::map({{"isMac", true}, {"char", "ŋ"}});
  for (auto _ : state) {
    auto bytes = encodeMethodCall("paste", arguments);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_EncodePasteCall);

// As the UI does it: the argument map is built anew for each call.
void BM_BuildAndEncodePasteCall(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = encodeMethodCall("paste", Value::map({{"isMac", true}, {"char", "ŋ"}}));
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_BuildAndEncodePasteCall);

void BM_DecodePasteCall(benchmark::State& state) {
  const auto bytes = encodeMethodCall("paste", Value::map({{"isMac", true}, {"char", "ŋ"}}));
  for (auto _ : state) {
    auto call = decodeMethodCall(bytes);
    benchmark::DoNotOptimize(call);
  }
}
BENCHMARK(BM_DecodePasteCall);

}  // namespace
}  // namespace engine
