// Preparing a card for a new recording and reading the patient file and recording settings
// back: cards with files through the library's preparation plus the patient and settings
// files, area cards through the area preparation plus the data blob.
#pragma once

#include <cstdint>

namespace card {

class CardSession;

// String-table entry 56: the program's build number, stored on the card by the library.
inline constexpr uint32_t kBuildNumberString = 56;
uint32_t BuildNumber();

// Initialise card without a dialog: defaults of the card's family, the pacemaker option of
// `miscFlag`, start in five minutes, the long recording for recorder type 3.
bool PrepareCardInit(CardSession& session, uint32_t miscFlag);
// Prepares the card and writes its files; `error` (when given) receives the last card event
// (48 for an unsupported volume, else 0) on every exit.
bool WriteAllCardFiles(CardSession& session, int32_t* error = nullptr);
bool StartCardInit(CardSession& session);
bool WriteCardFile(CardSession& session);
void LogCardWriteResult(uint32_t resultFlags);
// Patient file, recording settings and card information of the session's card.
bool ReadAllCardFile(CardSession& session, bool readBlobDespiteReplacement = false);

}  // namespace card
