// A private folder for one acquisition test, removed with everything in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/file.h"

namespace acqtest {

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "acq_XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // The folder with a trailing separator, as record folders are given.
    std::u16string Prefix() const { return FromPath(path) + u"/"; }
    std::filesystem::path path;
};

}  // namespace acqtest
