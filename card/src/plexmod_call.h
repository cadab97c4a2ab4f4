// Calls into the card library by ordinal; a library without the entry answers `failure`.
#pragma once

#include "cardlib/plexmod.h"

namespace card {

template <uint32_t Ordinal, typename R, typename... A>
R CallCardLibrary(R failure, A... args) {
    const auto f = plexmod::Bind<Ordinal>();
    return f ? static_cast<R>(f(args...)) : failure;
}

}  // namespace card
