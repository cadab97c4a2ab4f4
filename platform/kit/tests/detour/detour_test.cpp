#include "kit/detour.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace kit;

// Test targets keep a few instructions before their return at any optimisation level.
extern "C" __attribute__((noinline)) int DetourTarget(int a, int b) {
    volatile int tens = a * 10;
    return tens + b;
}
using Fn = int (*)(int, int);
void* g_original = nullptr;
int Replacement(int a, int b) { return reinterpret_cast<Fn>(g_original)(a, b) + 1000; }

std::vector<uint8_t> BytesAt(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
}

// Executable page with hand-written code, so that a case shows exactly the instructions it
// is about.
struct CodePage {
    uint8_t* base = nullptr;
    CodePage() {
        base = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        std::memset(base, 0xCC, 4096);
    }
    ~CodePage() { munmap(base, 4096); }
    void* Put(size_t at, std::initializer_list<uint8_t> code) {
        std::copy(code.begin(), code.end(), base + at);
        return base + at;
    }
};

long AttachOne(void** slot, void* replacement) {
    EXPECT_EQ(HookBeginTransaction(), 0);
    EXPECT_EQ(HookUpdateThread(pthread_self()), 0);
    const long rc = HookAttach(slot, replacement);
    const long commit = HookCommit();
    return rc ? rc : commit;
}
long DetachOne(void** slot, void* replacement) {
    EXPECT_EQ(HookBeginTransaction(), 0);
    const long rc = HookDetach(slot, replacement);
    const long commit = HookCommit();
    return rc ? rc : commit;
}

TEST(Detour, AttachRunsReplacementAndSlotRunsOriginalDetachRestoresBytes) {
    Fn volatile fn = &DetourTarget;
    const auto before = BytesAt(reinterpret_cast<void*>(fn), 32);
    g_original = reinterpret_cast<void*>(fn);
    ASSERT_EQ(AttachOne(&g_original, reinterpret_cast<void*>(&Replacement)), 0);
    EXPECT_NE(g_original, reinterpret_cast<void*>(fn));
    EXPECT_EQ(fn(1, 2), 1012);
    EXPECT_EQ(reinterpret_cast<Fn>(g_original)(3, 4), 34);

    ASSERT_EQ(DetachOne(&g_original, reinterpret_cast<void*>(&Replacement)), 0);
    EXPECT_EQ(g_original, reinterpret_cast<void*>(fn));
    EXPECT_EQ(BytesAt(reinterpret_cast<void*>(fn), 32), before);
    EXPECT_EQ(fn(1, 2), 12);
}

int ReturnsSeven(int, int) { return 7; }

