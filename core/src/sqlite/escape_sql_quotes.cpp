/*
 * Doubles single quotes for an SQL literal: it's becomes it''s. The caller adds the enclosing
 * quotes.
 */
#include "core/sqlite/cpp_sqlite3.h"

std::u16string EscapeSqlQuotes(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        out += c;
        if (c == u'\'') out += c;
    }
    return out;
}
