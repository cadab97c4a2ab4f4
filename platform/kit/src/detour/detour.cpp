// x86-64 detour engine. Trampolines live in 64 KB regions placed within rel32 reach of their
// targets; each slot keeps the relocated copy of the overwritten instructions, the original
// bytes (restored verbatim on detach) and a relay jump to the replacement, so that the patch
// written into the target is always a 5-byte near jump whatever the replacement's distance.
#include "kit/detour.h"

#include <Zydis/Zydis.h>
#include <link.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kit {
namespace {

// Patches functions in the running process so that calls reach a replacement, while the slot the
// caller passes ends up pointing at a trampoline that still runs the old code. Work is done in
// transactions owned by one thread: begin, suspend other threads, queue attaches and detaches,
// then commit or abort. Queuing builds trampolines and opens page protections, but target code and
// caller slots change only in the commit. The commit also moves suspended threads whose
// instruction pointer lies in code being replaced. The region list, the operation list and the
// pending error are plain globals, guarded by that ownership.
constexpr size_t kPage = 4096;

// `a` must be a power of two, since the mask clears the low bits: 0x401234 with 4096 gives
// 0x401000.
uint8_t* AlignDown(uintptr_t v, size_t a) { return reinterpret_cast<uint8_t*>(v & ~(uintptr_t(a) - 1)); }

// --- address space ---------------------------------------------------------------------------

struct Mapping {
    // Half-open: `end` is the first address past the mapping.
    uintptr_t start = 0, end = 0;
    int prot = 0;
};

// A snapshot that other threads can outdate at once, so users of it must cope with a range that
// has been taken since. It is empty when the maps file cannot be opened.
std::vector<Mapping> ReadMappings() {
    std::vector<Mapping> out;
    FILE* f = std::fopen("/proc/self/maps", "re");
    if (!f) return out;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long s = 0, e = 0;
        char perms[5] = {};
        // A line longer than the buffer arrives in pieces; a piece that does not begin with an
        // address range and permissions is skipped here.
        if (std::sscanf(line, "%lx-%lx %4s", &s, &e, perms) != 3) continue;
        Mapping m{s, e, 0};
        if (perms[0] == 'r') m.prot |= PROT_READ;
        if (perms[1] == 'w') m.prot |= PROT_WRITE;
        if (perms[2] == 'x') m.prot |= PROT_EXEC;
        out.push_back(m);
    }
    std::fclose(f);
    return out;
}

// An address found in no mapping is reported as read and execute, the usual protection of code,
// because the result is what the page is set back to after patching.
int ProtectionOf(const void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    for (const Mapping& m : ReadMappings())
        if (a >= m.start && a < m.end) return m.prot;
    return PROT_READ | PROT_EXEC;
}

// The range starts at the page that holds `p` and the kernel rounds its end up, so a patch across
// a page boundary opens both pages: p = 0x401FFE with n = 6 gives lo = 0x401000 and a length of
// 0x1004, which covers two pages.
bool Protect(void* p, size_t n, int prot) {
    uint8_t* lo = AlignDown(reinterpret_cast<uintptr_t>(p), kPage);
    uint8_t* hi = static_cast<uint8_t*>(p) + n;
    return mprotect(lo, size_t(hi - lo), prot) == 0;
}

// --- regions ---------------------------------------------------------------------------------

struct RegionHeader {
    // The header occupies the first trampoline-sized slot of its region, which is why that slot is
    // never handed out. `next` links the regions and `freeHead` starts the list of free slots,
    // null when the region is full.
    uint32_t signature;
    uint32_t pad;
    uint8_t* next;
    uint8_t* freeHead;
};

// Regions are only added to this list and stay mapped for later hooks.
uint8_t* g_regions = nullptr;     // list head
// The region that served the last allocation, tried first because hooks set together often lie
// close to each other.
uint8_t* g_lastRegion = nullptr;

RegionHeader* Header(uint8_t* region) { return reinterpret_cast<RegionHeader*>(region); }

// The field has two uses: in a free slot it links to the next free one, in a used slot it holds
// the address in the target where the copied code resumes. Code that takes a slot must therefore
// read the link before it writes the slot.
uint8_t*& FreeLink(uint8_t* slot) { return *reinterpret_cast<uint8_t**>(slot + kTrampolineResumeAt); }

