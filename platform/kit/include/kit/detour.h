// In-process function detours for x86-64. A detour rewrites the first bytes of a target
// function into a jump to a replacement, and builds a trampoline that runs the overwritten
// instructions and jumps back, so the original stays callable through the caller's pointer
// slot. Changes are collected in a transaction owned by one thread and written together at
// commit: either every prepared change is applied, or none.
//
// Results are Windows error codes (0 = success), the codes the callers of this engine test.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace kit {

inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorInvalidHandle = 6;
inline constexpr long kErrorNotEnoughMemory = 8;
inline constexpr long kErrorInvalidBlock = 9;
inline constexpr long kErrorInvalidData = 13;
inline constexpr long kErrorInvalidOperation = 4317;

// Opens a transaction owned by the calling thread; 4317 when one is open.
long HookBeginTransaction();
// Suspends `thread` until the transaction ends, so it cannot run half-written code; an
// instruction pointer inside rewritten bytes is moved to the same instruction in the copy.
// The calling thread itself is accepted and ignored.
long HookUpdateThread(pthread_t thread);
// Prepares the detour of the function `*slot` points to. After the commit `*slot` points to
// the trampoline (calling through it runs the original function).
long HookAttach(void** slot, void* replacement);
// Prepares the removal of the detour whose trampoline `*slot` points to.
long HookDetach(void** slot, void* replacement);
// Writes every prepared change, or, after an error in the transaction, abandons them all and
// returns that error.
long HookCommit();
long HookAbort();

// Where execution of a code address really starts: an indirect jump through one of the
// module's import slots (a PLT entry through its GOT) continues at the slot's pointer;
// a short jump (and a near jump found at its destination) continues at the destination.
void* SkipJumpStubs(void* code);

// The layout of a trampoline slot, fixed so that a detach can check what it is handed.
inline constexpr size_t kTrampolineSize = 128;
inline constexpr size_t kTrampolineCodeSize = 64;      // copied instructions + jump back
inline constexpr size_t kTrampolineOriginalAt = 64;    // the target's original bytes
inline constexpr size_t kMaxCopiedBytes = 18;
inline constexpr size_t kTrampolineCopiedAt = 88;      // number of target bytes replaced
inline constexpr size_t kTrampolineCodeLenAt = 89;     // bytes of copied code in the slot
inline constexpr size_t kTrampolineResumeAt = 96;      // target + copied (free: next free)
inline constexpr size_t kTrampolineReplacementAt = 104;
inline constexpr size_t kTrampolineRelayAt = 112;      // jmp [rip+0]; absolute replacement
inline constexpr size_t kRegionSize = 0x10000;
inline constexpr uint32_t kRegionSignature = 0x52727464;
// Reach of a rel32 jump, less a margin for the instruction itself.
inline constexpr uint64_t kTrampolineReach = 0x7FF80000;

}  // namespace kit
