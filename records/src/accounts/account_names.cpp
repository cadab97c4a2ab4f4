/*
 * Folds account names to a comparison key, so that names differing only in ASCII letter case count
 * as one account.
 */
#include "records/accounts/account_types.h"

std::u16string AccountKey(std::u16string_view account) {
    std::u16string key(account);
    for (char16_t& c : key)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return key;
}

bool SameAccount(std::u16string_view a, std::u16string_view b) { return AccountKey(a) == AccountKey(b); }
