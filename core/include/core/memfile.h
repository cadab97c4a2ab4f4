// The growable in-memory file in which record, card, list and scheme files are built,
// loaded and saved, with an optional CRC-32 trailer and scrambling keyed by the upper-cased
// file name. Behaves like a framework memory file: positions and lengths are 32-bit, and
// misuse throws CMemoryException, CInvalidArgException, CFileException(badSeek) or
// CNotSupportedException.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/file.h"

class CMemFileExt : public CFile {
public:
    static constexpr uint32_t kTrailerSize = 4;

    explicit CMemFileExt(uint32_t growBy = 1024);
    ~CMemFileExt() override;
    CMemFileExt(const CMemFileExt&) = delete;
    CMemFileExt& operator=(const CMemFileExt&) = delete;

    // CFile
    uint64_t GetPosition() const override { return position_; }
    uint64_t Seek(int64_t offset, int origin) override;
    void SetLength(uint64_t length) override;
    uint64_t GetLength() const override { return length_; }
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    void Flush() override {}
    void Close() override;
    void Abort() { Close(); }
    void Duplicate() const { throw CNotSupportedException(); }
    void LockRange(uint64_t, uint64_t) { throw CNotSupportedException(); }
    void UnlockRange(uint64_t, uint64_t) { throw CNotSupportedException(); }

    const std::u16string& GetFileName() const { return fileName_; }
    // The file name without its extension, at most 256 units.
    std::u16string GetFileTitle() const;
    const std::u16string& GetFilePath() const { return filePath_; }
    const std::u16string& GetKeyName() const { return keyName_; }
    uint8_t* GetBufferPtr() { return buffer_; }
    const uint8_t* GetBufferPtr() const { return buffer_; }
    uint32_t GetCapacity() const { return capacity_; }

    void GrowFile(uint32_t n);
    void FreeBuffer();

    // Takes a copy of `count` bytes as the content; key name = upper-cased `name`. 1/0.
    int Attach(const void* bytes, uint32_t count, std::u16string_view path, std::u16string_view name);
    // Reads a whole disk file as it is stored (scrambled, with trailer). 0 when it cannot be
    // opened, is empty or does not fit in 32 bits.
    int LoadFile(std::u16string_view path);
    // The same for the entry `name` of the open folder `folder`, as a folder's scan reads its
    // files: one open and, for a file that fits the room the content already has, one read;
    // no call asks for the file's size or type. The entry itself is read, never what a link
    // points at, and the open does not wait (a FIFO gives no bytes); a file of more than
    // `largest` bytes is refused. `path` names the file (its key name and title).
    int LoadFileAt(int folder, const char* name, std::u16string_view path, uint32_t largest);
    // 1 ok, 0 failure, 2 trailer mismatch, 3 too short. offset -1 = the current position.
    int VerifyCrcTrailer(int64_t offset, bool drop);
    // Writes the content, scrambled from `offset` and followed by the trailer when asked,
    // to a temporary file beside `path` and renames it over `path`, so a failed save leaves
    // the old file intact. The content in memory stays as it was (a second save gives the
    // same file). The exact bytes written are appended to `written` when given. 1/0.
    int SaveFile(std::u16string_view path, bool withTrailer, uint32_t offset,
                 std::vector<uint8_t>* written = nullptr);
    // The same bytes into a string instead of a file. 1/0.
    int SaveToString(std::u16string_view name, std::u16string_view path, bool withTrailer,
                     uint32_t offset, std::vector<uint8_t>& out);

    // Appends the content to the bound file (bound to `path` on first use or when the path
    // changes, ignoring case) and empties the content. 1 when all of it was written, 2 when
    // the bound limit cut it short (the rest is dropped), 0 on failure.
    int FlushToBoundFile(std::u16string_view path);
    // Appends the content to a disk file and empties the content. 1/0.
    int AppendToFile(std::u16string_view path);
    void SetBoundFileLimit(int64_t limit, bool reset);
    CDiskFile* GetBoundFile() { return bound_.IsOpen() ? &bound_ : nullptr; }
    uint32_t GetBoundWritten() const { return boundWritten_; }
    static uint32_t GetTrailerSize() { return kTrailerSize; }

    // Typed values through the stream helpers; ReadBlob accepts at most the current length.
    void WriteString(std::u16string_view text);
    uint32_t ReadString(std::u16string& text);
    void WriteBlob(const void* bytes, uint32_t n);
    uint32_t ReadBlob(void* buffer, uint32_t capacity, uint32_t* storedSize = nullptr);

    // In-place scrambling of [offset, offset+count) keyed by the key name and `seedLength`
    // (the stored length including the trailer). False when the range is outside the
    // content or there is no key name.
    bool Scramble(uint32_t offset, uint32_t count, uint32_t seedLength);
    bool Unscramble(uint32_t offset, uint32_t count, uint32_t seedLength);

private:
    // Builds the bytes to store: the content, scrambled from `offset` when `withTrailer`,
    // then the trailer. False when the offset is not below the length.
    bool BuildStored(bool withTrailer, uint32_t offset, std::vector<uint8_t>& out) const;
    void EmptyContent() { position_ = length_ = 0; }

    uint32_t growBy_;
    uint32_t position_ = 0;
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    uint8_t* buffer_ = nullptr;
    uint32_t scramblingMode_ = 0;
    std::u16string keyName_;
    std::u16string fileName_;
    std::u16string filePath_;
    CDiskFile bound_;
    std::u16string boundPath_;
    int64_t boundLimit_ = -1;
    uint32_t boundWritten_ = 0;
};

// The scrambling applied by CMemFileExt, on any byte range (exposed for tests and tools).
void ScrambleBytes(uint8_t* bytes, uint32_t count, uint32_t seed, bool scramble);
uint32_t ScrambleSeed(std::u16string_view keyName, uint32_t storedLength);
// The fixed table of 256 words; stored files are only readable with the same table.
const uint32_t* ScrambleTable();
