// The settings the account database reads. The program's settings object fills them before
// the database is opened; the defaults below are what an install without them gets.
#pragma once

#include <string>

struct AccountSettings {
    // The password the built-in administrator account is created with in a new database.
    std::u16string adminInitialPassword;  // default: empty
    // The key of password reset codes. Empty: no reset code is accepted.
    std::u16string resetCodeKey;  // default: empty
};