void SetAllRegions(int prot) {
    for (uint8_t* r = g_regions; r; r = Header(r)->next) mprotect(r, kRegionSize, prot);
}

// Accepts only the exact start of a slot: the header and addresses in the middle of a slot give
// null. HookDetach relies on this before it reads anything through a caller's pointer.
uint8_t* RegionOf(const uint8_t* slot) {
    for (uint8_t* r = g_regions; r; r = Header(r)->next)
        if (slot >= r + kTrampolineSize && slot < r + kRegionSize &&
            (size_t(slot - r) % kTrampolineSize) == 0)
            return r;
    return nullptr;
}

uint8_t* InitRegion(uint8_t* r) {
    std::memset(r, 0, kRegionSize);
    Header(r)->signature = kRegionSignature;
    uint8_t* free = nullptr;
    // Runs from the last slot down to slot 1, pushing each at the front, so that allocation later
    // hands slots out from the lowest address up.
    for (size_t off = kRegionSize - kTrampolineSize; off >= kTrampolineSize; off -= kTrampolineSize) {
        FreeLink(r + off) = free;
        free = r + off;
    }
    Header(r)->freeHead = free;
    Header(r)->next = g_regions;
    g_regions = r;
    return r;
}

uint8_t* TryMapAt(uintptr_t a) {
    // MAP_FIXED_NOREPLACE makes the call fail rather than replace a mapping that appeared after
    // the maps were read; a plain MAP_FIXED would destroy it.
    void* p = mmap(reinterpret_cast<void*>(a), kRegionSize, PROT_READ | PROT_WRITE | PROT_EXEC,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<uintptr_t>(p) != a) {  // kernels that ignore the flag treat it as a hint
        munmap(p, kRegionSize);
        return nullptr;
    }
    return static_cast<uint8_t*>(p);
}

// A new region in the largest free gap nearest to p, first below it, then above it.
uint8_t* NewRegionNear(uintptr_t p, uintptr_t lo, uintptr_t hi) {
    const std::vector<Mapping> maps = ReadMappings();
    std::vector<std::pair<uintptr_t, uintptr_t>> gaps;
    // The search starts at 64 KB, which leaves the lowest addresses alone, where the kernel
    // commonly refuses mappings.
    uintptr_t prev = 0x10000;
    for (const Mapping& m : maps) {
        if (m.start > prev) gaps.emplace_back(prev, m.start);
        prev = std::max(prev, m.end);
    }
    // If a mapping lies above this limit, the pair is inverted (start beyond end), and the range
    // checks in both loops below reject it.
    gaps.emplace_back(prev, uintptr_t(0x00007FFFFFFF0000ull));
    // Downwards.
    for (auto it = gaps.rbegin(); it != gaps.rend(); ++it) {
        uintptr_t top = std::min({it->second, p, hi});
        if (top < kRegionSize) continue;
        // Rounding down after subtracting the size keeps the region below `top`: with 64 KB
        // regions and top = 0x7f0000123000, a is 0x7f0000110000 and the region ends at
        // 0x7f0000120000.
        uintptr_t a = (top - kRegionSize) & ~(uintptr_t(kRegionSize) - 1);
        if (a < it->first || a < lo) continue;
        if (uint8_t* r = TryMapAt(a)) return InitRegion(r);
    }
    // Upwards.
    for (const auto& g : gaps) {
        // The mirror case rounds up, so that the region starts at or after the target:
        // 0x7f0000123000 becomes 0x7f0000130000. Each gap gets one attempt, and a failed mapping
        // moves on to the next gap.
        uintptr_t a = (std::max({g.first, p, lo}) + kRegionSize - 1) & ~(uintptr_t(kRegionSize) - 1);
        if (a + kRegionSize > g.second || a + kRegionSize > hi) continue;
        if (uint8_t* r = TryMapAt(a)) return InitRegion(r);
    }
    return nullptr;
}

