// Runs one record job as the program runs it and, when asked, ends the process with SIGKILL
// at the n-th moment the job changes a file (os::FileStep), as a crash or a power cut would.
//   record_jobs_kill_driver setup <root>              the folders below, with their records
//   record_jobs_kill_driver <job> <root> [<n>]        delete | backup | import | import-move |
//                                                     unpack | export
//   record_jobs_kill_driver recover <root>            what the program's start does first
// <root>/records is the record folder with its list database, <root>/backup the backup
// folder, <root>/incoming a folder records are imported from, <root>/archives an archive,
// <root>/exported the export folder. A job that ran to its end writes the number of moments
// it passed to <root>/steps; exit 0 when it succeeded.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/file.h"
#include "os/file_step.h"
#include "os/text.h"
#include "records/archive/arc_library.h"
#include "records/archive/archive_jobs.h"
#include "records/archive/record_archive.h"
#include "records/archive/record_export.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_transfer.h"
#include "records/record_files.h"
#include "records/record_info.h"
#include "records/record_recovery.h"

namespace fs = std::filesystem;

namespace {

int g_killAt = 0;
int g_steps = 0;

void Step() {
    if (++g_steps == g_killAt) ::raise(SIGKILL);
}

std::u16string Folder(const fs::path& root, const char* name) { return FromPath(root / name) + u"/"; }

void Write(const std::u16string& path, const std::string& bytes) {
    fs::create_directories(ToPath(path).parent_path());
    std::ofstream(ToPath(path), std::ios::binary) << bytes;
}

// A record with a ".rif" and, per part, ".dat", ".evt" and ".ini"; `tag` makes its bytes its own.
void MakeRecord(const std::u16string& folder, const std::u16string& name, int parts, bool subfolder,
                const std::string& tag) {
    RecordInfo r;
    r.Reset(nullptr, 3, 0);
    r.name = name;
    r.dataFileName = name + u".dat";
    r.familyName = u"Patient " + name;
    if (parts > 0) {
        r.flags |= rif::kFlagMultiPart;
        r.parts.resize(static_cast<size_t>(parts));
    }
    if (subfolder) r.flags |= rif::kFlagSubfolder;
    MakeRecordId(r.recordId);
    r.rifPath = folder + name + u".rif";
    std::vector<int> indices;
    if (parts > 0)
        for (int i = 0; i < parts; ++i) indices.push_back(i);
    else
        indices.push_back(-1);
    for (int i : indices)
        for (const char16_t* ext : {u".dat", u".evt", u".ini"}) {
            std::u16string path;
            r.GetFilePath(path, ext, i);
            const std::string body = tag + os::ToUtf8(ext) + std::to_string(i);
            Write(path, std::u16string(ext) == u".dat" ? std::string(64 << 10, body[0]) + body : body);
        }
    r.SaveAs(r.rifPath);
}

void OpenList(CHolterRecordManager& list, const std::u16string& folder) {
    list.SetFolder(folder);
    ApplyRecordDatabaseSwitch(false);
    list.SetUseDatabase(true);
    SetRecInfoListener(&list);
    list.Reload();
}

struct YesHost : IRecordTransferHost {
    CHolterRecordManager* list = nullptr;
    bool move = false;
    bool import = false;
    int Ask(int, const std::u16string&) override { return 6; }  // IDYES
    void ShowError(const std::u16string&) override {}
    bool RecordDone(const TransferItem& done) override {
        if (import) return list->StoreRecordFile(done.record.rifPath, done.record);
        if (move) {
            if (const RecordInfo* source = list->GetRecord(done.index)) list->OnDeleted(*source);
        }
        return true;
    }
};

struct ArchiveHost : records::IArchiveJobHost {
    int Ask(uint32_t, const std::u16string&) override { return records::kAnswerYes; }
    void SetTitle(const std::u16string&) override {}
    void PostProgress(float, const std::u16string&) override {}
    void Hide() override {}
};

std::vector<TransferItem> Items(CHolterRecordManager& list) {
    std::vector<TransferItem> items;
    for (size_t i = 0; i < list.GetCount(); ++i) items.push_back({static_cast<int>(i), *list.GetRecord(static_cast<int>(i))});
    return items;
}

bool Setup(const fs::path& root, ZPKArc::ZPKArcLibrary& library) {
    const auto records = Folder(root, "records");
    for (const char* f : {"records", "backup", "incoming", "archives", "exported"}) fs::create_directories(root / f);
    MakeRecord(records, u"H1", 0, false, "a");
    MakeRecord(records, u"H2", 2, false, "b");
    MakeRecord(records, u"H5", 0, true, "e");
    MakeRecord(Folder(root, "incoming"), u"H4", 0, false, "d");
    {
        CHolterRecordManager list;
        OpenList(list, records);
        SetRecInfoListener(nullptr);
    }
    // The archive: a new version of H1 and a record H3 the folder does not have.
    const auto staged = Folder(root, "packed");
    MakeRecord(staged, u"H1", 0, false, "n");
    MakeRecord(staged, u"H3", 0, false, "c");
    for (const char16_t* name : {u"H1", u"H3"}) {
        RecordInfo r;
        if (!r.Load(staged + name + u".rif")) return false;
        ZPKArc::ZPKArcCompressor compressor(library);
        records::AddRecordFilesToArchive(r, compressor);
        records::WriteRecordArchive(records::ArchiveSummaryFieldsOf(r), Folder(root, "archives") + name + u".rqz",
                                    compressor);
    }
    fs::remove_all(ToPath(staged));
    return true;
}

int Run(const std::string& job, const fs::path& root, ZPKArc::ZPKArcLibrary& library) {
    const auto records = Folder(root, "records");
    CHolterRecordManager list;
    if (job == "recover") {
        // In the order of the program's start: the folders first, then the list's first load.
        records::RecoverRecordFolder(records);
        records::RecoverRecordFolder(Folder(root, "backup"));
        records::RemoveStaleExportTemps(Folder(root, "exported"));
        OpenList(list, records);
        return 0;
    }
    OpenList(list, records);
    os::SetFileStepHook(Step);
    bool ok = false;
    if (job == "delete") {
        RecordInfo* r = list.FindRecord(u"H1");
        if (!r) return 2;
        r->DeleteFiles();
        ok = !fs::exists(ToPath(records + u"H1.rif"));
    } else if (job == "backup" || job == "import" || job == "import-move") {
        const bool import = job != "backup";
        CHolterRecordManager incoming;
        incoming.SetFolder(Folder(root, "incoming"));
        incoming.Reload();
        CHolterRecordManager& source = import ? incoming : list;
        YesHost host;
        host.list = &list;
        host.move = !import;
        host.import = import;
        TransferProgress progress;
        RecordTransfer transfer(host, progress,
                                {import ? TransferKind::Import : TransferKind::Backup, job != "import", true},
                                import ? records : Folder(root, "backup"));
        ok = transfer.Run(Items(source)) == 0;
    } else if (job == "unpack" || job == "export") {
        ArchiveHost host;
        records::CArchiveJob archive(host);
        if (job == "unpack") {
            ZPKArc::ZPKArcExtractor extractor(library);
            std::set<std::u16string> imported;
            ok = archive.RunImport(extractor, records, {Folder(root, "archives") + u"H1.rqz", Folder(root, "archives") + u"H3.rqz"},
                                   &imported);
            std::vector<std::u16string> names(imported.begin(), imported.end());
            list.AddImportedNames(names);
            list.Reload();
        } else {
            ZPKArc::ZPKArcCompressor compressor(library);
            std::vector<RecordInfo> all;
            for (const auto& item : Items(list)) all.push_back(item.record);
            ok = archive.RunExport(compressor, all, Folder(root, "exported"), records::CurrentArcSetting(), 0);
        }
    } else {
        return 2;
    }
    os::SetFileStepHook(nullptr);
    std::ofstream(root / "steps") << g_steps;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string job = argv[1];
    const fs::path root = argv[2];
    if (argc > 3) g_killAt = std::atoi(argv[3]);
    SetRecordFolder(Folder(root, "records"));
    ZPKArc::ZPKArcLibrary library;
    try {
        library.LoadArchiveCore(HW_ARCHIVE_ENGINE_PATH);
        if (job == "setup") return Setup(root, library) ? 0 : 1;
        return Run(job, root, library);
    } catch (...) {
        return 3;
    }
}
