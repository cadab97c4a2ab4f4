/*
 * Prepares a card through the library's own calls and compares cards by the contents of their
 * files. A preparation runs in a fixed order, library preparation, patient file, settings file,
 * and stops at the first step that fails. The comparison blanks the bytes that may legitimately
 * differ before it looks for differences. Nothing is kept between calls except what is on the
 * card.
 */
#include "program_preparation.h"

#include <algorithm>

#include "card_access.h"
#include "cardlib/backup_file_format.h"
#include "cardlib/control_file_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod_api.h"
#include "os/bytes.h"

namespace cardtest {

using namespace plexmod;

// Byte 0 is the size modulo 256: 188 for 700 bytes, 20 for 1300, so files of these two sizes
// differ from the start.
std::vector<uint8_t> PatientBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + size);
    return bytes;
}

bool PrepareAsTheProgramDoes(uint32_t drive, size_t patientBytes, int32_t kind) {
    CardPrepareRequest r{drive, 0, -1, 0, kPrepareBackupInUse, 0, u"ID", 0, 0};
    if (CardPrepare(&r) != 1) return false;
    auto files = OpenCardFiles(drive);
    return files && files->Replace("HMPATR01.PTF", PatientBytes(patientBytes)) &&
           CardWriteConfigFile(drive, kind, 0, 0) == 1;
}

bool PutEarlierRecording(uint32_t drive, size_t slot) {
    auto files = OpenCardFiles(drive);
    uint8_t rec[logfile::kRecordSize];
    // The record is read, changed and written back whole, so its other bytes keep their values.
    if (!files || !files->ReadAt(logfile::kFileName, slot * sizeof rec, rec, sizeof rec)) return false;
    for (size_t at : {logfile::kLength1, logfile::kLength2, logfile::kLength3}) os::StoreU32(rec + at, 100);
    rec[logfile::kState] = logfile::kStateRecorded;
    return files->WriteAt(logfile::kFileName, slot * sizeof rec, rec, sizeof rec);
}

namespace {

void WithoutFatFingerprint(uint8_t* header) {
    // The + 1 takes in the byte at kPartialFatCrc itself.
    std::fill(header + cec::kCrcOfFatCrcs, header + cec::kPartialFatCrc + 1, 0);
    std::fill(header + cec::kCheckBytes, header + cec::kCheckBytes + 4, 0);
}

}  // namespace

// Both sets are taken by value because the blanking below changes them.
std::string Differing(CardFileSet a, CardFileSet b) {
    for (CardFileSet* files : {&a, &b}) {
        auto control = files->find(cec::kFileName);
        auto copies = files->find(backup::kFileName);
        // A control file of any other size is compared as it is, since the header offsets might
        // lie outside it.
        if (control != files->end() && control->second.size() == cec::kSize) WithoutFatFingerprint(control->second.data());
        if (copies == files->end() || copies->second.size() != backup::kFileSize) continue;
        auto& bytes = copies->second;
        std::fill(bytes.begin() + backup::kControlCrc0, bytes.begin() + backup::kControlCrc0 + 4, 0);
        for (size_t i = 0; i < backup::kCopies; ++i)
            WithoutFatFingerprint(&bytes[backup::kControlCopies + i * backup::kCopySize]);
    }
    std::string names;
    for (const auto& [name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes) names += name + " ";
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) names += name + " ";
    return names;
}

}  // namespace cardtest
