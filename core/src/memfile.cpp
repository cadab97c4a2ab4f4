/*
 * Holds a file's content in one growing heap buffer with a read and write position, and moves it
 * between memory and disk. A stored form can carry scrambled bytes and a CRC trailer; BuildStored
 * makes it on a copy, and VerifyCrcTrailer checks and undoes it in place. Both derive the key from
 * the upper-case file name and the stored length, so a load or Attach has to set the name before
 * the content can be unscrambled. Whole saves go through a temporary file, while FlushToBoundFile
 * and AppendToFile add to the end of an existing one and then empty the buffer.
 */
#include "core/memfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/checksum.h"
#include "core/stream.h"
#include "logfile.h"
#include "os/bytes.h"
#include "os/file_modes.h"
#include "os/file_step.h"
#include "os/regular_file.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "os/unique_fd.h"

namespace fs = std::filesystem;

namespace {

std::array<uint32_t, 256> BuildScrambleTable() {
    // splitmix64 from a fixed seed; the high halves of its outputs form the table.
    std::array<uint32_t, 256> t{};
    // Stored files depend on each table entry: with another seed or constant, content scrambled
    // before would no longer unscramble.
    uint64_t x = 0x1B873593A5F0C2D1ull;
    for (auto& v : t) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        v = static_cast<uint32_t>(z >> 32);
    }
    return t;
}

