// Runs of a built program from a folder of its own: the program takes its folder from where it
// was started, so a copy keeps everything it writes away from the build.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

namespace os_testing {

// Links `program` and the libraries beside it in `from` into `to` (copies where links cannot
// be made), with a copy of the language folder.
inline void MakeProgramFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                              const std::string& program) {
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(from)) {
        const auto name = e.path().filename().string();
        if (e.is_directory()) {
            if (name == "Lang") fs::copy(e.path(), to / name, fs::copy_options::recursive);
            continue;
        }
        if (name != program && name.rfind("lib", 0) != 0) continue;
        std::error_code ec;
        fs::create_hard_link(e.path(), to / name, ec);
        if (ec) fs::copy_file(e.path(), to / name);
    }
}

// Polls `done` every 20 ms; false when `limit` passed first.
inline bool PollUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace os_testing
