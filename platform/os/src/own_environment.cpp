/*
 * Sets environment variables for this process and builds an environment for its children without
 * them. SetOwnEnvironment records the entries it sets under a lock; ChildEnvironment copies
 * environ without those, Drop and Add adjust the copy, and Get gives it as a null-terminated
 * array.
 */
#include "os/own_environment.h"

#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <string_view>

extern char** environ;

namespace os {

namespace {

std::mutex& OwnLock() {
    static std::mutex lock;
    return lock;
}

// "NAME=value" entries as this process set them.
std::vector<std::string>& OwnEntries() {
    static std::vector<std::string> entries;
    return entries;
}

}  // namespace

void SetOwnEnvironment(const char* name, const char* value) {
    // A variable that is already there, even an empty one, wins and is not recorded, so children
    // still inherit it.
    if (::getenv(name) != nullptr) return;
    const std::lock_guard<std::mutex> hold(OwnLock());
    if (::setenv(name, value, 0) == 0) OwnEntries().push_back(std::string(name) + "=" + value);
}

ChildEnvironment::ChildEnvironment() {
    std::vector<std::string> own;
    {
        const std::lock_guard<std::mutex> hold(OwnLock());
        own = OwnEntries();
    }
    for (char** e = environ; e && *e; ++e) {
        // A variable we set that somebody changed since is theirs again.
        if (std::find(own.begin(), own.end(), std::string_view(*e)) == own.end()) entries_.emplace_back(*e);
    }
}

void ChildEnvironment::Drop(const std::string& prefix) {
    std::erase_if(entries_, [&](const std::string& e) { return e.starts_with(prefix); });
}

void ChildEnvironment::Add(std::string entry) { entries_.push_back(std::move(entry)); }

// The pointers lead into entries_, so the array holds only until the next Drop, Add or Get.
char* const* ChildEnvironment::Get() {
    pointers_.clear();
    for (std::string& e : entries_) pointers_.push_back(e.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
}

}  // namespace os
