// Time stamps of the logs: strftime-style formats on UTF-16 text.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Formats a broken-down time with strftime conversions ("%Y-%m-%d %H:%M:%S").
std::u16string FormatTimeText(std::u16string_view format, const std::tm& time);
// The current local time of the injectable clock in that format.
std::u16string FormatLocalNow(std::u16string_view format);
