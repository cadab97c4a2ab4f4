/*
 * Converts a patient record to and from a binary layout held in a CMemFileExt: magic, id, four
 * texts, sex, time, flags, value and a keyed text map. WritePatientFile and ReadPatientFile must
 * agree on that order; the load, save and byte string functions wrap them. Reading fills a copy
 * and commits it last, so a rejected buffer leaves the record given to ReadPatientFile unchanged.
 */
#include "card/patient_file.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "core/memfile.h"
#include "os/bytes.h"
#include "os/format.h"
#include "os/text.h"
#include "records/record_info.h"

namespace card {
namespace {

void WriteU32(CMemFileExt& f, uint32_t v) {
    uint8_t b[4];
    os::StoreU32(b, v);
    f.Write(b, 4);
}

void WriteU64(CMemFileExt& f, uint64_t v) {
    uint8_t b[8];
    os::StoreU64(b, v);
    f.Write(b, 8);
}

// A counted UTF-16 string whose count is checked against the bytes left.
bool ReadText(os::ByteReader& r, std::u16string& out) {
    uint32_t n = 0;
    return r.U32(n) && r.U16String(n, out);
}

}  // namespace

PatientFile::PatientFile() = default;

void PatientFile::Reset() {
    for (auto& t : texts) t.clear();
    sex = 2;
    recordTime = DefaultRecordStartTime();
    MakeRecordId(id);
    flags = kPatientHasTextMap;
    value = 0;
    textMap.clear();
}

void PatientFile::SetAgeUnit(int index) { textMap[kKeyAgeUnit] = os::Format(u"%d", index); }

// False covers both a missing key and text that does not scan as a number; GetValue tells the two
// apart.
bool PatientFile::GetIntValue(int32_t key, int32_t& out) const {
    auto it = textMap.find(key);
    return it != textMap.end() && os::ScanOne(it->second, out);
}

// Empty text is ignored, so it neither adds a key nor erases an earlier value.
void PatientFile::SetValue(int32_t key, std::u16string_view text) {
    if (!text.empty()) textMap[key] = std::u16string(text);
}

bool PatientFile::GetValue(int32_t key, std::u16string& out) const {
    out.clear();
    auto it = textMap.find(key);
    if (it == textMap.end()) return false;
    out = it->second;
    return true;
}

// Changes p as well: its id goes through MakeRecordId on each write, even if storing the result
// then fails.
void WritePatientFile(PatientFile& p, CMemFileExt& f) {
    MakeRecordId(p.id);
    // The map is written unconditionally below, and the reader takes it only when this flag is
    // set.
    p.flags |= kPatientHasTextMap;
    f.SetLength(0);
    WriteU32(f, kPatientFileMagic);
    f.WriteBlob(p.id.data(), kPatientIdBytes);
    f.WriteString(p.texts[kTextAge]);
    f.WriteString(p.texts[kTextNumber]);
    f.WriteString(p.texts[kTextName]);
    f.WriteString(p.texts[kTextModel]);
    WriteU32(f, static_cast<uint32_t>(p.sex));
    WriteU64(f, static_cast<uint64_t>(p.recordTime));
    WriteU32(f, p.flags);
    WriteU32(f, static_cast<uint32_t>(p.value));
    WriteU32(f, static_cast<uint32_t>(p.textMap.size()));
    for (const auto& [key, text] : p.textMap) {
        WriteU32(f, static_cast<uint32_t>(key));
        f.WriteString(text);
    }
}

bool ReadPatientFile(PatientFile& patient, CMemFileExt& f) {
    uint8_t magic[4];
    f.Seek(0, CFile::begin);
    if (f.Read(magic, 4) != 4 || os::LoadU32(magic) != kPatientFileMagic) {
        f.Close();
        return false;
    }
    if (f.VerifyCrcTrailer(-1, false) != 1) return false;

    // The trailer stays in the buffer; nothing is read from it.
    const uint32_t end = static_cast<uint32_t>(f.GetLength()) - CMemFileExt::kTrailerSize;
    os::ByteReader r(f.GetBufferPtr() + 4, end - 4);
    // Fields the file lacks keep the caller's values: older files leave flags, value and textMap
    // alone. LoadPatientFile resets first, so there they are defaults; PatientFileFromBytes does
    // not reset.
    PatientFile p = patient;
    uint32_t idBytes = 0;
    if (!r.U32(idBytes) || idBytes > r.Remaining()) return false;
    p.id.fill(0);
    // A longer id is cut and its rest skipped, which keeps the reader aligned on the next field; a
    // shorter one stays padded with zeros.
    const uint32_t kept = std::min(idBytes, kPatientIdBytes);
    uint32_t sex = 0;
    uint64_t time = 0;
    if (!r.Bytes(p.id.data(), kept) || !r.Skip(idBytes - kept) || !ReadText(r, p.texts[kTextAge]) ||
        !ReadText(r, p.texts[kTextNumber]) || !ReadText(r, p.texts[kTextName]) || !ReadText(r, p.texts[kTextModel]) ||
        !r.U32(sex) || !r.U64(time))
        return false;
    p.sex = static_cast<int32_t>(sex);
    p.recordTime = static_cast<int64_t>(time);

    // Files written before the flags existed end here.
    if (!r.AtEnd()) {
        uint32_t flags = 0, value = 0;
        if (!r.U32(flags) || !r.U32(value)) return false;
        p.flags = flags;
        p.value = static_cast<int32_t>(value);
        if (flags & kPatientHasTextMap) {
            p.textMap.clear();
            uint32_t count = 0;
            // An entry takes at least a key and a string count.
            if (!r.U32(count) || count > r.Remaining() / 8) return false;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t key = 0;
                std::u16string text;
                if (!r.U32(key) || !ReadText(r, text)) return false;
                // A repeated key keeps its last text.
                p.textMap[static_cast<int32_t>(key)] = std::move(text);
            }
        }
    }
    // The reader works on f's buffer, so closing has to wait until parsing is done.
    f.Close();
    patient = std::move(p);
    return true;
}

bool LoadPatientFile(const std::u16string& path, PatientFile& patient) {
    // Resetting first means a failed load leaves default values, not the previous patient's data.
    patient.Reset();
    CMemFileExt f(4096);
    return f.LoadFile(path) && ReadPatientFile(patient, f);
}

bool SavePatientFile(PatientFile& patient, const std::u16string& path) {
    CMemFileExt f(4096);
    try {
        WritePatientFile(patient, f);
    } catch (const std::exception&) {
        return false;
    }
    return f.SaveFile(path, true, kPatientScrambleOffset) == 1;
}

bool PatientFileFromBytes(PatientFile& patient, const std::string& bytes, std::u16string_view name) {
    // Attach is given a 32-bit size; one byte more than UINT32_MAX would be cast to 0.
    if (bytes.size() > UINT32_MAX) return false;
    CMemFileExt f(4096);
    if (!f.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()), name, name)) return false;
    return ReadPatientFile(patient, f);
}

bool PatientFileToBytes(PatientFile& patient, std::u16string_view name, std::string& out) {
    // Cleared up front so that a failed write or store leaves out empty.
    out.clear();
    CMemFileExt f(4096);
    std::vector<uint8_t> stored;
    try {
        WritePatientFile(patient, f);
    } catch (const std::exception&) {
        return false;
    }
    if (!f.SaveToString(name, name, true, kPatientScrambleOffset, stored)) return false;
    out.assign(stored.begin(), stored.end());
    return true;
}

}  // namespace card
