/*
 * Builds what the road tests feed the program and reads back what the program leaves, so that a
 * test can compare the two. Records and beat tables are written through the record and format
 * code, while databases are read with SQLite directly. Most readers report a failure in their
 * result, as an empty value, -1 or a row in angle brackets, and leave the judging to the test;
 * AddRecord and the fixture's card methods assert instead. Card access goes through the
 * HW_DRIVE_MAP variable, which has to be set before a card session looks for a drive.
 */
#include "road_fixture.h"

#include <sqlite3.h>

#include <sstream>
#include <stdlib.h>
#include <sys/wait.h>

#include "card_fixture.h"
#include "records/record_info.h"
#include "records/rif_format.h"

namespace road {

// Returns void because ASSERT_TRUE can only leave a function without a result. A caller that must
// stop on a failed save has to check for it itself.
void AddRecord(const fs::path& program, const char16_t* name, const char16_t* patient, int64_t imported, bool data,
               int64_t start, int parts, int seconds) {
    const fs::path folder = program / "HRDATA";
    fs::create_directories(folder);
    RecordInfo r;
    r.Reset(nullptr, 3, 0);
    r.name = name;
    r.familyName = patient;
    r.dataFileName = std::u16string(name) + u".dat";
    // Samples of one channel: 3600 seconds at 200 Hz give 720000.
    r.signal.sampleCount = 200 * seconds;
    r.startTime = start;
    r.importTime = imported;
    // A record in one part keeps the flag and the part list as Reset left them. With 3 parts,
    // 720000 samples become 240000 each; the offsets derive from these counts, so they are
    // recomputed last.
    if (parts > 1) {
        r.flags |= rif::kFlagMultiPart;
        r.parts.resize(parts);
        for (auto& p : r.parts) p.sampleCount = r.signal.sampleCount / parts;
        r.RecomputePartOffsets();
    }
    ASSERT_TRUE(r.SaveAs(os::FromUtf8((folder / (os::ToUtf8(name) + ".rif")).string())));
    if (!data) return;
    const fs::path dat = folder / (os::ToUtf8(name) + ".dat");
    std::ofstream(dat).close();
    // Growing the empty file fills it with zero bytes: 720000 samples of 3 channels at 2 bytes
    // make 4320000. The count is widened first so that the product is formed in 64 bits.
    fs::resize_file(dat, uint64_t{r.signal.sampleCount} * 3 * 2);
}

// Rows of a query through the library, each row's columns joined by '|'.
std::vector<std::string> Query(const fs::path& db, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* h = nullptr;
    // Read-only, so a missing database is reported and not created. The failure comes back as a
    // row in angle brackets, which shows up in the test's comparison.
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed too.
        sqlite3_close(h);
        return {"<cannot open " + db.string() + ">"};
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = sqlite3_column_text(st, i);
                // SQLite returns a null pointer for NULL, so NULL and an empty text both read as
                // an empty column.
                row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(row);
        }
    } else {
        rows.push_back(std::string("<") + sqlite3_errmsg(h) + ">");
    }
    // The statement goes before its connection, which would otherwise refuse to close. Finalizing
    // a null statement, after a failed prepare, does nothing.
    sqlite3_finalize(st);
    sqlite3_close(h);
    return rows;
}

// Each step runs only while `ok` holds, yet the cleanup is always reached. Unlike Query, this
// opens for writing and creates the file if it is missing.
bool Exec(const fs::path& db, const std::string& sql, const std::vector<std::u16string>& texts) {
    sqlite3* h = nullptr;
    bool ok = sqlite3_open(db.c_str(), &h) == SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
    // Parameters count from 1 and the length is in bytes, two for each UTF-16 unit.
    // SQLITE_TRANSIENT makes SQLite keep its own copy of the text.
    for (size_t i = 0; ok && i < texts.size(); ++i)
        ok = sqlite3_bind_text16(st, static_cast<int>(i + 1), texts[i].data(),
                                 static_cast<int>(texts[i].size() * 2), SQLITE_TRANSIENT) == SQLITE_OK;
    // Only a statement that finishes in one step succeeds: one that yields a row, such as a SELECT
    // with results, returns false.
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    sqlite3_close(h);
    return ok;
}

// A UTF-16LE log as UTF-8 text.
std::string ReadLog(const fs::path& file) {
    const std::string bytes = os_testing::ReadWholeFile(file);
    std::u16string text;
    // Pairs bytes low first, so 0x2D 0x4E becomes 0x4E2D. The casts to uint8_t keep a byte above
    // 0x7F from being sign-extended over the other half. An odd last byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return os::ToUtf8(text);
}

