/*
 * Picks the widest filter code the processor runs, once, and lets a caller override that choice
 * for the whole process.
 */
#include "dsp/engine.h"

#include <atomic>

namespace dsp {
namespace {

// Never answers kPlain: the scalar loops run as the active path only when forced.
KernelPath Detect() {
    __builtin_cpu_init();
    const bool fma = __builtin_cpu_supports("fma");
    if (fma && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx2"))
        return KernelPath::kAvx512;
    if (fma && __builtin_cpu_supports("avx2")) return KernelPath::kAvx2;
    return KernelPath::kSse2;
}

KernelPath Best() {
    // A function-local static is initialised once even when threads race to the first call.
    static const KernelPath best = Detect();
    return best;
}

// -1 while nothing is forced.
std::atomic<int> forced{-1};

}  // namespace

void Initialize() { (void)Best(); }

// Relies on KernelPath being declared from narrowest to widest.
bool KernelPathSupported(KernelPath path) { return static_cast<int>(path) <= static_cast<int>(Best()); }

KernelPath BestKernelPath() { return Best(); }

KernelPath ActiveKernelPath() {
    // Relaxed order is enough because no other data is published through this value.
    const int f = forced.load(std::memory_order_relaxed);
    return f < 0 ? Best() : static_cast<KernelPath>(f);
}

bool ForceKernelPath(KernelPath path) {
    if (!KernelPathSupported(path)) return false;
    forced.store(static_cast<int>(path), std::memory_order_relaxed);
    return true;
}

}  // namespace dsp
