// Names from outside (files of a network folder or a card, rows of a record database) on
// their way into paths: the input is a name in UTF-16LE. A name that is taken must stay one
// component; a cache path must be the cache folder, one title folder and the name itself.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "os/plain_name.h"
#include "records/db/data_cache_manager.h"
#include "records/db/record_db_manager.h"

namespace {

bool IsComponent(std::u16string_view s) {
    return !s.empty() && s != u"." && s != u".." &&
           s.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::u16string name(size / 2, u'\0');
    for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));

    if (os::IsPlainName(name) != IsComponent(name)) std::abort();

    // Only the path text is built; nothing is made on disk.
    static CRQDataCacheManager cache(u"/nonexistent-program-folder/");
    std::u16string out;
    const bool ok = cache.BuildCachePath(out, name, false);
    if (!ok) return out.empty() ? 0 : (std::abort(), 0);
    const std::u16string prefix = cache.GetCacheFolder() + u"/";
    if (out.compare(0, prefix.size(), prefix) != 0) std::abort();
    const std::u16string rest = out.substr(prefix.size());
    const size_t slash = rest.find(u'/');
    if (slash == std::u16string::npos) std::abort();
    if (!IsComponent(rest.substr(0, slash)) || rest.substr(slash + 1) != name || !IsComponent(name)) std::abort();
    return 0;
}