// Prologues whose instructions must be re-targeted when they move into the trampoline.
TEST(Detour, RelocatedProloguesKeepTheirMeaning) {
    CodePage page;
    // Data the RIP-relative load reads, and a helper a relative call reaches.
    page.Put(0x800, {0x2A, 0, 0, 0});
    page.Put(0x900, {0xB8, 0x05, 0, 0, 0, 0xC3});  // mov eax,5; ret
    struct Case {
        const char* name;
        size_t at;
        std::vector<uint8_t> code;
        int expected;
    } cases[] = {
        // mov eax,[rip+0x7FA]; ret  -> 42
        {"rip-relative load", 0x000, {0x8B, 0x05, 0xFA, 0x07, 0, 0, 0xC3}, 42},
        // test edi,edi; jz +5; mov eax,1; ret; mov eax,2; ret  -> first argument 0 gives 2
        {"short conditional jump", 0x100, {0x85, 0xFF, 0x74, 0x06, 0xB8, 1, 0, 0, 0, 0xC3, 0xB8, 2, 0, 0, 0, 0xC3}, 2},
        // call helper (rel32); add eax,1; ret  -> 6
        {"relative call", 0x200, {0xE8, 0xFB, 0x06, 0, 0, 0x83, 0xC0, 0x01, 0xC3}, 6},
        // jmp +3 (short); int3 x3; mov eax,9; ret -> 9
        {"short jump first", 0x300, {0xEB, 0x03, 0xCC, 0xCC, 0xCC, 0xB8, 9, 0, 0, 0, 0xC3}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::copy(c.code.begin(), c.code.end(), page.base + c.at);
        void* target = page.base + c.at;
        auto fn = reinterpret_cast<Fn>(target);
        ASSERT_EQ(fn(0, 0), c.expected);
        const auto before = BytesAt(target, 24);
        void* slot = target;
        ASSERT_EQ(AttachOne(&slot, reinterpret_cast<void*>(&ReturnsSeven)), 0);
        // A short jump at the start is followed: the detour sits at its destination.
        EXPECT_EQ(fn(0, 0), 7);
        EXPECT_EQ(reinterpret_cast<Fn>(slot)(0, 0), c.expected);
        ASSERT_EQ(DetachOne(&slot, reinterpret_cast<void*>(&ReturnsSeven)), 0);
        EXPECT_EQ(BytesAt(target, 24), before);
        EXPECT_EQ(fn(0, 0), c.expected);
    }
}

TEST(Detour, FailedAttachLeavesTheWholeTransactionUnapplied) {
    CodePage page;
    void* good = page.Put(0, {0xB8, 0x05, 0, 0, 0, 0xC3});
    void* retOnly = page.Put(0x40, {0xC3});
    const auto goodBefore = BytesAt(good, 8), retBefore = BytesAt(retOnly, 8);
    void* goodSlot = good;
    void* retSlot = retOnly;
    void* nullSlot = nullptr;
    ASSERT_EQ(HookBeginTransaction(), 0);
    EXPECT_EQ(HookAttach(&goodSlot, reinterpret_cast<void*>(&ReturnsSeven)), 0);
    EXPECT_EQ(HookAttach(&retSlot, reinterpret_cast<void*>(&ReturnsSeven)), kErrorInvalidBlock);
    // The first error stays pending and is returned by everything after it.
    EXPECT_EQ(HookAttach(&nullSlot, reinterpret_cast<void*>(&ReturnsSeven)), kErrorInvalidBlock);
    EXPECT_EQ(HookCommit(), kErrorInvalidBlock);
    EXPECT_EQ(goodSlot, good);
    EXPECT_EQ(BytesAt(good, 8), goodBefore);
    EXPECT_EQ(BytesAt(retOnly, 8), retBefore);
    EXPECT_EQ(reinterpret_cast<Fn>(good)(0, 0), 5);
    // Null slots and detaching something that is not a trampoline.
    ASSERT_EQ(HookBeginTransaction(), 0);
    EXPECT_EQ(HookAttach(nullptr, reinterpret_cast<void*>(&ReturnsSeven)), kErrorInvalidHandle);
    EXPECT_EQ(HookDetach(&goodSlot, reinterpret_cast<void*>(&ReturnsSeven)), kErrorInvalidBlock);
    EXPECT_EQ(HookCommit(), kErrorInvalidBlock);
    EXPECT_EQ(BytesAt(good, 8), goodBefore);
}

TEST(Detour, OneTransactionAtATimeOwnedByItsThread) {
    ASSERT_EQ(HookBeginTransaction(), 0);
    long other = -1, otherAttach = -1;
    void* slot = reinterpret_cast<void*>(&DetourTarget);
    std::thread([&] {
        other = HookBeginTransaction();
        otherAttach = HookAttach(&slot, reinterpret_cast<void*>(&Replacement));
    }).join();
    EXPECT_EQ(other, kErrorInvalidOperation);
    EXPECT_EQ(otherAttach, kErrorInvalidOperation);
    EXPECT_EQ(HookBeginTransaction(), kErrorInvalidOperation);
    EXPECT_EQ(HookAbort(), 0);
    EXPECT_EQ(HookCommit(), kErrorInvalidOperation);  // nothing open any more
}

extern "C" __attribute__((noinline)) int CallsGetpid() { return static_cast<int>(getpid()) + 1; }

int (*volatile g_pointer)() = nullptr;
extern "C" __attribute__((noinline, optimize("O2"), no_sanitize("address", "undefined"))) int TailCallsThroughPointer() {
    return g_pointer();
}

TEST(Detour, JumpStubsAreFollowed) {
    // A PLT entry jumps through the module's GOT: resolved to the imported function.
    auto* caller = reinterpret_cast<uint8_t*>(&CallsGetpid);
    void* plt = nullptr;
    for (int i = 0; i < 64 && !plt; ++i)
        if (caller[i] == 0xE8) {
            int32_t d;
            std::memcpy(&d, caller + i + 1, 4);
            plt = caller + i + 5 + d;
        }
    ASSERT_NE(plt, nullptr);
    EXPECT_EQ(SkipJumpStubs(plt), reinterpret_cast<void*>(&getpid));
    // A function that is only a tail call through a pointer variable is itself, not a stub.
    auto* tail = reinterpret_cast<uint8_t*>(&TailCallsThroughPointer);
    if (tail[0] == 0xFF && tail[1] == 0x25) {
        EXPECT_EQ(SkipJumpStubs(tail), tail);
    }

    // An indirect jump through memory that is not a module's data is left alone; a short jump
    // to a near jump lands at the near jump's destination.
    CodePage page;
    void* pointer = reinterpret_cast<void*>(&ReturnsSeven);
    std::memcpy(page.base + 0x80, &pointer, 8);
    void* indirect = page.Put(0, {0xFF, 0x25, 0x7A, 0, 0, 0});
    EXPECT_EQ(SkipJumpStubs(indirect), indirect);
    void* shortJump = page.Put(0x20, {0xEB, 0x0E});
    page.Put(0x30, {0xE9, 0xCB, 0, 0, 0});  // -> 0x100
    EXPECT_EQ(SkipJumpStubs(shortJump), page.base + 0x100);
}

extern "C" __attribute__((noinline)) int SpinTarget(int a, int) {
    volatile int v = a;
    return v + 1;
}
int SpinReplacement(int a, int) { return a + 2; }

TEST(Detour, SuspendedThreadsSeeTheDetourAfterCommit) {
    std::atomic<bool> stop{false};
    std::atomic<int> lastStep{0};
    Fn volatile fn = &SpinTarget;
    std::thread worker([&] {
        while (!stop.load()) lastStep.store(fn(0, 0));
    });
    while (lastStep.load() != 1) std::this_thread::yield();
    void* slot = reinterpret_cast<void*>(&SpinTarget);
    ASSERT_EQ(HookBeginTransaction(), 0);
    ASSERT_EQ(HookUpdateThread(worker.native_handle()), 0);
    ASSERT_EQ(HookAttach(&slot, reinterpret_cast<void*>(&SpinReplacement)), 0);
    ASSERT_EQ(HookCommit(), 0);
    while (lastStep.load() != 2) std::this_thread::yield();
    ASSERT_EQ(HookBeginTransaction(), 0);
    ASSERT_EQ(HookUpdateThread(worker.native_handle()), 0);
    ASSERT_EQ(HookDetach(&slot, reinterpret_cast<void*>(&SpinReplacement)), 0);
    ASSERT_EQ(HookCommit(), 0);
    while (lastStep.load() != 1) std::this_thread::yield();
    stop = true;
    worker.join();
}

}  // namespace