uint8_t* AllocTrampoline(const uint8_t* target) {
    const auto p = reinterpret_cast<uintptr_t>(target);
    // The test keeps the subtraction from wrapping around for a target at a low address.
    const uintptr_t lo = p > kTrampolineReach + 0x10000 ? p - kTrampolineReach : 0x10000;
    const uintptr_t hi = p + kTrampolineReach;
    auto inWindow = [&](uint8_t* r) {
        auto a = reinterpret_cast<uintptr_t>(r);
        // The whole region must lie in the window, not just its start, so that every slot in it
        // can be reached from the target and can reach back.
        return Header(r)->freeHead && a >= lo && a + kRegionSize <= hi;
    };
    uint8_t* region = nullptr;
    if (g_lastRegion && inWindow(g_lastRegion)) region = g_lastRegion;
    for (uint8_t* r = g_regions; !region && r; r = Header(r)->next)
        if (inWindow(r)) region = r;
    if (!region) region = NewRegionNear(p, lo, hi);
    if (!region) return nullptr;
    g_lastRegion = region;
    uint8_t* slot = Header(region)->freeHead;
    Header(region)->freeHead = FreeLink(slot);
    // Only after the free link has been read, since this overwrites it. 0xCC is int3, so a stray
    // jump into unused bytes of the slot traps instead of running leftovers.
    std::memset(slot, 0xCC, kTrampolineSize);
    return slot;
}

// Zeroing the slot also clears its count of copied bytes, so HookDetach refuses a stale pointer to
// it. The regions must be writable, which holds only inside a transaction.
void FreeTrampoline(uint8_t* slot) {
    uint8_t* r = RegionOf(slot);
    if (!r) return;
    std::memset(slot, 0, kTrampolineSize);
    FreeLink(slot) = Header(r)->freeHead;
    Header(r)->freeHead = slot;
}

// --- instruction copying ---------------------------------------------------------------------

struct OffsetPair {
    // Offsets of the same instruction from the start of the target and from the start of the
    // trampoline code. They drift apart once a short branch has grown.
    uint8_t src, dst;
};

bool FitsRel32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

void PutI32(uint8_t* p, int64_t v) {
    const auto u = static_cast<uint32_t>(static_cast<int32_t>(v));
    std::memcpy(p, &u, 4);
}

// AfterThis means the instruction was copied but control does not run on past it, so the bytes
// behind it may not belong to the function. Before means it was not copied.
enum class CopyStop { Continue, AfterThis, Before };

