/*
 * Keeps the list of language libraries in the Lang folder and the module of the current language,
 * in one State guarded by g_mutex. ScanLanguageDlls fills the list, from LangInfo.xml when
 * ParseLanguageInfo accepts it for the current check code, and otherwise by opening each library.
 * The Select functions return the current module if it already fits, or else find an entry and let
 * LoadLanguageDllLocked make it current. Functions ending in Locked expect the caller to hold the
 * mutex. It is not recursive, so code that holds it must not call a public function that locks.
 */
#include "ui/language.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "core/appfolder.h"
#include "lang_info_cache.h"
#include "os/bytes.h"
#include "os/text.h"
#include "resources/builtin_module.h"
#include "support/morlin.h"
#include "ui/lang_tables.h"

namespace ui {
namespace fs = std::filesystem;
namespace {

constexpr uint16_t kEnglishUs = 1033;
constexpr uint16_t kLocaleSystemDefault = 0x800;
constexpr uint32_t kWesternCodePage = 1252;
// English, French, German, Italian, Portuguese (Portugal), Spanish.
constexpr uint32_t kWesternXids[] = {35208, 35211, 35212, 35216, 35223, 35229};

struct State {
    std::vector<LanguageEntry> list;
    // Index into list, or -1 while no language has been loaded.
    int current = -1;
    kit::ModuleHandle module = nullptr;
    // Modules replaced by a later choice stay loaded, so a handle given out earlier never
    // dangles; they are freed with the state.
    std::vector<kit::ModuleHandle> retired;
    // The callbacks in here run with g_mutex held, so they must not call back into functions that
    // take it.
    LanguageEnvironment env;
};

std::mutex g_mutex;
State& S() {
    static State state;
    return state;
}
// These three are atomic so that their getters work without g_mutex. 0 means not set. They are
// stored one after another, so a reader during a switch can see one new value beside an old one.
std::atomic<uint32_t> g_gdtCodePage{0};
std::atomic<uint16_t> g_locale{0};
std::atomic<uint16_t> g_uiLanguage{0};

fs::path AppFolder(const State& s) {
    if (s.env.appFolder) return s.env.appFolder();
    return fs::path(os::ToUtf8(GetAppFolder()));
}

bool Checksum(const State& s, std::span<const uint8_t> bytes, uint32_t& value) {
    if (s.env.checksum) return s.env.checksum(bytes, value);
    // An empty span may have a null data pointer, so the address of this byte stands in for it,
    // with a size of 0.
    static const uint8_t none = 0;
    return morlin::Checksum(bytes.empty() ? &none : bytes.data(), bytes.size(), value);
}

uint16_t UserUILanguage(const State& s) {
    if (s.env.userUILanguage) return s.env.userUILanguage();
    return UserUILanguageFromEnvironment([](const char* name) { return std::getenv(name); });
}

fs::path LangFolder(const State& s) { return AppFolder(s) / "Lang"; }

// The FILETIME of a file time: 100-ns ticks since 1601-01-01 UTC.
uint64_t ToFileTime(fs::file_time_type t) {
    using namespace std::chrono;
    const auto sys = file_clock::to_sys(t);
    const auto ticks = duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(sys.time_since_epoch()).count();
    // A file time one second after the start of 1970 is 10000000 ticks and gives
    // 116444736010000000.
    constexpr int64_t kEpochDelta = 116444736000000000;  // 1601 -> 1970
    return static_cast<uint64_t>(ticks + kEpochDelta);
}

bool LoadLocked(kit::ModuleHandle module, uint32_t id, std::u16string& out) {
    return kit::LoadModuleString(module, id, out);
}

kit::ModuleHandle LoadLanguageDllLocked(State& s, int index, bool withSatellite);

// The name must match exactly. The loaded module is asked for its own string 120 first, the same
// string ReadLanguageDllInfo stores as LangName, so choosing the current language again does not
// load its library a second time.
kit::ModuleHandle SelectByNameLocked(State& s, const std::u16string& name, bool withSatellite) {
    if (s.module) {
        std::u16string own;
        if (LoadLocked(s.module, 120, own) && own == name) return s.module;
    }
    for (size_t i = 0; i < s.list.size(); ++i)
        if (s.list[i].LangName == name) return LoadLanguageDllLocked(s, static_cast<int>(i), withSatellite);
    return nullptr;
}

// English means LANGID 1033. Without such an entry the result is null and the current language
// stays as it was.
kit::ModuleHandle SelectEnglishLocked(State& s, bool withSatellite) {
    if (s.module && s.current >= 0 && s.list[s.current].LangLCID == kEnglishUs) return s.module;
    for (size_t i = 0; i < s.list.size(); ++i)
        if (s.list[i].LangLCID == kEnglishUs) return LoadLanguageDllLocked(s, static_cast<int>(i), withSatellite);
    return nullptr;
}

// Also false when the environment has no loader.
bool StockTexts(const State& s, uint16_t langId) { return s.env.stockTextLoader && s.env.stockTextLoader(langId); }

// An index outside the list returns null before any state is touched. On success the module, the
// index and the published ids change together under the caller's lock.
kit::ModuleHandle LoadLanguageDllLocked(State& s, int index, bool withSatellite) {
    if (index < 0 || static_cast<size_t>(index) >= s.list.size()) return nullptr;
    const LanguageEntry& e = s.list[index];
    // Load before letting go of the current language: a library that fails to load leaves
    // the previous language current instead of an entry without its module.
    kit::ModuleHandle module = kit::LoadResourceModule(e.FileName);
    if (!module) return nullptr;
    if (s.module) s.retired.push_back(s.module);
    s.module = module;
    s.current = index;
    g_locale.store(e.LangLCID);
    // An unknown LANGID, or an OS major version below 6, leaves the UI language at its earlier
    // value, so it can differ from g_locale.
    if (e.LangLCID != 0 && s.env.osMajorVersion >= 6) g_uiLanguage.store(e.LangLCID);
    // The result is ignored: the language becomes current whether or not its stock texts load.
    if (withSatellite) StockTexts(s, e.LangLCID);
    if (std::find(std::begin(kWesternXids), std::end(kWesternXids), e.LangXID) != std::end(kWesternXids))
        g_gdtCodePage.store(kWesternCodePage);
    return module;
}

}  // namespace

void SetLanguageEnvironment(LanguageEnvironment env) {
    std::lock_guard lock(g_mutex);
    S().env = std::move(env);
}

// Frees the current module and the retired ones, so handles given out earlier must no longer be
// used after this call. The environment is kept, and a later scan still uses its callbacks.
void ResetLanguageState() {
    std::lock_guard lock(g_mutex);
    State& s = S();
    for (auto m : s.retired) kit::FreeResourceModule(m);
    kit::FreeResourceModule(s.module);
    s.retired.clear();
    s.module = nullptr;
    s.current = -1;
    s.list.clear();
    g_gdtCodePage.store(0);
    g_locale.store(0);
    g_uiLanguage.store(0);
}

// A built-in module registered before the first call is kept. call_once makes other threads wait
// until the registration is done.
void EnsureBuiltinResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!kit::HasBuiltinModule()) kit::RegisterBuiltinModule(resources::BuiltinModuleBytes());
    });
}

