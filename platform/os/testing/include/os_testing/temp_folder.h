// A fresh folder under /tmp (or TEST_TMPDIR) that is removed with everything in it at the end of the scope,
// and the whole contents of a file as bytes.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace os_testing {

struct TempFolder {
    std::filesystem::path path;
    // Under `base`; without one under TEST_TMPDIR (where the suites run on a share, say), else
    // under /tmp.
    explicit TempFolder(const char* base = nullptr) {
        const char* root = base ? base : std::getenv("TEST_TMPDIR");
        std::string pattern = root && *root ? root : "/tmp/";
        if (pattern.back() != '/') pattern += '/';
        pattern += "hwtestXXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

inline std::string ReadWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace os_testing
