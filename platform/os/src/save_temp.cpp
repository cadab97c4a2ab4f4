#include "os/save_temp.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <signal.h>
#include <unistd.h>

#include "os/file_step.h"

namespace os {

namespace {

constexpr std::string_view kMark = ".tmp";

// The writer's pid when `name` is "<base>.tmp<pid>"; 0 otherwise.
pid_t WriterOf(std::string_view name, std::string_view base) {
    if (name.size() <= base.size() + kMark.size() || name.substr(0, base.size()) != base ||
        name.substr(base.size(), kMark.size()) != kMark)
        return 0;
    const size_t at = base.size();
    const std::string_view digits = name.substr(at + kMark.size());
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
    pid_t pid = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size() ? pid : 0;
}

bool Running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The writer of a temporary file of any base ending in `suffix`: "<base>.tmp<pid>".
pid_t WriterOfAny(std::string_view name, std::string_view suffix) {
    const size_t mark = name.rfind(kMark);
    if (mark == std::string_view::npos || mark < suffix.size()) return 0;
    const std::string_view base = name.substr(0, mark);
    if (base.empty() || base.substr(base.size() - suffix.size()) != suffix) return 0;
    return WriterOf(name, base);
}

void Sweep(const std::filesystem::path& folder, std::string_view base, bool ownToo) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec);
    if (ec) return;
    const pid_t self = ::getpid();
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        const pid_t pid = WriterOf(name, base);
        if (pid <= 0) continue;
        if (pid == self ? !ownToo : Running(pid)) continue;
        // Only plain files of ours: never follow a link or take a folder with it.
        std::error_code e;
        if (entry.symlink_status(e).type() != std::filesystem::file_type::regular) continue;
        std::filesystem::remove(entry.path(), e);
    }
}

}  // namespace

std::filesystem::path SaveTempPath(const std::filesystem::path& file) {
    std::filesystem::path temp = file;
    temp += std::string(kMark) + std::to_string(::getpid());
    return temp;
}

void RemoveStaleSaveTemps(const std::filesystem::path& file, bool atStart) {
    const std::string base = file.filename().string();
    if (base.empty()) return;
    Sweep(file.parent_path(), base, atStart);
}

int RemoveStaleSaveTempsIn(const std::filesystem::path& folder, std::string_view suffix) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return 0;
    int removed = 0;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        const pid_t pid = WriterOfAny(name, suffix);
        if (pid <= 0 || pid == ::getpid() || Running(pid)) continue;
        std::error_code e;
        if (entry.symlink_status(e).type() != std::filesystem::file_type::regular) continue;
        removed += std::filesystem::remove(entry.path(), e) ? 1 : 0;
    }
    return removed;
}

namespace {
thread_local SaveGroup* g_group = nullptr;

bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    os::FileStep();
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return !ec;
}
}  // namespace

bool CommitSave(const std::filesystem::path& temp, const std::filesystem::path& file) {
    if (g_group) {
        for (auto& [t, f] : g_group->held_)
            if (f == file) {
                t = temp;
                return true;
            }
        g_group->held_.emplace_back(temp, file);
        return true;
    }
    if (RenameFile(temp, file)) return true;
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return false;
}

SaveGroup::SaveGroup(std::filesystem::path note) : note_(std::move(note)), outer_(g_group) { g_group = this; }

SaveGroup::~SaveGroup() {
    if (g_group == this) g_group = outer_;
    if (done_) return;
    std::error_code ec;
    for (const auto& held : held_) std::filesystem::remove(held.first, ec);
}

bool SaveGroup::Commit() {
    if (g_group == this) g_group = outer_;
    if (done_) return false;
    done_ = true;
    if (held_.empty()) return true;
    std::string text;
    for (const auto& [temp, file] : held_) text += temp.string() + '\t' + file.string() + '\n';
    const std::filesystem::path noteTemp = SaveTempPath(note_);
    {
        FILE* f = std::fopen(noteTemp.c_str(), "wb");
        const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 &&
                             ::fsync(::fileno(f)) == 0;
        if (f) std::fclose(f);
        std::error_code ec;
        if (!written || !RenameFile(noteTemp, note_)) {
            std::filesystem::remove(noteTemp, ec);
            for (const auto& held : held_) std::filesystem::remove(held.first, ec);
            return false;
        }
    }
    // From here the change is made: what a kill leaves undone, the next start finishes.
    bool all = true;
    for (const auto& [temp, file] : held_) all = RenameFile(temp, file) && all;
    os::FileStep();
    std::error_code ec;
    std::filesystem::remove(note_, ec);
    return all;
}

bool FinishSaveGroup(const std::filesystem::path& note) {
    // A note cut short while it was written never committed anything.
    RemoveStaleSaveTemps(note, true);
    std::ifstream in(note, std::ios::binary);
    if (!in) return false;
    const std::filesystem::path folder = note.parent_path();
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::filesystem::path temp = line.substr(0, tab), file = line.substr(tab + 1);
        // Only files of the note's own folder: a damaged note renames nothing elsewhere.
        std::error_code ec;
        if (!std::filesystem::equivalent(temp.parent_path(), folder, ec) ||
            !std::filesystem::equivalent(file.parent_path(), folder, ec))
            continue;
        if (std::filesystem::symlink_status(temp, ec).type() == std::filesystem::file_type::regular)
            RenameFile(temp, file);
    }
    in.close();
    std::error_code ec;
    std::filesystem::remove(note, ec);
    return true;
}

}  // namespace os