CardView ReadCard(const fs::path& driveMap, char16_t letter) {
    CardView v;
    ::setenv("HW_DRIVE_MAP", driveMap.c_str(), 1);
    {
        // Declared before the session, so it outlives it; both are gone before the variable is
        // cleared.
        cardtest::InjectedDrives table({cardtest::Drive(letter)});
        card::CardSession s;
        v.detected = s.DetectCard();
        // A detected card whose state can't be read gives -1, the same value as no card;
        // `detected` tells them apart.
        if (v.detected && !s.GetState(v.state)) v.state = -1;
        if (v.detected && card::ReadAllCardFile(s)) {
            v.patientRead = true;
            v.patientName = s.hookup.patient.texts[card::kTextName];
            v.patient = s.hookup.patient;
        }
    }
    ::unsetenv("HW_DRIVE_MAP");
    return v;
}

// The exit code of a read-only check of the FAT volume, and what it said.
int CheckVolume(const fs::path& image, std::string& said) {
    const fs::path out = image.string() + ".fsck";
    // -n keeps the check from changing the image. The quotes let the path hold spaces, but it must
    // not hold a single quote.
    const int rc = std::system(("fsck.fat -n '" + image.string() + "' >'" + out.string() + "' 2>&1").c_str());
    said = os_testing::ReadWholeFile(out);
    // -1 stands for a shell that could not be started or did not exit normally.
    return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The name of the one record of the folder; empty when there is none or more than one.
std::string OnlyRecord(const fs::path& records) {
    // With the error code, a folder that can't be opened lists nothing and so gives the empty
    // name.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(records, ec))
        if (e.path().extension() == ".rif") names.push_back(e.path().stem().string());
    return names.size() == 1 ? names[0] : std::string();
}

// The beat table the analysis would write: one normal beat at each generated beat.
void WriteBeatTable(const fs::path& file, const cardgen::SyntheticEcg& ecg) {
    std::vector<uint8_t> bytes(ebt::kHeaderSize + ecg.beats.size() * ebt::kRecordSize);
    os::StoreU32(bytes.data(), ebt::kMagic);
    os::StoreU32(bytes.data() + 4, ebt::kVersion);
    os::StoreU32(bytes.data() + 8, ebt::kRecordSize);
    for (size_t i = 0; i < ecg.beats.size(); ++i) {
        BeatInfoRecord r;
        // From milliseconds to a sample index: 800 ms at 200 Hz is sample 160. At that rate a
        // 32-bit product would overflow after about six hours, hence the 64-bit step.
        r.position = static_cast<uint32_t>(uint64_t(ecg.beats[i].timeMs) * ecg.sampleRate / 1000);
        r.code = beatcode::kN;
        r.labelMarker = 127;
        r.templateNo = 1;
        r.st[0] = r.st[1] = r.st[2] = 0xFFFF;
        EncodeBeatRecord(r, bytes.data() + ebt::kHeaderSize + i * ebt::kRecordSize);
    }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What the reading of a card with files must write from the recorder's samples with the
// 50 Hz notch and the baseline filter: each channel through both filters as one stream, the
// baseline filter's delay dropped at the start and made up at the end, where the stream's
// last filtered values, last value first, go on through the baseline filter; frames of all
// channels interleaved, as many as the recorder wrote.
std::vector<uint16_t> FilteredFrames(const cardgen::GroundTruth& truth, int rate) {
    // Needs at least one channel, and every channel as long as the first.
    const size_t channels = truth.samples.size(), n = truth.samples[0].size();
    CNotchFilter notch;
    notch.SetParameters(50.0f, float(rate), static_cast<int>(channels));
    // Serves only to learn the delay at this rate; the filtering uses a new baseline filter for
    // each channel, so no channel sees another's history.
    CECGBaseLineFIRFilter probe;
    probe.SetSampleRate(rate);
    const size_t d = static_cast<size_t>(probe.GetGroupDelay());
    std::vector<uint16_t> frames(n * channels);
    for (size_t ch = 0; ch < channels; ++ch) {
        std::vector<uint16_t> x = truth.samples[ch];
        notch.FilterInPlace(x.data(), static_cast<int>(ch), static_cast<int>(n));
        CECGBaseLineFIRFilter baseline;
        baseline.SetDcOffset(2047);
        baseline.SetSampleRate(rate);
        const SampleHistory none;
        auto* y = reinterpret_cast<int16_t*>(x.data());
        baseline.FilterInPlace(y, static_cast<int>(n), &none);
        // With n = 1000 and d = 100, frames 0 to 899 take the filtered values 100 to 999. The
        // condition adds d instead of subtracting it from the unsigned n.
        for (size_t t = 0; t + d < n; ++t) frames[t * channels + ch] = static_cast<uint16_t>(y[t + d]);
        // The recordings compared here are far longer than the delay.
        std::vector<int16_t> mirrored(y + n - d, y + n), end(d);
        std::reverse(mirrored.begin(), mirrored.end());
        // Must be the same filter object, since it continues the stream just filtered. Its d
        // outputs fill the last frames, 900 to 999 in the example above.
        baseline.Filter(mirrored.data(), end.data(), static_cast<int>(d), nullptr);
        for (size_t i = 0; i < d; ++i) frames[(n - d + i) * channels + ch] = static_cast<uint16_t>(end[i]);
    }
    return frames;
}

std::vector<std::string> ToolkitWarnings(const std::string& stderrText) {
    std::vector<std::string> found;
    std::istringstream in(stderrText);
    for (std::string line; std::getline(in, line);)
        for (const char* mark : {"Gtk-WARNING", "Gtk-CRITICAL", "Gdk-WARNING", "Gdk-CRITICAL", "GLib-WARNING",
                                 "GLib-CRITICAL", "GLib-GObject-WARNING", "GLib-GObject-CRITICAL", "Pango-WARNING",
                                 "Pango-CRITICAL", "ClientToScreen cannot work", "Invalid rectangle passed"})
            if (line.find(mark) != std::string::npos) {
                found.push_back(line);
                // A line with several marks is listed once.
                break;
            }
    return found;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

std::map<std::string, std::string> RecordFiles(const fs::path& folder, const std::string& name) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && e.path().stem().string() == name)
            files[e.path().extension().string()] = os_testing::ReadWholeFile(e.path());
    return files;
}

std::map<std::string, std::string> ComparableRecordFiles(const fs::path& folder, const std::string& name,
                                                         const fs::path& scratch) {
    auto files = RecordFiles(folder, name);
    if (!files.count(".rif")) return files;
    // A new subfolder for each call keeps the copies of two compared records with the same name
    // apart.
    static int copies = 0;
    const fs::path dir = scratch / std::to_string(++copies);
    fs::create_directories(dir);
    const fs::path copy = dir / (name + ".rif");
    fs::copy_file(folder / (name + ".rif"), copy, fs::copy_options::overwrite_existing);
    RecordInfo record;
    // If the copy can't be loaded or saved, the original bytes stay in the result, stamps
    // included.
    if (!record.Load(os::FromUtf8(copy.string()))) return files;
    record.importTime = 0;
    // Cleared before the save, so both copies enter it with the same counter.
    os::StoreU16(record.recordBlock.data() + rif::kRecordBlockCounterOffset, 0);
    if (record.Save()) files[".rif"] = os_testing::ReadWholeFile(copy);
    return files;
}

std::string Differences(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got) {
    std::string said;
    for (const auto& [ext, bytes] : want) {
        const auto it = got.find(ext);
        if (it == got.end())
            said += ext + " missing\n";
        else if (it->second != bytes) {
            // Takes both ends, so differing lengths are fine: 100 bytes against the same 100 plus
            // 20 more differ from byte 100.
            const auto at = std::mismatch(bytes.begin(), bytes.end(), it->second.begin(), it->second.end());
            said += ext + " differs from byte " + std::to_string(at.first - bytes.begin()) + " (" +
                    std::to_string(bytes.size()) + " -> " + std::to_string(it->second.size()) + " bytes)\n";
        }
    }
    for (const auto& [ext, bytes] : got)
        if (!want.count(ext)) said += ext + " added\n";
    return said;
}

void MainRoad::InitialiseCard() {
    ::setenv("HW_DRIVE_MAP", (program_ / "DriveMap.txt").c_str(), 1);
    {
        // The letter must match the one SetUp writes into the drive map.
        cardtest::InjectedDrives table({cardtest::Drive(u'G')});
        card::CardSession s;
        ASSERT_TRUE(s.DetectCard());
        ASSERT_TRUE(card::PrepareCardInit(s, 0));
    }
    ::unsetenv("HW_DRIVE_MAP");
}

void MainRoad::RecordCard(int minutes) {
    // A failed assertion leaves only InitialiseCard, so it is checked here before recording onto
    // the card.
    ASSERT_NO_FATAL_FAILURE(InitialiseCard());
    ASSERT_TRUE(cardgen::RecordFileCard(card_, cardgen::RegularRhythm(minutes * 60 * 1000, 200, 800, 0, false)));
}

}  // namespace road
