// Start-up of the signal-processing engine and the choice of its processor-specific code.
#pragma once

namespace dsp {

// The code the filters run: plain scalar loops, or vectors of 2 (SSE2), 4 (AVX2 with fused
// multiply-add) or 8 (AVX-512 F and DQ) doubles. Every path gives bit-identical results; the wider ones
// are only faster.
enum class KernelPath { kPlain, kSse2, kAvx2, kAvx512 };

// Chooses the processor-specific filter code once per process. Optional: the first filtering
// call makes the same choice; calling it early keeps that choice off the first call.
void Initialize();

// True when this processor can run `path`.
bool KernelPathSupported(KernelPath path);
// The widest path this processor runs.
KernelPath BestKernelPath();
// The path filtering calls take now: the best one, unless `ForceKernelPath` chose another.
KernelPath ActiveKernelPath();
// Makes every later filtering call in the process take `path`, so that the paths can be
// compared on one machine; false, and nothing changed, when the processor cannot run it.
bool ForceKernelPath(KernelPath path);

// Forces `path` for its lifetime, then restores the path taken before; `ok()` is false, and
// nothing changed, when the processor cannot run it.
class ScopedKernelPath {
public:
    explicit ScopedKernelPath(KernelPath path) : before_(ActiveKernelPath()), ok_(ForceKernelPath(path)) {}
    ~ScopedKernelPath() { ForceKernelPath(before_); }
    ScopedKernelPath(const ScopedKernelPath&) = delete;
    ScopedKernelPath& operator=(const ScopedKernelPath&) = delete;
    bool ok() const { return ok_; }

private:
    KernelPath before_;
    bool ok_;
};

}  // namespace dsp
