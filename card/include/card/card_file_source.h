// Where the conversions of a card's motion and event files read them from: a card with files
// mounted as a folder, a card volume read without mounting, or a test's bytes. Each file is
// read from its start as a CFile; a read error throws CFileException.
#pragma once

#include <memory>
#include <string_view>

#include "core/file.h"

class ICardFileSource {
public:
    virtual ~ICardFileSource() = default;
    // The named file of the card's root folder opened for reading, or null when it cannot be.
    virtual std::unique_ptr<CFile> OpenCardFile(std::u16string_view name) = 0;
};

// The card files of a drive, mounted or not, read through the card-file reader.
class CardDriveFileSource : public ICardFileSource {
public:
    explicit CardDriveFileSource(char16_t letter) : letter_(letter) {}
    std::unique_ptr<CFile> OpenCardFile(std::u16string_view name) override;

private:
    char16_t letter_;
};
