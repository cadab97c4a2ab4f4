// One password digest as a login makes it: the typed password with the account, nonce and
// install salt appended.
#include <benchmark/benchmark.h>

#include <string>

#include "support/morlin.h"

static void BM_PasswordDigest(benchmark::State& state) {
    const std::string input = "secret-passwordadmin_0000002A_DEADBEEF";
    for (auto _ : state) benchmark::DoNotOptimize(morlin::Digest(input.data(), input.size()));
}
BENCHMARK(BM_PasswordDigest)->Unit(benchmark::kMillisecond);
