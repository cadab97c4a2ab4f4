/*
 * Opens a file on a card drive and hands it out as a read-only CFile. The adapter owns the
 * CardFileReader, takes position and size from it, and turns its failed reads into exceptions.
 * After Close the reader is gone, and position, length and reads give 0.
 */
#include "card/card_file_source.h"

#include <cerrno>

#include "card/card_file_reader.h"
#include "os/text.h"

namespace {

// A card file as a read-only CFile that can only be read forward, as the conversions do.
class CardReaderFile : public CFile {
public:
    explicit CardReaderFile(std::unique_ptr<card::CardFileReader> reader) : reader_(std::move(reader)) {}
    uint64_t GetPosition() const override { return reader_ ? reader_->Position() : 0; }
    uint64_t Seek(int64_t offset, int origin) override {
        const uint64_t position = GetPosition();
        // Only seeks that stay in place are accepted. At position 512, Seek(512, begin) returns
        // 512 and Seek(0, begin) throws.
        if ((origin == current && offset == 0) || (origin == begin && static_cast<uint64_t>(offset) == position))
            return position;
        throw CFileException(CFileException::badSeek, "card files are read forward only");
    }
    void SetLength(uint64_t) override { throw CFileException(CFileException::accessDenied, "read only"); }
    uint64_t GetLength() const override { return reader_ ? reader_->Size() : 0; }
    uint32_t Read(void* buffer, uint32_t count) override {
        if (!reader_) return 0;
        const auto n = reader_->Read(buffer, count);
        // An empty result is a failed read, while the end of the file is a count of 0. Returning 0
        // here would make a failure look like the end.
        if (!n) throw CFileException(CFileException::hardIO, "the card cannot be read", EIO);
        return static_cast<uint32_t>(*n);
    }
    void Write(const void*, uint32_t) override { throw CFileException(CFileException::accessDenied, "read only"); }
    void Close() override { reader_.reset(); }

private:
    std::unique_ptr<card::CardFileReader> reader_;
};

}  // namespace

std::unique_ptr<CFile> CardDriveFileSource::OpenCardFile(std::u16string_view name) {
    auto reader = card::CardFileReader::Open(letter_, os::ToUtf8(name));
    if (!reader) return nullptr;
    return std::make_unique<CardReaderFile>(std::move(reader));
}