// Copies one instruction from `src` (running at srcAddr) to `dst` (running at dstAddr),
// re-targeting relative branches and RIP-relative operands. Returns the bytes written and
// sets `srcLen`; 0 with stop == Before when it cannot be moved.
size_t CopyInstruction(uint8_t* dst, uintptr_t dstAddr, const uint8_t* src, uintptr_t srcAddr, size_t avail,
                       size_t& srcLen, CopyStop& stop) {
    static ZydisDecoder decoder = [] {
        ZydisDecoder d;
        ZydisDecoderInit(&d, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
        return d;
    }();
    ZydisDecodedInstruction ins;
    stop = CopyStop::Before;
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, src, avail, &ins))) return 0;
    srcLen = ins.length;
    const uintptr_t srcNext = srcAddr + ins.length;
    stop = CopyStop::Continue;
    if (ins.mnemonic == ZYDIS_MNEMONIC_RET || ins.mnemonic == ZYDIS_MNEMONIC_JMP ||
        ins.mnemonic == ZYDIS_MNEMONIC_INT3 || ins.mnemonic == ZYDIS_MNEMONIC_UD2)
        stop = CopyStop::AfterThis;

    int relImm = -1;
    for (int i = 0; i < 2; ++i)
        if (ins.raw.imm[i].is_relative) relImm = i;
    if (relImm >= 0) {
        // The branch destination is an absolute address taken from where the instruction
        // originally ran; each case below encodes it again relative to the copy.
        const auto& imm = ins.raw.imm[relImm];
        const uintptr_t dest = srcNext + static_cast<int64_t>(imm.value.s);
        if (imm.size == 32) {
            std::memcpy(dst, src, ins.length);
            const int64_t disp = int64_t(dest) - int64_t(dstAddr + ins.length);
            if (!FitsRel32(disp)) return stop = CopyStop::Before, 0;
            PutI32(dst + imm.offset, disp);
            return ins.length;
        }
        // Short forms grow to their near forms; loops and jrcxz have none.
        if (src[0] == 0xEB) {
            // For example EB 10 at 0x1000 goes to 0x1012; copied to 0x5000 it becomes a 5-byte E9
            // with displacement 0x1012 - 0x5005 = -0x3FF3.
            const int64_t disp = int64_t(dest) - int64_t(dstAddr + 5);
            if (!FitsRel32(disp)) return stop = CopyStop::Before, 0;
            dst[0] = 0xE9;
            PutI32(dst + 1, disp);
            return 5;
        }
        if (src[0] >= 0x70 && src[0] <= 0x7F && ins.length == 2) {
            const int64_t disp = int64_t(dest) - int64_t(dstAddr + 6);
            if (!FitsRel32(disp)) return stop = CopyStop::Before, 0;
            dst[0] = 0x0F;
            // The low four bits hold the condition in both forms: 0x74 (je) becomes 0F 84.
            dst[1] = uint8_t(0x80 + (src[0] - 0x70));
            PutI32(dst + 2, disp);
            return 6;
        }
        stop = CopyStop::Before;
        return 0;
    }
    std::memcpy(dst, src, ins.length);
    // In 64-bit mode, mod 0 with rm 5 means an address relative to the next instruction. The copy
    // keeps its length, so only the displacement changes, and any immediate behind it is already
    // counted in the length.
    const bool ripRelative = (ins.attributes & ZYDIS_ATTRIB_HAS_MODRM) && ins.raw.modrm.mod == 0 &&
                             ins.raw.modrm.rm == 5 && !(ins.attributes & ZYDIS_ATTRIB_HAS_SIB);
    if (ripRelative && ins.raw.disp.size == 32) {
        const uintptr_t dest = srcNext + ins.raw.disp.value;
        const int64_t disp = int64_t(dest) - int64_t(dstAddr + ins.length);
        if (!FitsRel32(disp)) return stop = CopyStop::Before, 0;
        PutI32(dst + ins.raw.disp.offset, disp);
    }
    return ins.length;
}

// Relocates whole instructions from the start of `target` into the trampoline code until at
// least 5 bytes are covered. Returns the target bytes copied (0 on an undecodable start).
size_t RelocatePrologue(const uint8_t* original, uintptr_t targetAddr, uint8_t* code, uintptr_t codeAddr,
                        size_t& codeLen, std::vector<OffsetPair>* map) {
    size_t copied = 0;
    codeLen = 0;
    // With instructions of 1, 3 and 4 bytes, `copied` goes 1, 4, 8 and the loop ends at 8: whole
    // instructions are taken even though the patch needs only 5 bytes.
    while (copied < 5) {
        size_t srcLen = 0;
        CopyStop stop;
        uint8_t buf[16];
        const size_t n = CopyInstruction(buf, codeAddr + codeLen, original + copied, targetAddr + copied,
                                         kMaxCopiedBytes + 15 - copied, srcLen, stop);
        if (stop == CopyStop::Before || n == 0) break;
        // Keeps 5 bytes free behind the copy for the jump back that HookAttach appends.
        if (codeLen + n + 5 > kTrampolineCodeSize) break;
        if (map) map->push_back({uint8_t(copied), uint8_t(codeLen)});
        std::memcpy(code + codeLen, buf, n);
        codeLen += n;
        copied += srcLen;
        // When this leaves fewer than 5 bytes, as with a function that is a lone ret, HookAttach
        // refuses the target.
        if (stop == CopyStop::AfterThis) break;
    }
    return copied;
}

// --- thread suspension -----------------------------------------------------------------------

struct Suspension {
    // The handshake with one stopped thread: the handler sets `parked`, Resume sets `resume`, and
    // the handler answers with `left`. Resume waits for that answer because EndTransaction
    // destroys the object next.
    pthread_t thread{};
    std::atomic<int> parked{0};  // 1 while the thread waits in the handler
    std::atomic<int> resume{0};
    std::atomic<int> left{0};
    // Points into the stopped thread's signal frame, so it is valid only while the thread is
    // parked. Changing the instruction pointer there changes where the thread continues.
    ucontext_t* context = nullptr;
};

