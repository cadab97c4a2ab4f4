// A desktop of the road's own: an X server in memory (Xvfb) with a window manager (openbox),
// so the program's windows are placed, decorated and given the focus as on a user's desktop,
// and the pointer and keyboard that drive them reach no other test's windows.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace road {

class Desktop {
public:
    Desktop() = default;
    ~Desktop() { Stop(); }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Starts the server on a free display of its choice with a screen of `width` x `height`
    // and the window manager on it, and waits until the manager has taken the screen; DISPLAY
    // names it until Stop. False (with `why`) when either fails.
    bool Start(const std::filesystem::path& folder, std::string& why, int width = 1280, int height = 1024);
    // Ends both; nothing of them outlives the call.
    void Stop();
    // ":<n>" while it runs.
    const std::string& Name() const { return name_; }
    // The server's and the manager's processes while they run: a program on the desktop
    // waits on them.
    std::vector<pid_t> Pids() const {
        std::vector<pid_t> pids;
        for (pid_t pid : {server_, manager_})
            if (pid > 0) pids.push_back(pid);
        return pids;
    }

private:
    pid_t server_ = -1, manager_ = -1;
    std::string name_, displayBefore_;
    bool hadDisplay_ = false;
};

}  // namespace road
