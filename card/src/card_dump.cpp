/*
 * Packs a fixed list of files from the session's card into a time-stamped zip below the program
 * folder and returns the zip's path. Each file is read into memory, written to a private staging
 * folder and added to the zip from there. A file that is not on the card is passed over, but one
 * that exists and cannot be copied makes the whole dump fail. An empty result means no drive or a
 * failed dump.
 */
#include "card/card_dump.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "card/card_session.h"
#include "card_file_access.h"
#include "core/appfolder.h"
#include "core/eventlog.h"
#include "core/file.h"
#include "os/clock.h"
#include "os/remove_tree.h"
#include "os/format.h"
#include "os/text.h"
#include "records/archive/zip_file.h"

namespace fs = std::filesystem;

namespace card {
namespace {

constexpr const char* kDumpedFiles[] = {"HMHLTR01.CFG", "HMHLTR01.LOG", "HMHLTR01.CEC",
                                        "HMPATR01.PTF", "MSG.TXT",      "HMBACK01.BAK"};

// A private folder in which the card's files are staged under their own names, so each entry
// of the zip is named by the plain file name whether the card is mounted or not.
class StagingFolder {
public:
    StagingFolder() {
        std::string tmpl = (fs::temp_directory_path() / "carddump.XXXXXX").string();
        // mkdtemp fills in the X's in place. On failure dir_ stays empty, which stops the dump and
        // leaves the destructor nothing to remove.
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~StagingFolder() {
        if (!dir_.empty()) os::RemoveTree(dir_);
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

bool Stage(const fs::path& file, const std::string& bytes) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the test brings out write errors that would otherwise be lost when the
    // stream is destroyed. A failed open is caught here too.
    return static_cast<bool>(f.flush());
}

}  // namespace

std::u16string CardFileDump(CardSession& session) { return CardFileDump(session, GetAppFolder()); }

std::u16string CardFileDump(CardSession& session, const std::u16string& programFolder) {
    if (!session.HasDrive()) return {};
    const std::tm t = os::LocalTime(os::NowUnix());
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024 and 03.
    const std::u16string name = os::Format(u"CardDump_%04d%02d%02d%02d%02d%02d.zip", t.tm_year + 1900, t.tm_mon + 1,
                                           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    const fs::path folder = ToPath(programFolder) / fs::path(kDumpFolderName);
    const fs::path zipPath = folder / ToPath(name);

    std::error_code ec;
    fs::create_directories(folder, ec);
    StagingFolder staging;
    records::CZipFile zip;
    bool ok = !staging.dir().empty() && zip.Create(FromPath(zipPath));
    for (const char* file : kDumpedFiles) {
        if (!ok) break;
        std::string bytes;
        if (!CardFileExists(session.DriveLetter(), file)) continue;
        const fs::path staged = staging.dir() / file;
        ok = ReadCardFile(session.DriveLetter(), file, bytes) && Stage(staged, bytes) && zip.AddFile(FromPath(staged));
    }
    // Close stands first so that it runs even when ok is already false; the zip is then closed
    // before it is removed below.
    ok = zip.Close() && ok;
    if (!ok) {
        fs::remove(zipPath, ec);
        KernelErrorPrintf(u"CardFileDump:File %s Dump Failed!", FromPath(zipPath));
        return {};
    }
    KernelErrorPrintf(u"CardFileDump:File %s Dumped!", FromPath(zipPath));
    return FromPath(zipPath);
}

}  // namespace card
