// A first start killed at any moment of creating the account database: the next start
// finds a sound database in which the administrator logs in with the initial password.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "account_test_util.h"
#include "os_testing/kill_rounds.h"
#include "support/morlin.h"

namespace {

// The digest is slow by design; thirty kill rounds with a few digests each would take
// minutes. While a test switches it on, the library's table is seen with a quicker stand-in
// digest (any fixed function of the bytes does: forms are made and checked with it alike).
// It still takes a while, so that the moments around it stay as wide as a kill needs.
std::atomic<bool> quickDigest{false};

int32_t QuickDigest(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t outSize) noexcept {
    if (outSize < morlin::kDigestSize) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    for (uint32_t k = 0; k < morlin::kDigestSize; ++k) {
        uint32_t h = 2166136261u ^ k;
        for (uint32_t i = 0; i < length; ++i) h = (h ^ data[i]) * 16777619u;
        out[k] = static_cast<uint8_t>(h >> 11);
    }
    return static_cast<int32_t>(morlin::kDigestSize);
}

struct QuickDigestScope {
    QuickDigestScope() { quickDigest = true; }
    ~QuickDigestScope() { quickDigest = false; }
};

}  // namespace

namespace {

// The library's own export, reached through the library itself: this binary defines the
// only symbol it would take from it, so a linker that drops unused libraries (--as-needed,
// the default of the plain build) leaves it out, and RTLD_NEXT would find nothing.
const MorlinTable* RealOrdinals() {
    using Export = const MorlinTable* (*)();
    static const Export real = [] {
        void* library = ::dlopen(HW_MORLIN_PATH, RTLD_NOW | RTLD_LOCAL);
        void* symbol = library ? ::dlsym(library, "MorlinOrdinals") : nullptr;
        if (symbol == nullptr) {
            std::fprintf(stderr, "support library not usable: %s\n", ::dlerror());
            std::abort();
        }
        return reinterpret_cast<Export>(symbol);
    }();
    return real();
}

}  // namespace

// Seen by this test binary in place of the library's export; it hands out the library's
// own table unless the quick digest is on.
extern "C" const MorlinTable* MorlinOrdinals(void) {
    const MorlinTable* table = RealOrdinals();
    if (!quickDigest || table == nullptr || table->count <= 62) return table;
    static std::vector<MorlinProc> entries;
    static MorlinTable quick{};
    if (entries.empty()) {
        entries.assign(table->entries, table->entries + table->count);
        entries[62] = reinterpret_cast<MorlinProc>(&QuickDigest);
        quick = {table->count, entries.data()};
    }
    return &quick;
}

TEST_F(AccountDbTest, KilledFirstCreationLeavesAnAdministratorWhoCanLogIn) {
    QuickDigestScope quick;
    db_.SetSettings({.adminInitialPassword = u"Start-1", .resetCodeKey = {}});
    auto removeAll = [&](int) {
        for (const char* suffix : {"", "-journal"}) std::filesystem::remove(std::filesystem::path(DbFile()) += suffix);
    };
    auto create = [&] {
        CRQExtDBManager manager;
        manager.SetSettings(db_.GetSettings());
        manager.Open(folder_);
    };
    removeAll(0);
    const auto span = os_testing::TimeOnce(create);
    os_testing::KillRounds(os_testing::KillSeed(20261214), 30, span + span / 4, removeAll, create, [&](int) {
        if (std::filesystem::exists(DbFile())) {
            EXPECT_EQ(Scalar("PRAGMA integrity_check"), "ok");
        }
        CRQExtDBManager next;
        next.SetSettings(db_.GetSettings());
        ASSERT_TRUE(next.Open(folder_));
        bool reset = false;
        EXPECT_TRUE(next.CheckLogin(u"admin", u"Start-1", reset));
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM RQE_CONFIG WHERE NAME='Env'"), "1");
    });
}
