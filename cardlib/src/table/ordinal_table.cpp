// The library's one export: the table of its functions, indexed by ordinal.
#include <array>

#include "cardlib/plexmod.h"

namespace {

std::array<PlexmodAnyFunction, PLEXMOD_HIGHEST_ORDINAL + 1> MakeTable() {
    std::array<PlexmodAnyFunction, PLEXMOD_HIGHEST_ORDINAL + 1> t{};
#define PLEXMOD_TABLE_ENTRY(n, name) t[n] = reinterpret_cast<PlexmodAnyFunction>(&::name);
    PLEXMOD_ORDINALS(PLEXMOD_TABLE_ENTRY)
#undef PLEXMOD_TABLE_ENTRY
    return t;
}

}  // namespace

extern "C" const PlexmodOrdinalTable* PlexmodGetOrdinalTable() {
    static const auto entries = MakeTable();
    static const PlexmodOrdinalTable table{PLEXMOD_HIGHEST_ORDINAL, PLEXMOD_EXPORT_COUNT, entries.data()};
    return &table;
}
