// The library's one export: its operations indexed by ordinal. The numbers are the
// binding the program and the launcher were built against; never move an entry.
#include "entries.h"
#include "support/morlin.h"

namespace {

template <typename Fn>
MorlinProc P(Fn fn) {
    return reinterpret_cast<MorlinProc>(fn);
}

// Each entry is checked against the signature callers bind it with.
template <uint32_t N>
MorlinProc At(typename morlin::OrdinalSignature<N>::Fn fn) {
    return P(fn);
}

constexpr uint32_t kCount = 82;

struct Entries {
    MorlinProc at[kCount] = {};
    Entries() {
        at[1] = At<1>(&morlin_impl::SetCrashFlags);
        at[4] = At<4>(&morlin_impl::LastDumpPath);
        at[5] = At<5>(&morlin_impl::InstallCrashWriter);
        at[15] = At<15>(&morlin_impl::Checksum);
        at[16] = At<16>(&morlin_impl::CrashWriterAvailable);
        at[17] = At<17>(&morlin_impl::UninstallCrashWriter);
        at[51] = At<51>(&morlin_impl::RegisterFileAssociation);
        at[55] = At<55>(&morlin_impl::RemoveFileAssociation);
        at[62] = At<62>(&morlin_impl::Digest);
        at[63] = At<63>(&morlin_impl::EncodeText);
        at[64] = At<64>(&morlin_impl::DecodeText);
        at[81] = At<81>(&morlin_impl::FaultingModule);
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const MorlinTable* MorlinOrdinals(void) {
    // Built on first use, so the table is complete whatever the order of static
    // initialisation between the library and its callers.
    static const Entries entries;
    static const MorlinTable table{kCount, entries.at};
    return &table;
}