// A folder that is missing or cannot be read gives an empty list, since the error code ends the
// loop where the throwing overloads would raise an exception.
std::vector<fs::path> ListLanguageDlls(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Plain files only: a link in the folder is not followed to wherever it points.
        std::error_code fe;
        if (!fs::is_regular_file(it->symlink_status(fe))) continue;
        if (os::EndsWithNoCase(os::FromUtf8(it->path().filename().string()), u".dll")) files.push_back(it->path());
    }
    // A directory listing has no defined order here; sort as the listing would on Windows.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        const auto na = os::FromUtf8(a.filename().string()), nb = os::FromUtf8(b.filename().string());
        const int c = os::CompareNoCase(na, nb);
        // Names that differ only in case can exist side by side on a case-sensitive file system.
        // Comparing their code units gives them a fixed order too, which keeps the check code
        // stable between runs.
        return c != 0 ? c < 0 : na < nb;
    });
    return files;
}

namespace {
// Builds a fingerprint of the folder: the lower-cased name, size and write time of each file go
// into one buffer, which is then checksummed. A library added, removed or rewritten changes the
// buffer, so an older cache no longer fits. The files should come in the order ListLanguageDlls
// gives, because the same files in another order make a different buffer.
uint32_t CheckCodeLocked(const State& s, const std::vector<fs::path>& files) {
    std::vector<uint8_t> buffer;
    buffer.reserve(4096);
    os::ByteWriter w(buffer);
    for (const auto& f : files) {
        w.U16String(os::ToLower(os::FromUtf8(f.filename().string())));
        std::error_code ec;
        const auto size = fs::file_size(f, ec);
        // Only the low 32 bits of the size count. A size that cannot be read is entered as 0,
        // while an unreadable time adds nothing.
        w.U32(ec ? 0u : static_cast<uint32_t>(size));
        const auto time = fs::last_write_time(f, ec);
        if (!ec) w.U64(ToFileTime(time));
    }
    uint32_t value = 0;
    Checksum(s, buffer, value);
    return value;
}
}  // namespace

