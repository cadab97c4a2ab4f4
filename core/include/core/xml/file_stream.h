// A byte stream over an open file descriptor, through which XML files are read and written.
#pragma once

#include "xml/stream.h"

class FileStream final : public xml::IStream {
public:
    // Takes ownership of `fd`; a negative descriptor is never closed.
    explicit FileStream(int fd) : fd_(fd) {}
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // File errors come back as HResultFromErrno.
    xml::HResult Read(void* buffer, uint32_t count, uint32_t* done) override;
    xml::HResult Write(const void* bytes, uint32_t count, uint32_t* done) override;
    xml::HResult Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    // Moves the file position to `size` and ends the file there; the position stays there.
    xml::HResult SetSize(uint64_t size) override;
    xml::HResult Stat(uint64_t* size) override;

    int Descriptor() const { return fd_; }

private:
    int fd_;
};
