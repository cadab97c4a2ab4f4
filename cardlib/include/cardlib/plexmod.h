// Caller-side binding of libPlexmod.so. The library exports one symbol, the ordinal table;
// every function is reached through its number, as the program binds it:
//
//     auto crc8 = plexmod::Bind<plexmod::ord::CardCrc8>();
//     uint8_t c = crc8(data, size);
//
// The caller links against libPlexmod.so (load-time binding); the function declarations come
// from plexmod_api.h only to give each ordinal its type.
#pragma once

#include <cstdint>

#include "cardlib/plexmod_api.h"
#include "cardlib/plexmod_ordinals.h"

extern "C" {

typedef void (*PlexmodAnyFunction)();

struct PlexmodOrdinalTable {
    uint32_t highestOrdinal;            // entries has highestOrdinal + 1 slots
    uint32_t exportCount;               // non-null slots
    const PlexmodAnyFunction* entries;  // indexed by ordinal; null where no function is
};

// The one exported symbol of libPlexmod.so.
__attribute__((visibility("default"))) const PlexmodOrdinalTable* PlexmodGetOrdinalTable();

}  // extern "C"

namespace plexmod {

namespace ord {
#define PLEXMOD_ORDINAL_CONSTANT(n, name) inline constexpr uint32_t name = n;
PLEXMOD_ORDINALS(PLEXMOD_ORDINAL_CONSTANT)
#undef PLEXMOD_ORDINAL_CONSTANT
}  // namespace ord

template <uint32_t Ordinal>
struct OrdinalType;
#define PLEXMOD_ORDINAL_TYPE(n, name)      \
    template <>                            \
    struct OrdinalType<n> {                \
        using type = decltype(&::name);    \
    };
PLEXMOD_ORDINALS(PLEXMOD_ORDINAL_TYPE)
#undef PLEXMOD_ORDINAL_TYPE

// The function bound to `Ordinal`, or null when the table has none there.
template <uint32_t Ordinal>
typename OrdinalType<Ordinal>::type Bind() {
    const PlexmodOrdinalTable* t = PlexmodGetOrdinalTable();
    if (!t || Ordinal > t->highestOrdinal || !t->entries[Ordinal]) return nullptr;
    return reinterpret_cast<typename OrdinalType<Ordinal>::type>(t->entries[Ordinal]);
}

}  // namespace plexmod