uint32_t LanguageFolderCheckCode(const std::vector<fs::path>& files) {
    std::lock_guard lock(g_mutex);
    return CheckCodeLocked(S(), files);
}

fs::path GetLanguageInfoPath() {
    std::lock_guard lock(g_mutex);
    return LangFolder(S()) / "LangInfo.xml";
}

// The lock is released while the folder is listed and the XML parsed, so other threads need not
// wait for the disk. Entries gather in a local vector, so a failed parse adds nothing to the
// shared list. Success appends to the list, which is why ScanLanguageDlls clears it first.
bool ReadLanguageInfoXml(uint32_t checkCode) {
    std::unique_lock lock(g_mutex);
    State& s = S();
    const fs::path folder = LangFolder(s);
    lock.unlock();
    const auto listing = ListLanguageDlls(folder);
    std::vector<LanguageEntry> entries;
    if (!ParseLanguageInfo(folder / "LangInfo.xml", checkCode, listing, entries)) return false;
    lock.lock();
    for (auto& e : entries) s.list.push_back(std::move(e));
    return true;
}

bool WriteLanguageInfoXml(uint32_t checkCode) {
    std::unique_lock lock(g_mutex);
    const fs::path file = LangFolder(S()) / "LangInfo.xml";
    // A copy, so that the file can be written after the lock is released.
    const auto entries = S().list;
    lock.unlock();
    return SaveLanguageInfo(file, checkCode, entries);
}

// Appends one entry built from strings 120 (name), 119 (XID as text) and 100 (abbreviation), all
// of which must be present. The text "35212" gives XID 35212 and LANGID 1031. An XID outside the
// table, which includes a negative number after the cast, is refused. The caller keeps ownership
// of the module.
bool ReadLanguageDllInfo(kit::ModuleHandle module, const fs::path& path) {
    if (!module) return false;
    std::u16string name, xidText, abbr;
    if (!module->LoadString(120, name) || !module->LoadString(119, xidText) || !module->LoadString(100, abbr))
        return false;
    // A library's strings end at their first NUL, as the language cache keeps them; a name
    // read past it would not be the name the cache gives back.
    for (std::u16string* text : {&name, &abbr})
        if (const size_t end = text->find(u'\0'); end != std::u16string::npos) text->resize(end);
    const int32_t xid = os::WToL(xidText);
    if (xid == 0) return false;
    const uint16_t langId = LangIdFromXid(static_cast<uint32_t>(xid));
    if (langId == 0) return false;
    std::lock_guard lock(g_mutex);
    S().list.push_back(LanguageEntry{path, name, abbr, static_cast<uint32_t>(xid), langId});
    return true;
}

// The lock is taken in short blocks because the functions called in between lock g_mutex
// themselves and would deadlock. The result tells whether at least one language is listed.
bool ScanLanguageDlls() {
    EnsureBuiltinResources();
    fs::path folder;
    uint32_t checkCode = 0;
    {
        std::lock_guard lock(g_mutex);
        S().list.clear();
        folder = LangFolder(S());
    }
    const auto files = ListLanguageDlls(folder);
    {
        std::lock_guard lock(g_mutex);
        checkCode = CheckCodeLocked(S(), files);
    }
    if (!ReadLanguageInfoXml(checkCode)) {
        for (const auto& f : files) {
            // A damaged or foreign file does not parse and is skipped.
            kit::ModuleHandle module = kit::LoadResourceModule(f);
            if (!module) continue;
            ReadLanguageDllInfo(module, f);
            // The list keeps only copied strings and the path, so the module can go.
            // LoadLanguageDllLocked loads it again when the language is chosen.
            kit::FreeResourceModule(module);
        }
        // A failed write does not matter to this scan, as the list in memory is already filled.
        WriteLanguageInfoXml(checkCode);
    }
    std::lock_guard lock(g_mutex);
    return !S().list.empty();
}

kit::ModuleHandle LoadLanguageDll(int index, bool withMfcSatellite) {
    std::lock_guard lock(g_mutex);
    return LoadLanguageDllLocked(S(), index, withMfcSatellite);
}