// A wait returns at once if the value is no longer `val`, so a wake between the caller's test and
// its wait is not lost. Waits can also end early, hence the callers' loops.
long Futex(std::atomic<int>* a, int op, int val) {
    return syscall(SYS_futex, reinterpret_cast<int*>(a), op, val, nullptr, nullptr, 0);
}

// A function because SIGRTMIN is a run-time value in glibc. Changing the number requires that
// nothing else in the process uses the new one.
int SuspendSignal() { return SIGRTMIN + 5; }

void SuspendHandler(int, siginfo_t* info, void* uc) {
    const int savedErrno = errno;
    auto* s = static_cast<Suspension*>(info->si_value.sival_ptr);
    s->context = static_cast<ucontext_t*>(uc);
    // The release store publishes `context`, written just before; HookUpdateThread reads `parked`
    // with acquire.
    s->parked.store(1, std::memory_order_release);
    Futex(&s->parked, FUTEX_WAKE_PRIVATE, 1);
    while (s->resume.load(std::memory_order_acquire) == 0) Futex(&s->resume, FUTEX_WAIT_PRIVATE, 0);
    s->left.store(1, std::memory_order_release);
    Futex(&s->left, FUTEX_WAKE_PRIVATE, 1);
    errno = savedErrno;
}

bool InstallSuspendHandler() {
    static const bool ok = [] {
        struct sigaction sa {};
        sa.sa_sigaction = SuspendHandler;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        // Blocks other signals while the thread is parked, so that no other handler runs on it in
        // the middle of a patch.
        sigfillset(&sa.sa_mask);
        return sigaction(SuspendSignal(), &sa, nullptr) == 0;
    }();
    return ok;
}

void Resume(Suspension& s) {
    s.resume.store(1, std::memory_order_release);
    Futex(&s.resume, FUTEX_WAKE_PRIVATE, 1);
    while (s.left.load(std::memory_order_acquire) == 0) Futex(&s.left, FUTEX_WAIT_PRIVATE, 0);
}

// --- transaction -----------------------------------------------------------------------------

enum class OpKind { Attach, Detach };

// One queued change. `oldProtection` is what the target's pages had before queuing opened them,
// and `map` lets the commit translate instruction pointers between target and trampoline.
struct Operation {
    OpKind kind;
    void** slot;
    uint8_t* target;
    uint8_t* trampoline;
    size_t copied;
    int oldProtection;
    std::vector<OffsetPair> map;
};

std::atomic<pid_t> g_owner{0};
long g_pendingError = 0;
void** g_pendingSlot = nullptr;
std::vector<std::unique_ptr<Suspension>> g_suspended;
std::vector<Operation> g_ops;  // newest last

pid_t Tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }
bool Owns() { return g_owner.load() == Tid(); }

// Keeps the first error only. Later calls in the transaction return it without doing anything, and
// HookCommit turns into an abort that reports it.
long Fail(long error, void** slot) {
    if (!g_pendingError) {
        g_pendingError = error;
        g_pendingSlot = slot;
    }
    return error;
}

