// The sample window of an area card as a file: the fixed stretch of raw sectors that holds the
// recorded samples, read from window position 0 in whole 512-byte sectors and never left. It
// works on its own duplicate of the session's device descriptor, so it outlives the session.
#pragma once

#include <cstdint>
#include <string>

#include "core/file.h"

namespace card {

class CardSession;

// Window on the whole card, and inside the image file "ZIZE.BIN".
inline constexpr uint64_t kWholeCardWindowStart = 0x52000000;
inline constexpr uint64_t kWholeCardWindowEnd = 0x78C00000;
inline constexpr uint64_t kImageWindowStart = 0x18400000;
inline constexpr uint64_t kImageWindowEnd = 0x3F000000;
inline constexpr uint64_t kWindowSectorSize = 512;

// Error codes the reader's exceptions carry (GetOsError): a bad argument, and a full disk.
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorDiskFull = 112;

class CHCDACardReader : public CFile {
public:
    CHCDACardReader() = default;
    ~CHCDACardReader() override;
    CHCDACardReader(const CHCDACardReader&) = delete;
    CHCDACardReader& operator=(const CHCDACardReader&) = delete;

    uint64_t GetPosition() const override;
    uint64_t Seek(int64_t offset, int origin) override;
    void SetLength(uint64_t length) override;
    uint64_t GetLength() const override;
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    void Close() override;

    bool IsOpen() const { return fd_ >= 0; }
    bool ImageFlag() const { return image_; }

private:
    friend bool DuplicateCardHandle(CardSession& session, CHCDACardReader& reader);
    friend bool AttachCardReader(CHCDACardReader& reader, CardSession& session);

    int fd_ = -1;
    bool image_ = false;
    int64_t windowStart_ = -1;
    int64_t windowEnd_ = -1;
    uint64_t devicePosition_ = 0;  // own position: a duplicate shares the original's file offset
    std::u16string fileName_ = u"ZIZE.BIN";
};

bool DuplicateCardHandle(CardSession& session, CHCDACardReader& reader);
// Duplicates the handle, sets the window by the device and stands at window position 0.
bool AttachCardReader(CHCDACardReader& reader, CardSession& session);

}  // namespace card
