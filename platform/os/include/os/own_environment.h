// Environment variables this process sets for itself alone: a program it starts gets the
// environment as the user gave it.
#pragma once

#include <string>
#include <vector>

namespace os {

// Sets `name` to `value` for this process, unless the user set it: the user's choice holds.
// Called before the process starts threads (setenv is not safe beside another thread's getenv).
void SetOwnEnvironment(const char* name, const char* value);

// The environment a child is started with: this process's, less what SetOwnEnvironment added.
class ChildEnvironment {
public:
    ChildEnvironment();
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    // Leaves out every variable whose "name=value" entry starts with `prefix`.
    void Drop(const std::string& prefix);
    void Add(std::string entry);
    // For posix_spawn or execve: valid until this object changes or goes.
    char* const* Get();

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace os
