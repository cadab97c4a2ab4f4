/*
 * Prepares a card so that a hookup cut off midway can be settled later. A pending record, holding
 * the card's mark from before, the settings and the new patient file, is written first, then the
 * card is initialised, then the patient data follows. A file card keeps the record as a file of
 * its own; an area card keeps it in the patient blob's place, so there it also carries the old
 * patient data. FinishInterruptedHookup compares the card's present mark with the recorded one: a
 * change means the initialisation landed and the new data is completed, otherwise the old data
 * stands.
 */
#include "card/pending_hookup.h"

#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/patient_file.h"
#include "card_file_access.h"
#include "cardlib/card_info_format.h"
#include "cardlib/log_file_format.h"
#include "core/checksum.h"
#include "os/bytes.h"
#include "os/file_step.h"
#include "plexmod_call.h"

namespace card {
namespace {

namespace ord = plexmod::ord;

constexpr char kPatientFile[] = "HMPATR01.PTF";

std::span<const uint8_t> Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// What tells one preparation of the card from the next (see the header).
bool CardMark(CardSession& session, int32_t& mark, int64_t& time) {
    // The "unknown" values. An area card's count is read as 16 bits, 0 to 65535, so it can never
    // equal -1.
    mark = -1;
    time = 0;
    if (session.IsAreaCard()) {
        // From the card, not from the session's copy: a preparation that failed to write has
        // changed the copy already.
        CardRecord r{};
        if (!CallCardLibrary<ord::CardAreaReadInfo>(uint8_t{0}, intptr_t{session.DeviceHandle()}, r.data(),
                                                    session.ImageFlag()))
            return false;
        mark = os::LoadU16(r.data() + plexmod::cardinfo::kPrepareCount);
        time = static_cast<int64_t>(os::LoadU64(r.data() + plexmod::cardinfo::kPrepareTime));
        return true;
    }
    const uint32_t drive = session.DriveLetter();
    // The library call needs a place for the previous slot; its value is not used.
    int32_t previous = 0;
    uint8_t log[plexmod::logfile::kRecordSize] = {};
    // A failed call counts as a card without log slots, not as an error. mark is reset because the
    // call was given its address.
    if (!CallCardLibrary<ord::CardGetLogSlots>(uint8_t{0}, drive, &mark, &previous)) {
        mark = -1;  // a card never prepared
        return true;
    }
    if (CallCardLibrary<ord::CardReadLogRecord>(uint8_t{0}, drive, static_cast<uint8_t*>(log)))
        time = static_cast<int64_t>(os::LoadU64(log + plexmod::logfile::kStartTime));
    return true;
}

bool Prepared(CardSession& session, const PendingHookup& p) {
    int32_t mark = -1;
    int64_t time = 0;
    // Either value changing is enough, so a count that came round to the same number is still told
    // apart by its time. A mark that cannot be read counts as not prepared.
    return CardMark(session, mark, time) && (mark != p.markBefore || time != p.timeBefore);
}

bool ReadBlob(CardSession& session, std::string& bytes) {
    return CallCardLibrary<ord::CardAreaReadDataBlob>(uint8_t{0}, intptr_t{session.DeviceHandle()}, &bytes,
                                                      session.ImageFlag());
}

bool WriteBlob(CardSession& session, const std::string& bytes) {
    // An image card's area lies in a file of its file system: a damaged one is not written.
    if (session.kind == kAreaImageCard && ImageCardVolumeDamaged(session.DriveLetter())) return false;
    os::FileStep();
    return CallCardLibrary<ord::CardAreaWriteDataBlob>(uint8_t{0}, intptr_t{session.DeviceHandle()},
                                                       static_cast<const std::string*>(&bytes), session.ImageFlag());
}

std::string AsString(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

bool WriteFileCard(CardSession& session, PendingHookup& p) {
    const char16_t letter = session.DriveLetter();
    // The record must be on the card before StartCardInit can change the mark; written later, a
    // cut in between would leave nothing to finish from.
    if (!ReplaceCardFile(letter, kPendingHookupFile, PendingHookupToBytes(p))) return false;
    os::FileStep();
    if (!StartCardInit(session)) {
        // The initialisation may have landed before the failure. The mark decides: changed, the
        // new patient and settings are written; unchanged, only the record is removed. The caller
        // is told of a failure either way.
        FinishInterruptedHookup(session);
        return false;
    }
    // The state has changed: from here a cut is finished at the next look.
    if (!session.WriteFilePatientFile() || !session.WriteConfigFile()) return false;
    // Last, because the record is what lets a cut during the writes above be repaired.
    return RemoveCardFile(letter, kPendingHookupFile);
}

bool WriteAreaCard(CardSession& session, PendingHookup& p) {
    std::string before;
    // The record is about to overwrite this blob, so the old bytes have to travel inside it.
    if (ReadBlob(session, before)) p.patientBefore = std::move(before);
    if (!WriteBlob(session, AsString(PendingHookupToBytes(p)))) {
        // If the record did reach the card whole, this puts the old patient bytes back.
        FinishInterruptedHookup(session);
        return false;
    }
    os::FileStep();
    if (!WriteCardFile(session)) {
        FinishInterruptedHookup(session);
        return false;
    }
    // Writing the plain patient bytes also removes the record, as both share the one blob.
    if (!WriteBlob(session, p.patient)) return false;
    session.UpdateAreaTimeZone();  // the recorder keeps its own zone when this fails
    return true;
}

}  // namespace

std::vector<uint8_t> PendingHookupToBytes(const PendingHookup& p) {
    os::ByteWriter w;
    // The order and widths are mirrored in PendingHookupFromBytes; a change here needs the same
    // change there.
    w.U32(pending::kMagic);
    w.U32(pending::kVersion);
    w.I32(p.markBefore);
    w.I64(p.timeBefore);
    w.I32(p.kind);
    w.I32(p.pacemakerMode);
    w.I32(p.speedCode);
    w.U32(static_cast<uint32_t>(p.patientBefore.size()));
    w.Bytes(p.patientBefore.data(), p.patientBefore.size());
    w.U32(static_cast<uint32_t>(p.patient.size()));
    w.Bytes(p.patient.data(), p.patient.size());
    // The checksum is computed before U32 appends it, so it covers every byte but its own four.
    w.U32(Crc32Update(0, w.Buffer().data(), w.Size()));
    return std::move(w.Buffer());
}

// Also serves as the test of what a blob holds: an ordinary patient blob is expected to fail here,
// and callers take nullopt as "no pending record".
std::optional<PendingHookup> PendingHookupFromBytes(const std::string& bytes) {
    os::ByteReader r(bytes.data(), bytes.size());
    // The 12 bytes are the two text lengths and the checksum, four each. The check also keeps the
    // subtraction of 4 below from wrapping.
    if (bytes.size() < pending::kFixedSize + 12) return std::nullopt;
    const uint32_t crc = os::LoadU32(reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - 4);
    if (Crc32Update(0, bytes.data(), bytes.size() - 4) != crc) return std::nullopt;
    PendingHookup p;
    uint32_t magic = 0, version = 0, n = 0;
    if (!r.U32(magic) || magic != pending::kMagic || !r.U32(version) || version != pending::kVersion) return std::nullopt;
    if (!r.I32(p.markBefore) || !r.I64(p.timeBefore) || !r.I32(p.kind) || !r.I32(p.pacemakerMode) ||
        !r.I32(p.speedCode))
        return std::nullopt;
    for (std::string* text : {&p.patientBefore, &p.patient}) {
        // The length is tested against the bytes left before the span is taken.
        if (!r.U32(n) || n > pending::kPatientLimit || n > r.Remaining()) return std::nullopt;
        const auto span = r.Span(n);
        text->assign(span.begin(), span.end());
    }
    // Exactly the checksum must be left over; extra bytes mean the lengths do not fit the data.
    if (r.Remaining() != 4) return std::nullopt;
    return p;
}

bool WritePreparedCard(CardSession& session) {
    if (!session.HasDrive()) return false;
    if (session.IsAreaCard() && !session.HasValidHandle()) return false;
    // A hookup that an earlier cut left is settled before this one takes its "before".
    FinishInterruptedHookup(session);
    // A card whose mark cannot be read (a damaged information record) keeps the "unknown"
    // mark, which any preparation that lands replaces.
    PendingHookup p;
    CardMark(session, p.markBefore, p.timeBefore);
    const auto& s = session.hookup.settings;
    p.kind = s.kind;
    p.pacemakerMode = s.pacemakerMode;
    p.speedCode = s.speedCode;
    // Encoded before this hookup writes anything, so a patient file that cannot be encoded starts
    // no preparation.
    if (!PatientFileToBytes(session.hookup.patient, kPatientFileName, p.patient)) return false;
    return session.IsAreaCard() ? WriteAreaCard(session, p) : WriteFileCard(session, p);
}

// True also means there was nothing to settle, or that an area card could not be read. False means
// no drive, or a write or removal that failed.
bool FinishInterruptedHookup(CardSession& session) {
    if (!session.HasDrive()) return false;
    if (session.IsAreaCard()) {
        std::string bytes;
        if (!session.HasValidHandle() || !ReadBlob(session, bytes)) return true;
        const auto p = PendingHookupFromBytes(bytes);
        if (!p) return true;
        // One write both restores or completes the patient data and replaces the record.
        return WriteBlob(session, Prepared(session, *p) ? p->patient : p->patientBefore);
    }
    const char16_t letter = session.DriveLetter();
    if (!CardFileExists(letter, kPendingHookupFile)) return true;
    std::string bytes;
    // The limit fits two patient texts of full size and the 44 bytes of other fields that
    // PendingHookupToBytes writes.
    const auto p = ReadCardFile(letter, kPendingHookupFile, bytes, pending::kPatientLimit * 2 + 64)
                       ? PendingHookupFromBytes(bytes)
                       : std::nullopt;
    // An unreadable record, or a card whose mark did not change, skips the writes: the patient
    // file is written only after the initialisation, so the old one is still in place.
    if (p && Prepared(session, *p)) {
        os::FileStep();
        if (!ReplaceCardFile(letter, kPatientFile, Span(p->patient))) return false;
        os::FileStep();
        // The settings come from the record, since the session may by now hold those of another
        // hookup.
        if (!CallCardLibrary<ord::CardWriteConfigFile>(uint8_t{0}, uint32_t{letter}, p->kind, p->pacemakerMode,
                                                       p->speedCode))
            return false;
    }
    return RemoveCardFile(letter, kPendingHookupFile);
}

std::string PatientBytesOfBlob(CardSession& session, std::string bytes) {
    // Picks the same side as FinishInterruptedHookup but writes nothing, so a reader gets the
    // right patient data from an unsettled card.
    if (const auto p = PendingHookupFromBytes(bytes)) return Prepared(session, *p) ? p->patient : p->patientBefore;
    return bytes;
}

}  // namespace card
