// The ".beq", ".acc" and ".pef" side files of a reading: their header writers, the two
// conversions of a card with files' motion file ("HMHLTR01.XLD") and event file
// ("HMMISC01.USD"), and the area-card entries that finish them from the sector decoder.
// Nothing here shows a message: failures are logged and reported to the caller, which runs
// on a reading thread and hands them to the window that shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "card/card_file_source.h"
#include "card/sector_decoder.h"
#include "core/file.h"
#include "core/memfile.h"

inline constexpr int kAuxSourceFileCard = 1;
inline constexpr int kAuxSourceAreaCard = 2;
inline constexpr int kAuxSourceAreaImage = 3;

inline constexpr char16_t kEventFileName[] = u"HMMISC01.USD";

struct AuxConversionResult {
    enum class Status { Nothing, Written, ReadFailed, WriteFailed };
    Status status = Status::Nothing;
    uint32_t filesWritten = 0;
    std::vector<size_t> failedParts;  // parts whose file could not be saved
    std::string error;                // what failed, for the caller to report
};

struct MotionConversionRequest {
    int sourceKind = 0;
    ICardFileSource* files = nullptr;       // the card's files (kind 1)
    const uint8_t* logRecord = nullptr;     // the current 512-byte LOG record
    const uint8_t* cardInfo = nullptr;      // an area card's information record
    double partLengthMs = 0;                // used with several parts
    std::u16string pathPrefix;              // the record folder with a trailing separator
    std::vector<std::u16string> partNames;  // at least one
    bool writeBeq = false;                  // the status bytes also give ".beq" files
};

struct EventConversionRequest {
    int sourceKind = 0;
    ICardFileSource* files = nullptr;  // kind 1
    uint16_t key = 0;                  // the sample file's check seed; 0 for area cards
    uint16_t recordLimit = 0;
    double msPerSector = 0;
    std::u16string pathPrefix;
    uint32_t sectorsPerPart = 0;       // used with several parts
    std::vector<std::u16string> partNames;
    const std::vector<EventSectorRecord>* events = nullptr;  // required for kinds 2 and 3
};

// Header writers: seek to 0 and write the whole header; CFile errors propagate.
void WriteAuxFileHeader(CFile& file, uint16_t periodMs, uint32_t count, uint8_t startVoltage,
                        uint8_t endVoltage);
void WriteAccFileHeader(CFile& file, uint32_t count, uint16_t rate, uint16_t startOffsetMs,
                        std::optional<uint16_t> summaryFlag, std::optional<uint32_t> summaryOffset);
void WritePefFileHeader(CFile& file, uint16_t entries);

// Writes the ".beq" header into an existing file; false when it cannot be opened or written.
bool WriteBeqFileHeader(std::u16string_view path, uint16_t periodMs, uint32_t count,
                        uint8_t startVoltage, uint8_t endVoltage);
// Finishes a ".acc": appends the summary of 2-second means of its first `count` values (as
// many as the file holds) and rewrites the header. False when nothing could be done.
bool AddAccSummary(std::u16string_view path, uint32_t count, uint16_t rate, uint16_t startOffsetMs);

// Append n values (n bytes), after a zero header when asked, to the file at path through
// the memory file, and add n to the counter. 1 done (or nothing to do), 0 on a write failure.
int AppendAccSamples(CMemFileExt& memory, const int16_t* values, uint32_t n, uint32_t& counter,
                     std::u16string_view path, bool withHeader);
int AppendBeqBytes(CMemFileExt& memory, uint32_t& counter, std::u16string_view path,
                   const uint8_t* bytes, uint32_t n, bool withHeader);

void DeleteAuxFiles(std::u16string_view name, std::u16string_view folder);

// ".acc" (and ".beq") files from the motion file of a card with files; other kinds give
// nothing. A read error ends the reading, the files are finished with what was read and the
// error is reported as ReadFailed.
AuxConversionResult ConvertCardHolterFile(const MotionConversionRequest& request);
// ".pef" files from the event records; with several parts each event goes to the part its
// time falls into.
AuxConversionResult ConvertCardMiscFile(const EventConversionRequest& request);

// Area-card entries. Area cards keep no motion file the program can read: the motion data
// flag only tells the caller how much of the progress the reading takes.
bool ConvertAreaMotionData(const SectorDecoder& decoder);
// The part's ".pef" from the decoder's event list; the events flag, false when the file
// could not be saved.
bool WriteAreaEventFile(const SectorDecoder& decoder, const std::u16string& pathPrefix, int rate,
                        int channels, const uint8_t* cardInfo, const std::u16string& partName);
// Writes the part's ".beq" header once its bytes are on disk; false when it could not.
bool FinishBeqFile(const SectorDecoder& decoder, std::u16string_view beqPath, int rate, int channels,
                   uint8_t startVoltage, uint8_t endVoltage);
