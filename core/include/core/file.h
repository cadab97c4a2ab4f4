// The framework-style file objects the system's binary files pass through: an abstract
// `CFile` with the exceptions a framework file throws, and `CDiskFile` on a POSIX descriptor.
// `CMemFileExt` (memfile.h) derives from `CFile`; the stream helpers work on any `CFile`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

class CFileException : public std::runtime_error {
public:
    enum Cause { none, genericException, fileNotFound, badPath, accessDenied, diskFull,
                 badSeek, hardIO, endOfFile };
    CFileException(Cause cause, const std::string& what, int osError = 0)
        : std::runtime_error(what), cause_(cause), osError_(osError) {}
    Cause GetCause() const { return cause_; }
    int GetOsError() const { return osError_; }

private:
    Cause cause_;
    int osError_;
};

class CMemoryException : public std::runtime_error {
public:
    CMemoryException() : std::runtime_error("out of memory") {}
};

class CInvalidArgException : public std::invalid_argument {
public:
    CInvalidArgException() : std::invalid_argument("invalid argument") {}
};

class CNotSupportedException : public std::logic_error {
public:
    CNotSupportedException() : std::logic_error("not supported") {}
};

class CFile {
public:
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    virtual ~CFile() = default;
    virtual uint64_t GetPosition() const = 0;
    virtual uint64_t Seek(int64_t offset, int origin) = 0;
    virtual void SetLength(uint64_t length) = 0;
    virtual uint64_t GetLength() const = 0;
    // Bytes copied; fewer than asked at the end of the file.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual void Write(const void* buffer, uint32_t count) = 0;
    virtual void Flush() {}
    virtual void Close() = 0;

    // Bytes between the position and the end; 0 at or past the end.
    uint64_t GetRemaining() const {
        const uint64_t len = GetLength(), pos = GetPosition();
        return pos < len ? len - pos : 0;
    }
};

// A disk file; every failure throws CFileException with the cause and errno.
class CDiskFile : public CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0,
        modeWrite = 0x1,
        modeReadWrite = 0x2,
        modeCreate = 0x1000,     // create, truncating an existing file
        modeNoTruncate = 0x2000, // with modeCreate: keep an existing file
        shareExclusive = 0x10,   // an exclusive advisory lock; fails when another holder has one
        osWriteThrough = 0x10000,
    };

    CDiskFile() = default;
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    // False (and nothing thrown) when the file cannot be opened.
    bool Open(const std::filesystem::path& path, unsigned flags, int* osError = nullptr);
    bool IsOpen() const { return fd_ >= 0; }
    const std::filesystem::path& GetPath() const { return path_; }
    // Gives the open file the permission bits `mode`; false when it could not.
    bool SetMode(unsigned mode);

    uint64_t GetPosition() const override;
    uint64_t Seek(int64_t offset, int origin) override;
    void SetLength(uint64_t length) override;
    uint64_t GetLength() const override;
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    void Flush() override;
    void Close() override;

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

// Conversions between the system's UTF-16 path texts and file-system paths; "\" in a
// text is read as a separator.
std::filesystem::path ToPath(std::u16string_view text);
std::u16string FromPath(const std::filesystem::path& path);