// Prefers the current language if it is the user's, then the first listed entry with the user's
// LANGID, then English.
kit::ModuleHandle SelectLanguageForUser(bool withMfcSatellite) {
    EnsureBuiltinResources();
    std::lock_guard lock(g_mutex);
    State& s = S();
    const uint16_t user = UserUILanguage(s);
    // With nothing loaded yet, the entry named like the built-in module is made current first, so
    // a language can be in place even when neither the user's nor English is listed.
    if (!s.module) {
        std::u16string builtinName;
        if (kit::BuiltinModule().LoadString(120, builtinName)) SelectByNameLocked(s, builtinName, withMfcSatellite);
    }
    if (s.module && s.current >= 0 && s.list[s.current].LangLCID == user) return s.module;
    for (size_t i = 0; i < s.list.size(); ++i)
        if (s.list[i].LangLCID == user) return LoadLanguageDllLocked(s, static_cast<int>(i), withMfcSatellite);
    return SelectEnglishLocked(s, withMfcSatellite);
}

kit::ModuleHandle SelectLanguageByAbbr(const std::u16string& abbr) {
    // An empty abbreviation would otherwise match an entry that has none.
    if (abbr.empty()) return nullptr;
    std::lock_guard lock(g_mutex);
    State& s = S();
    if (s.module && s.current >= 0 && os::EqualsNoCase(s.list[s.current].LangAbbr, abbr)) return s.module;
    for (size_t i = 0; i < s.list.size(); ++i)
        if (os::EqualsNoCase(s.list[i].LangAbbr, abbr)) return LoadLanguageDllLocked(s, static_cast<int>(i), true);
    return nullptr;
}

kit::ModuleHandle SelectLanguageByName(const std::u16string& name, bool withMfcSatellite) {
    std::lock_guard lock(g_mutex);
    return SelectByNameLocked(S(), name, withMfcSatellite);
}

kit::ModuleHandle SelectEnglishLanguage(bool withMfcSatellite) {
    std::lock_guard lock(g_mutex);
    return SelectEnglishLocked(S(), withMfcSatellite);
}

// Ignores letter case, unlike IsLanguageName and SelectLanguageByName, which need the exact name.
uint16_t GetLanguageIdByName(const std::u16string& name) {
    std::lock_guard lock(g_mutex);
    for (const auto& e : S().list)
        if (os::EqualsNoCase(e.LangName, name)) return e.LangLCID;
    return 0;
}

bool IsLanguageName(const std::u16string& name) {
    std::lock_guard lock(g_mutex);
    for (const auto& e : S().list)
        if (e.LangName == name) return true;
    return false;
}

std::u16string GetCurrentLanguageAbbr() {
    std::lock_guard lock(g_mutex);
    const State& s = S();
    return s.current >= 0 ? s.list[s.current].LangAbbr : std::u16string();
}

uint16_t GetCurrentLanguageId() {
    std::lock_guard lock(g_mutex);
    const State& s = S();
    return s.current >= 0 ? s.list[s.current].LangLCID : 0;
}

int GetCurrentLanguageIndex() {
    std::lock_guard lock(g_mutex);
    return S().current;
}

kit::ModuleHandle GetCurrentLanguageModule() {
    std::lock_guard lock(g_mutex);
    return S().module;
}

// Returns a copy that the caller can walk without the lock. Its positions are the indexes
// LoadLanguageDll takes, until the next scan rebuilds the list.
std::vector<LanguageEntry> GetLanguageList() {
    std::lock_guard lock(g_mutex);
    return S().list;
}

// The mutex is held during the read so that ResetLanguageState cannot free the module meanwhile.
bool LoadCurrentLanguageString(uint32_t id, std::u16string& out) {
    EnsureBuiltinResources();
    std::lock_guard lock(g_mutex);
    return LoadLocked(S().module, id, out);
}

uint32_t GdtCodePage() { return g_gdtCodePage.load(); }
uint16_t GetProgramLocaleId() { return g_locale.load(); }
uint16_t GetProgramUILanguage() { return g_uiLanguage.load(); }

// 1031 gives "MFC90DEU.DLL" and kLocaleSystemDefault gives "MFC90LOC.DLL". A LANGID without an
// abbreviation gives no name.
std::optional<std::u16string> GetMfcSatelliteName(uint16_t langId) {
    std::u16string abbr;
    if (langId == kLocaleSystemDefault) {
        abbr = u"LOC";
    } else {
        auto a = AbbreviatedLanguageName(langId);
        if (!a) return std::nullopt;
        abbr = *a;
    }
    return u"MFC90" + abbr + u".DLL";
}

bool LoadMfcSatelliteDll(uint16_t langId) {
    std::lock_guard lock(g_mutex);
    return StockTexts(S(), langId);
}

}  // namespace ui