std::u16string FileNameOf(std::u16string_view path) {
    // Either separator ends the folder part, and a path that ends in one gives an empty name.
    const size_t cut = path.find_last_of(u"/\\");
    return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

const uint32_t* ScrambleTable() {
    static const std::array<uint32_t, 256> table = BuildScrambleTable();
    return table.data();
}

uint32_t ScrambleSeed(std::u16string_view keyName, uint32_t storedLength) {
    std::vector<uint8_t> bytes(keyName.size() * 2);
    for (size_t i = 0; i < keyName.size(); ++i) os::StoreU16(bytes.data() + 2 * i, keyName[i]);
    // The stored length is the CRC's starting value, so one name gives different seeds for
    // different lengths.
    return Crc32Update(storedLength, bytes.data(), bytes.size());
}

void ScrambleBytes(uint8_t* bytes, uint32_t count, uint32_t seed, bool scramble) {
    const uint32_t* T = ScrambleTable();
    uint32_t s = seed;
    uint32_t r = count;
    uint8_t* p = bytes;
    // Each key is picked by the previous stored word plus the bytes left, so unscrambling must
    // start at the same offset and cover the same count. With seed 5 and count 10 the first index
    // is 15; the next adds 6 to the stored word, and the last two bytes go singly with r at 2 and
    // 1.
    while (r >= 4) {
        const uint32_t key = T[(s + r) & 0xFF];
        const uint32_t w = os::LoadU32(p);
        const uint32_t out = w ^ key;
        s = scramble ? out : w;  // the chain always runs on the stored (scrambled) word
        os::StoreU32(p, out);
        p += 4;
        r -= 4;
    }
    while (r > 0) {
        const uint8_t key = static_cast<uint8_t>(T[(s + r) & 0xFF]);
        const uint8_t b = *p;
        const uint8_t out = b ^ key;
        s = scramble ? out : b;
        *p++ = out;
        --r;
    }
}

CMemFileExt::CMemFileExt(uint32_t growBy) : growBy_(growBy) {}

CMemFileExt::~CMemFileExt() { FreeBuffer(); }

void CMemFileExt::FreeBuffer() {
    std::free(buffer_);
    buffer_ = nullptr;
    // growBy_ goes to 0 too, so GrowFile refuses to allocate for this object afterwards.
    growBy_ = position_ = capacity_ = length_ = 0;
}

void CMemFileExt::GrowFile(uint32_t n) {
    if (capacity_ >= n) return;
    if (growBy_ == 0) throw CMemoryException();
    // Capacity grows by a quarter plus growBy_ until it suffices: from 0 with growBy_ 1024, a need
    // of 3000 goes through 1024 and 2304 to 3904. The 64-bit sum cannot wrap before it is capped.
    uint64_t cap = capacity_;
    while (cap < n) cap += cap / 4 + growBy_;
    if (cap > UINT32_MAX) cap = UINT32_MAX;
    // A failed realloc leaves the old block valid; buffer_ is replaced after the check, so the
    // content survives the exception.
    void* p = std::realloc(buffer_, static_cast<size_t>(cap));
    if (!p) throw CMemoryException();
    buffer_ = static_cast<uint8_t*>(p);
    capacity_ = static_cast<uint32_t>(cap);
}

// Bytes gained by a longer length are not cleared; Attach and LoadFile fill them right away. A
// shorter length pulls the position back but keeps the capacity.
void CMemFileExt::SetLength(uint64_t length) {
    if (length > UINT32_MAX) throw CMemoryException();
    const auto n = static_cast<uint32_t>(length);
    if (n > capacity_) GrowFile(n);
    if (position_ > n) position_ = n;
    length_ = n;
}

uint32_t CMemFileExt::Read(void* buffer, uint32_t count) {
    if (count == 0) return 0;
    if (!buffer) throw CInvalidArgException();
    // Seek may have put the position beyond the length; without this test the subtraction below
    // would wrap.
    if (position_ >= length_) return 0;
    const uint32_t n = std::min(count, length_ - position_);
    std::memcpy(buffer, buffer_ + position_, n);
    position_ += n;
    return n;
}

void CMemFileExt::Write(const void* buffer, uint32_t count) {
    if (count == 0) return;
    if (!buffer) throw CInvalidArgException();
    if (static_cast<uint64_t>(position_) + count > UINT32_MAX) throw CInvalidArgException();
    const uint32_t end = position_ + count;
    if (end > capacity_) GrowFile(end);
    std::memmove(buffer_ + position_, buffer, count);
    position_ = end;
    // Overwriting inside the content leaves the length alone: 4 bytes written at position 2 of 10
    // move the position to 6 and the length stays 10.
    if (position_ > length_) length_ = position_;
}

uint64_t CMemFileExt::Seek(int64_t offset, int origin) {
    int64_t target;
    switch (origin) {
        case begin: target = offset; break;
        case current: target = static_cast<int64_t>(position_) + offset; break;
        case end:
            // Counting from the end allows no step forward, whereas the other two origins may pass
            // the length.
            if (offset > 0) throw CFileException(CFileException::badSeek, "bad seek");
            target = static_cast<int64_t>(length_) + offset;
            break;
        default: return position_;
    }
    if (target < 0 || target > static_cast<int64_t>(UINT32_MAX))
        throw CFileException(CFileException::badSeek, "bad seek");
    // Room is made at once but length_ does not change, so Read gives 0 there until a Write
    // extends the content.
    if (static_cast<uint64_t>(target) > capacity_) GrowFile(static_cast<uint32_t>(target));
    position_ = static_cast<uint32_t>(target);
    return position_;
}

void CMemFileExt::Close() {
    // The buffer and its capacity stay for reuse; the key name goes, so Scramble and Unscramble
    // fail until a name is set again.
    position_ = length_ = 0;
    keyName_.clear();
    bound_.Close();
    boundPath_.clear();
}

std::u16string CMemFileExt::GetFileTitle() const {
    std::u16string title = fileName_;
    // Only the last extension is cut: "a.b.txt" gives "a.b".
    const size_t dot = title.find_last_of(u'.');
    if (dot != std::u16string::npos) title.resize(dot);
    return std::u16string(os::TruncateUnits(title, 256));
}

int CMemFileExt::Attach(const void* bytes, uint32_t count, std::u16string_view path,
                        std::u16string_view name) {
    keyName_.clear();
    fileName_.clear();
    filePath_.clear();
    EmptyContent();
    if (!bytes) return 0;
    try {
        SetLength(count);
    } catch (const CMemoryException&) {
        return 0;
    }
    if (count) std::memcpy(buffer_, bytes, count);
    // A given name wins over the one in the path, and the scramble key follows whichever was
    // taken.
    fileName_ = std::u16string(name.empty() ? std::u16string_view(FileNameOf(path)) : name);
    filePath_ = std::u16string(path);
    keyName_ = os::ToUpper(fileName_);
    return 1;
}

int CMemFileExt::LoadFile(std::u16string_view path) {
    keyName_.clear();
    fileName_.clear();
    EmptyContent();
    CDiskFile f;
    if (!f.Open(ToPath(path), CDiskFile::modeRead)) return 0;
    const uint64_t size = f.GetLength();
    // An empty file counts as a failed load, as does one whose size does not fit the 32-bit
    // length.
    if (size == 0 || size > UINT32_MAX) return 0;
    try {
        SetLength(size);
        const uint32_t got = f.Read(buffer_, static_cast<uint32_t>(size));
        // The file may have shrunk since its size was asked, so the length is what was really
        // read.
        length_ = got;
    } catch (const std::exception&) {
        EmptyContent();
        return 0;
    }
    position_ = 0;
    filePath_ = std::u16string(path);
    fileName_ = FileNameOf(path);
    keyName_ = os::ToUpper(fileName_);
    return 1;
}

int CMemFileExt::LoadFileAt(int folder, const char* name, std::u16string_view path, uint32_t largest) {
    keyName_.clear();
    fileName_.clear();
    filePath_.clear();
    EmptyContent();
    // The name is resolved inside the given folder descriptor. O_NOFOLLOW makes a link as last
    // component fail, and O_NONBLOCK keeps the open from waiting on a pipe without a writer.
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return 0;
    // A record file is a few kilobytes: the room a reused buffer has takes it in one read.
    constexpr uint32_t kFirstRoom = 16384;
    // One byte more than the largest tells a file too large; that byte must fit the content.
    largest = std::min(largest, UINT32_MAX - 1);
    const uint64_t limit = uint64_t{largest} + 1;
    uint32_t got = 0;
    bool ok = true;
    try {
        if (capacity_ < kFirstRoom) GrowFile(kFirstRoom);
        for (;;) {
            // A full buffer must grow before the read: asking for 0 bytes would return 0 and look
            // like the end of the file.
            if (got == capacity_) GrowFile(capacity_ + 1);
            // With largest = 100 the first read asks for 101 bytes: a file of 100 comes back short
            // and is accepted, while one of 101 or more fills the request and is refused.
            const auto room = static_cast<uint32_t>(std::min<uint64_t>(capacity_, limit) - got);
            const ssize_t n = ::read(fd, buffer_ + got, room);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            got += static_cast<uint32_t>(n);
            if (got > largest) {
                ok = false;
                break;
            }
            // A regular file's read comes back short only at its end.
            if (static_cast<uint32_t>(n) < room) break;
        }
    } catch (const CMemoryException&) {
        ok = false;
    }
    ::close(fd);
    if (!ok || got == 0) return 0;
    // The length is set after the whole read has succeeded, so bytes of a refused file never
    // become content.
    length_ = got;
    position_ = 0;
    filePath_.assign(path);
    const size_t cut = path.find_last_of(u"/\\");
    fileName_.assign(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
    keyName_.assign(fileName_);
    for (char16_t& c : keyName_) c = os::ToUpperChar(c);
    return 1;
}

bool CMemFileExt::Scramble(uint32_t offset, uint32_t count, uint32_t seedLength) {
    // Comparing count with the rest after the offset avoids the overflow that offset + count could
    // have. The offset test must come first, or that rest would wrap.
    if (keyName_.empty() || offset > length_ || count > length_ - offset) return false;
    ScrambleBytes(buffer_ + offset, count, ScrambleSeed(keyName_, seedLength), true);
    return true;
}

bool CMemFileExt::Unscramble(uint32_t offset, uint32_t count, uint32_t seedLength) {
    if (keyName_.empty() || offset > length_ || count > length_ - offset) return false;
    ScrambleBytes(buffer_ + offset, count, ScrambleSeed(keyName_, seedLength), false);
    return true;
}

// Gives 1 when the CRC matches and the bytes are unscrambled, 2 when it differs, 3 when nothing
// lies between the offset and the trailer, and 0 without a key name or a usable offset. An offset
// of -1 means the current position, which right after a load is 0 and therefore refused.
int CMemFileExt::VerifyCrcTrailer(int64_t offset, bool drop) {
    if (offset == -1) offset = position_;
    if (offset <= 0) return 0;
    if (keyName_.empty()) return 0;
    if (static_cast<uint64_t>(offset) + kTrailerSize >= length_) return 3;
    const uint32_t body = length_ - kTrailerSize;
    const uint32_t stored = os::LoadU32(buffer_ + body);
    // The CRC starts from the full length with the trailer and covers the bytes as stored, so it
    // must be checked before they are unscrambled. Because that happens in place, call this once
    // per load.
    if (stored != Crc32Update(length_, buffer_, body)) return 2;
    const auto off = static_cast<uint32_t>(offset);
    if (!Unscramble(off, body - off, length_)) return 0;
    if (drop) {
        length_ = body;
        if (position_ > length_) position_ = length_;
    }
    return 1;
}

bool CMemFileExt::BuildStored(bool withTrailer, uint32_t offset, std::vector<uint8_t>& out) const {
    // The work is done on a copy, so the content in memory stays readable after a save.
    out.assign(buffer_, buffer_ + length_);
    if (!withTrailer) return true;
    if (offset >= length_) return false;
    if (static_cast<uint64_t>(length_) + kTrailerSize > UINT32_MAX) return false;
    // Both seed and CRC use the length including the trailer, which is what length_ will be when
    // VerifyCrcTrailer meets the loaded file.
    const uint32_t stored = length_ + kTrailerSize;
    ScrambleBytes(out.data() + offset, length_ - offset, ScrambleSeed(keyName_, stored), true);
    // Taken after scrambling and before the trailer is added, in step with the check on loading.
    const uint32_t crc = Crc32Update(stored, out.data(), out.size());
    out.resize(out.size() + kTrailerSize);
    os::StoreU32(out.data() + length_, crc);
    return true;
}

int CMemFileExt::SaveFile(std::u16string_view path, bool withTrailer, uint32_t offset,
                          std::vector<uint8_t>* written) {
    if (written) written->clear();
    fileName_.clear();
    if (!buffer_ && length_ != 0) return 0;
    const fs::path target = ToPath(path);
    // BuildStored needs the key of the target's name, so with a trailer the names are set before
    // the save; without one, path and name are set again after it has succeeded.
    if (withTrailer) {
        filePath_ = std::u16string(path);
        fileName_ = FileNameOf(path);
        keyName_ = os::ToUpper(fileName_);
    }
    std::vector<uint8_t> bytes;
    // With no buffer and length 0 the bytes stay empty and an empty file is saved, with or without
    // a trailer.
    if (buffer_ && !BuildStored(withTrailer, offset, bytes)) return 0;

    // Write beside the target and rename over it: a full disk or a crash part-way leaves
    // the old file as it was.
    os::RemoveStaleSaveTemps(target);
    const fs::path temp = os::SaveTempPath(target);
    os::FileStep();
    // Never through a link put in the temporary's place: the bytes would go into the file it
    // names, wherever that lies.
    os::UniqueFd fd(os::OpenRegularFile(temp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) return 0;
    // A record another member of a shared folder's group made stays the group's, and open to
    // it whatever this user's umask gives a new file.
    const bool saved = os::TakeAccessOf(target, fd.get()) && os::WriteAll(fd.get(), bytes.data(), bytes.size()) &&
                       (::fsync(fd.get()) == 0 || errno == EINVAL);
    // Closing can still report a write error, so its result counts too; the temporary is removed
    // and the target has not been touched.
    if (!fd.Close() || !saved) {
        std::error_code ec;
        fs::remove(temp, ec);
        return 0;
    }
    if (!os::CommitSave(temp, target)) return 0;
    if (!withTrailer) {
        filePath_ = std::u16string(path);
        fileName_ = FileNameOf(path);
    }
    // The caller gets the bytes as they are on disk, with scrambling and trailer, and nothing
    // after a failure.
    if (written) written->insert(written->end(), bytes.begin(), bytes.end());
    return 1;
}

int CMemFileExt::SaveToString(std::u16string_view name, std::u16string_view path,
                              bool withTrailer, uint32_t offset, std::vector<uint8_t>& out) {
    out.clear();
    if (name.empty() || path.empty()) return 0;
    fileName_ = std::u16string(name);
    // No buffer and no length is a success with empty output, even when a trailer was asked for.
    if (!buffer_) return length_ == 0 ? 1 : 0;
    if (withTrailer) {
        filePath_ = std::u16string(path);
        // The key comes from the given name here, not from the path, so the bytes must later be
        // loaded under that name.
        keyName_ = os::ToUpper(name);
    }
    return BuildStored(withTrailer, offset, out) ? 1 : 0;
}

// Gives 1 when all content was appended, 2 when the limit cut it and 0 on failure, where the
// content is kept. The file stays open and locked between calls until another path or Close ends
// the binding.
int CMemFileExt::FlushToBoundFile(std::u16string_view path) {
    if (!bound_.IsOpen() || !os::EqualsNoCase(path, boundPath_)) {
        bound_.Close();
        boundPath_ = std::u16string(path);
        boundWritten_ = 0;
        if (!bound_.Open(ToPath(path), CDiskFile::modeWrite | CDiskFile::modeCreate |
                                           CDiskFile::modeNoTruncate | CDiskFile::shareExclusive))
            return 0;
    }
    if (!buffer_) return length_ == 0 ? 1 : 0;
    uint32_t n = length_;
    // A negative limit means none. With limit 100, 80 already written and 50 in memory, 20 are
    // appended; the other 30 are dropped and the result is 2. The count covers writes through this
    // binding, not what the file held before.
    if (boundLimit_ >= 0) {
        const uint64_t room =
            static_cast<uint64_t>(boundLimit_) > boundWritten_ ? boundLimit_ - boundWritten_ : 0;
        if (n > room) n = static_cast<uint32_t>(room);
    }
    try {
        bound_.Seek(0, CFile::end);
        bound_.Write(buffer_, n);
    } catch (const CFileException&) {
        return 0;
    }
    boundWritten_ += n;
    const bool cut = n < length_;
    EmptyContent();
    return cut ? 2 : 1;
}

// Opens and closes the file on each call, without lock or limit; a missing file is created. The
// content is emptied after success and kept after a failure.
int CMemFileExt::AppendToFile(std::u16string_view path) {
    fileName_.clear();
    CDiskFile f;
    if (!f.Open(ToPath(path), CDiskFile::modeWrite | CDiskFile::modeCreate | CDiskFile::modeNoTruncate))
        return 0;
    if (!buffer_) return length_ == 0 ? 1 : 0;
    try {
        f.Seek(0, CFile::end);
        f.Write(buffer_, length_);
        f.Close();
    } catch (const CFileException&) {
        return 0;
    }
    EmptyContent();
    return 1;
}

void CMemFileExt::SetBoundFileLimit(int64_t limit, bool reset) {
    boundLimit_ = limit;
    // Starts the count afresh without touching the file, so the full limit is available again.
    if (reset) boundWritten_ = 0;
}

void CMemFileExt::WriteString(std::u16string_view text) { StreamWriteString(*this, text); }
uint32_t CMemFileExt::ReadString(std::u16string& text) { return StreamReadString(*this, text); }
void CMemFileExt::WriteBlob(const void* bytes, uint32_t n) { StreamWriteBlob(*this, bytes, n); }
uint32_t CMemFileExt::ReadBlob(void* buffer, uint32_t capacity, uint32_t* storedSize) {
    // No block inside the content can be longer than the content itself, so its length goes along
    // as the upper bound.
    const uint32_t largest = length_;
    return StreamReadBlob(*this, buffer, capacity, storedSize, &largest);
}
