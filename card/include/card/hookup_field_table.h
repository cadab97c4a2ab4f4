// The process-wide table of hookup fields: field id -> text. It starts empty; nothing fills
// it at start-up.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace card {

using HookupFieldTable = std::map<uint32_t, std::u16string>;

// Builds the empty table (its start-up stage does); a second call keeps the table there.
void ConstructHookupFieldTable();
void DestroyHookupFieldTable();
// Null outside the start-up sequence's lifetime.
HookupFieldTable* GetHookupFieldTable();

}  // namespace card
