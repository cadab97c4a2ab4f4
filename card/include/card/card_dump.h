// Before an acquisition from a card with files, the card's own files are copied into a zip in
// the program's dump folder, so a reading that goes wrong can be examined later.
#pragma once

#include <string>

namespace card {

class CardSession;

inline constexpr char16_t kDumpFolderName[] = u"ErrDump";

// Dumps the card files that exist into "<programFolder>/ErrDump/CardDump_<local time>.zip"
// (the folder is created when missing); each entry is named by the plain file name. The zip's
// path, or empty when nothing was dumped (no card, or a failure, which is logged).
std::u16string CardFileDump(CardSession& session, const std::u16string& programFolder);
// The same into the program folder.
std::u16string CardFileDump(CardSession& session);

}  // namespace card
