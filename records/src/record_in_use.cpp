#include "records/record_in_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/file.h"
#include "os/file_modes.h"
#include "os/folder_entries.h"
#include "os/open_folder.h"
#include "os/plain_name.h"
#include "os/process_tag.h"
#include "os/text.h"
#include "os/unique_fd.h"
#include "records/record_info.h"
#include "ui/error_reason.h"

namespace records {

namespace {

namespace fs = std::filesystem;

fs::path RecordFolderOf(const RecordInfo& record) {
    const std::u16string folder = record.GetFolder();
    return folder.empty() ? fs::path() : ToPath(folder);
}

// "<record>~", the start of every mark of the record.
std::string MarkPrefix(const RecordInfo& record) { return os::ToUtf8(record.name) + kInUseSeparator; }

// The marks folder of `folder`, made when missing with the mode the umask gives a new folder.
// False with the reason otherwise.
bool MakeMarksFolder(const fs::path& folder, std::string* why) {
    os::UniqueFd top(os::OpenFolder(folder));
    if (!top.ok()) {
        if (why) *why = folder.string() + ": " + os::ToUtf8(ui::ErrorReason(errno));
        return false;
    }
    if (!os::MakeFolderAt(top.get(), kInUseFolder) && errno != EEXIST) {
        if (why) *why = (folder / kInUseFolder).string() + ": " + os::ToUtf8(ui::ErrorReason(errno));
        return false;
    }
    // Never through a link put in its place.
    if (!os::UniqueFd(os::OpenSubfolder(top.get(), kInUseFolder)).ok()) {
        if (why) *why = (folder / kInUseFolder).string() + ": " + os::ToUtf8(ui::ErrorReason(errno));
        return false;
    }
    return true;
}

}  // namespace

bool RecordInUseMark::Take(const RecordInfo& record, std::string* why) {
    Release();
    const fs::path folder = RecordFolderOf(record);
    if (folder.empty() || !os::IsPlainName(record.name)) return false;
    // Another process may remove the marks folder, empty, between its making and the mark's:
    // made again then.
    for (int round = 0; round < 3; ++round) {
        if (!MakeMarksFolder(folder, why)) return false;
        if (lease_.TryTake(folder / kInUseFolder, MarkPrefix(record) + os::ProcessTag(), nullptr, why) ==
            os::HeldLease::Take::kTaken) {
            // Taken for a gone holder's while this one still ran (a machine that stood still
            // past the stale time): made again, the record being open still.
            lease_.RemakeWhenLost(true);
            folder_ = folder;
            return true;
        }
    }
    return false;
}

void RecordInUseMark::Release() {
    if (!lease_.Held()) return;
    lease_.Release();
    // The folder goes with its last mark (it stays while another holds one).
    const os::UniqueFd top(os::OpenFolder(folder_));
    if (top.ok()) ::unlinkat(top.get(), kInUseFolder, AT_REMOVEDIR);
    folder_.clear();
}

bool IsRecordOpenElsewhere(const RecordInfo& record, std::string* holder) {
    const fs::path folder = RecordFolderOf(record);
    if (folder.empty() || !os::IsPlainName(record.name)) return false;
    os::UniqueFd top(os::OpenFolder(folder));
    os::UniqueFd marks(top.ok() ? os::OpenSubfolder(top.get(), kInUseFolder) : -1);
    os::FolderEntries entries;
    if (!marks.ok() || !os::ListFolderEntries(marks.get(), entries)) return false;
    const std::string prefix = MarkPrefix(record);
    for (const os::FolderEntry& entry : entries) {
        // "<record>~<pid>-<host>" of this record, names told apart without case as records are;
        // a judge's passing files beside a mark are no marks.
        if (entry.name.size() <= prefix.size() || !os::EqualsNoCase(os::FromUtf8(entry.name.substr(0, prefix.size())),
                                                                     os::FromUtf8(prefix)))
            continue;
        const auto writer = os::WriterOf(std::string_view(entry.name).substr(prefix.size()));
        if (!writer || entry.name.find(".", prefix.size()) != std::string::npos) continue;
        const os::LeaseLook look = os::LookAtLease(marks.get(), entry.name);
        switch (look.state) {
            case os::LeaseLook::State::kNone:
            case os::LeaseLook::State::kThisProcess:
                continue;
            case os::LeaseLook::State::kStale:
                // Its holder is gone: the mark goes (a holder that still runs makes it again).
                ::unlinkat(marks.get(), entry.name.c_str(), 0);
                continue;
            case os::LeaseLook::State::kLive:
            case os::LeaseLook::State::kUnknown:
                if (holder) *holder = look.machine + " (" + (look.holder.empty() ? entry.name.substr(prefix.size()) : look.holder) + ")";
                return true;
        }
    }
    return false;
}

}  // namespace records