// The order matters: regions lose write access before the threads run again, and ownership goes
// last, so no other thread can begin while the lists are still in use.
void EndTransaction() {
    SetAllRegions(PROT_READ | PROT_EXEC);
    for (auto& s : g_suspended) Resume(*s);
    g_suspended.clear();
    g_ops.clear();
    g_owner.store(0);
}

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Whether `slot` is an import slot of the module whose code holds `code`: a GOT entry that
// the loader fills with a symbol's address (a JUMP_SLOT or GLOB_DAT relocation). Only those
// are followed: any other indirect jump, such as a tail call through a pointer variable, is
// the function itself.
bool IsImportSlot(const void* code, const void* slot) {
    struct Query {
        uintptr_t code, slot;
        bool result = false;
    } q{Addr(code), Addr(slot)};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto& q = *static_cast<Query*>(data);
            const ElfW(Dyn)* dyn = nullptr;
            bool hasCode = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                const uintptr_t s = info->dlpi_addr + ph.p_vaddr, e = s + ph.p_memsz;
                if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) && q.code >= s && q.code < e) hasCode = true;
                if (ph.p_type == PT_DYNAMIC) dyn = reinterpret_cast<const ElfW(Dyn)*>(s);
            }
            // Returning 0 moves on to the next module; the 1 below ends the walk, as only the
            // module holding the code is searched.
            if (!hasCode) return 0;
            uintptr_t tables[2] = {}, sizes[2] = {};
            for (; dyn && dyn->d_tag != DT_NULL; ++dyn) {
                if (dyn->d_tag == DT_JMPREL) tables[0] = dyn->d_un.d_ptr;
                if (dyn->d_tag == DT_PLTRELSZ) sizes[0] = dyn->d_un.d_val;
                if (dyn->d_tag == DT_RELA) tables[1] = dyn->d_un.d_ptr;
                if (dyn->d_tag == DT_RELASZ) sizes[1] = dyn->d_un.d_val;
            }
            for (int t = 0; t < 2 && !q.result; ++t) {
                if (!tables[t]) continue;
                // The loader may or may not have relocated the entry in place.
                if (tables[t] < info->dlpi_addr) tables[t] += info->dlpi_addr;
                const auto* rela = reinterpret_cast<const ElfW(Rela)*>(tables[t]);
                for (size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
                    const auto type = ELF64_R_TYPE(rela[i].r_info);
                    if ((type == R_X86_64_JUMP_SLOT || type == R_X86_64_GLOB_DAT) &&
                        info->dlpi_addr + rela[i].r_offset == q.slot) {
                        q.result = true;
                        break;
                    }
                }
            }
            return 1;
        },
        &q);
    return q.result;
}

}  // namespace

// Finds the function behind a stub, so that the patch lands in the body rather than in one
// module's import stub. Other code comes back unchanged, as does an indirect jump through anything
// but an import slot.
void* SkipJumpStubs(void* code) {
    if (!code) return code;
    auto* p = static_cast<uint8_t*>(code);
    const uint8_t* q = p;
    if (q[0] == 0xF3 && q[1] == 0x0F && q[2] == 0x1E && q[3] == 0xFA) q += 4;  // endbr64
    if (q[0] == 0xF2) ++q;                                                      // bnd prefix
    if (q[0] == 0xFF && q[1] == 0x25) {
        int32_t disp;
        std::memcpy(&disp, q + 2, 4);
        // The operand is relative to the end of the 6-byte jump, counted from `q`, past any
        // endbr64 or bnd prefix.
        void* const* slot = reinterpret_cast<void* const*>(q + 6 + disp);
        if (IsImportSlot(p, slot)) return *slot;
        return code;
    }
    if (p[0] == 0xEB) {
        // For example EB 05 at 0x1000 leads to 0x1007; if an E9 with displacement 0x100 stands
        // there, the result is 0x1007 + 5 + 0x100 = 0x110C.
        uint8_t* dest = p + 2 + static_cast<int8_t>(p[1]);
        if (dest[0] == 0xE9) {
            int32_t disp;
            std::memcpy(&disp, dest + 1, 4);
            dest = dest + 5 + disp;
        }
        return dest;
    }
    return code;
}

long HookBeginTransaction() {
    pid_t expected = 0;
    // Fails while any transaction is open, including one of the calling thread, so transactions do
    // not nest.
    if (!g_owner.compare_exchange_strong(expected, Tid())) return kErrorInvalidOperation;
    g_pendingError = 0;
    g_pendingSlot = nullptr;
    g_suspended.clear();
    g_ops.clear();
    // Execute permission stays on, because threads that are not suspended may be running in
    // trampolines of earlier hooks.
    SetAllRegions(PROT_READ | PROT_WRITE | PROT_EXEC);
    return kErrorSuccess;
}

long HookUpdateThread(pthread_t thread) {
    if (!Owns()) return kErrorInvalidOperation;
    if (g_pendingError) return g_pendingError;
    // The calling thread needs no stop: it is executing here, not in the code to be patched.
    if (pthread_equal(thread, pthread_self())) return kErrorSuccess;
    if (!InstallSuspendHandler()) return Fail(kErrorNotEnoughMemory, nullptr);
    auto s = std::make_unique<Suspension>();
    s->thread = thread;
    sigval v;
    v.sival_ptr = s.get();
    if (const int rc = pthread_sigqueue(thread, SuspendSignal(), v); rc != 0) return Fail(rc, nullptr);
    while (s->parked.load(std::memory_order_acquire) == 0) Futex(&s->parked, FUTEX_WAIT_PRIVATE, 0);
    g_suspended.push_back(std::move(s));
    return kErrorSuccess;
}

// Prepares everything except the patch itself. On success `*slot` still holds the old address; it
// becomes the trampoline, through which the original is called, at commit. A null `slot` is
// refused without marking the transaction as failed, while a null `*slot` makes it fail.
long HookAttach(void** slot, void* replacement) {
    if (!Owns()) return kErrorInvalidOperation;
    if (g_pendingError) return g_pendingError;
    if (!slot) return kErrorInvalidHandle;
    if (!*slot) return Fail(kErrorInvalidHandle, slot);
    auto* target = static_cast<uint8_t*>(SkipJumpStubs(*slot));
    replacement = SkipJumpStubs(replacement);
    if (target == replacement) return kErrorSuccess;

    uint8_t* tramp = AllocTrampoline(target);
    if (!tramp) return Fail(kErrorNotEnoughMemory, slot);
    // The extra 15 bytes, the longest x86 instruction, let one that starts near the limit be
    // decoded whole.
    uint8_t original[kMaxCopiedBytes + 15];
    std::memcpy(original, target, sizeof original);
    std::vector<OffsetPair> map;
    size_t codeLen = 0;
    const size_t copied = RelocatePrologue(original, Addr(target), tramp, Addr(tramp), codeLen, &map);
    if (copied < 5 || copied > kMaxCopiedBytes) {
        FreeTrampoline(tramp);
        return Fail(copied < 5 ? kErrorInvalidBlock : kErrorInvalidHandle, slot);
    }
    // Jump back to the first byte not copied.
    tramp[codeLen] = 0xE9;
    // With target 0x1000, trampoline 0x5000 and 8 bytes both copied and written, this is 0x1008 -
    // 0x500D = -0x4005.
    PutI32(tramp + codeLen + 1, int64_t(Addr(target) + copied) - int64_t(Addr(tramp) + codeLen + 5));
    std::memcpy(tramp + kTrampolineOriginalAt, target, copied);
    tramp[kTrampolineCopiedAt] = uint8_t(copied);
    tramp[kTrampolineCodeLenAt] = uint8_t(codeLen);
    *reinterpret_cast<uint8_t**>(tramp + kTrampolineResumeAt) = target + copied;
    *reinterpret_cast<void**>(tramp + kTrampolineReplacementAt) = replacement;
    // An indirect jump through the 8 bytes right behind it (displacement 0), which reaches a
    // replacement anywhere in the address space.
    uint8_t* relay = tramp + kTrampolineRelayAt;
    relay[0] = 0xFF;
    relay[1] = 0x25;
    PutI32(relay + 2, 0);
    std::memcpy(relay + 6, &replacement, 8);

    const int oldProt = ProtectionOf(target);
    if (!Protect(target, copied, PROT_READ | PROT_WRITE | PROT_EXEC)) {
        const long err = errno;
        FreeTrampoline(tramp);
        return Fail(err ? err : kErrorInvalidHandle, slot);
    }
    g_ops.push_back({OpKind::Attach, slot, target, tramp, copied, oldProt, std::move(map)});
    return kErrorSuccess;
}

// Expects in `*slot` the trampoline that a committed attach left there, and the same replacement
// as was attached; a mismatch fails the transaction.
long HookDetach(void** slot, void* replacement) {
    if (!Owns()) return kErrorInvalidOperation;
    if (g_pendingError) return g_pendingError;
    if (!slot) return kErrorInvalidHandle;
    if (!*slot) return Fail(kErrorInvalidHandle, slot);
    auto* tramp = static_cast<uint8_t*>(*slot);
    replacement = SkipJumpStubs(replacement);
    // Only a slot of our own regions is read: anything else is not a trampoline.
    if (!RegionOf(tramp)) return Fail(kErrorInvalidBlock, slot);
    const size_t copied = tramp[kTrampolineCopiedAt];
    void* stored;
    std::memcpy(&stored, tramp + kTrampolineReplacementAt, 8);
    if (copied < 1 || copied > kMaxCopiedBytes || stored != replacement) return Fail(kErrorInvalidBlock, slot);
    // The trampoline stores the resume address, so the start of the function is that many copied
    // bytes before it.
    uint8_t* target = *reinterpret_cast<uint8_t**>(tramp + kTrampolineResumeAt) - copied;
    // Where each instruction of the copy came from, for threads stopped inside it.
    std::vector<OffsetPair> map;
    uint8_t scratch[kTrampolineCodeSize];
    size_t codeLen = 0;
    uint8_t original[kMaxCopiedBytes + 15] = {};
    std::memcpy(original, tramp + kTrampolineOriginalAt, copied);
    // Run only for its map; the code goes to a scratch buffer. Passing the trampoline's real
    // address makes the same encoding choices as the attach did, so the offsets match the live
    // copy.
    RelocatePrologue(original, Addr(target), scratch, Addr(tramp), codeLen, &map);
    const int oldProt = ProtectionOf(target);
    if (!Protect(target, copied, PROT_READ | PROT_WRITE | PROT_EXEC)) return Fail(errno, slot);
    g_ops.push_back({OpKind::Detach, slot, target, tramp, copied, oldProt, std::move(map)});
    return kErrorSuccess;
}

long HookAbort() {
    if (!Owns()) return kErrorInvalidOperation;
    for (Operation& op : g_ops) {
        Protect(op.target, op.copied, op.oldProtection);
        // A trampoline queued for detach is kept, because its target is still patched and jumps
        // through it.
        if (op.kind == OpKind::Attach) FreeTrampoline(op.trampoline);
    }
    EndTransaction();
    return kErrorSuccess;
}

long HookCommit() {
    if (!Owns()) return kErrorInvalidOperation;
    if (g_pendingError) {
        const long err = g_pendingError;
        HookAbort();
        return err;
    }
    for (auto it = g_ops.rbegin(); it != g_ops.rend(); ++it) {
        Operation& op = *it;
        if (op.kind == OpKind::Attach) {
            op.target[0] = 0xE9;
            // The near jump goes to the relay in the trampoline, not to the replacement, which may
            // be out of rel32 range.
            PutI32(op.target + 1, int64_t(Addr(op.trampoline + kTrampolineRelayAt)) - int64_t(Addr(op.target) + 5));
            // Fills the rest of the last overwritten instruction with int3: with 8 bytes copied, 3
            // are filled.
            std::memset(op.target + 5, 0xCC, op.copied - 5);
            *op.slot = op.trampoline;
        } else {
            std::memcpy(op.target, op.trampoline + kTrampolineOriginalAt, op.copied);
            *op.slot = op.target;
        }
    }
    for (auto& s : g_suspended) {
        if (!s->context) continue;
        greg_t& rip = s->context->uc_mcontext.gregs[REG_RIP];
        // A stopped thread sits on an instruction boundary, so exact matches suffice. If
        // instructions of 2, 2 and 5 bytes were copied and the second, a short je, grew to 6, the
        // map is 0-0, 2-2, 4-8: on attach a thread at target + 4 continues at trampoline + 8, and
        // on detach the reverse.
        for (const Operation& op : g_ops) {
            for (const OffsetPair& m : op.map) {
                if (op.kind == OpKind::Attach && uintptr_t(rip) == Addr(op.target) + m.src)
                    rip = greg_t(Addr(op.trampoline) + m.dst);
                else if (op.kind == OpKind::Detach && uintptr_t(rip) == Addr(op.trampoline) + m.dst)
                    rip = greg_t(Addr(op.target) + m.src);
            }
        }
    }
    for (Operation& op : g_ops) {
        Protect(op.target, op.copied, op.oldProtection);
        __builtin___clear_cache(reinterpret_cast<char*>(op.target), reinterpret_cast<char*>(op.target + op.copied));
        // Only now, after the original bytes have been written back from the slot and the
        // suspended threads have been moved out of it, since freeing wipes it.
        if (op.kind == OpKind::Detach) FreeTrampoline(op.trampoline);
    }
    EndTransaction();
    return kErrorSuccess;
}

}  // namespace kit
