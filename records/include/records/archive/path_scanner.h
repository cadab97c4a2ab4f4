// Breadth-first walk of a folder tree that collects files matching a name pattern.
// Symbolic links and special files are never followed nor listed.
#pragma once

#include <string>
#include <vector>

#include "records/archive/file_info.h"

namespace ZPKArc::intl {

class PathScanner {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual bool ShouldDescend(const FileInfo& folder) = 0;
    virtual void BeginFolder(const std::u16string& /*folder*/) {}
    virtual void EndFolder(const std::u16string& /*folder*/) {}
    virtual void ExamineFile(const FileInfo& file, bool& stop) = 0;
  };

  // The pattern holds "*" and "?" wildcards and matches names without regard to case.
  static void Scan(const std::u16string& root, const std::u16string& pattern, Callback& callback);
  static bool MatchesPattern(const std::u16string& name, const std::u16string& pattern);
};

// Collects every examined file; descends when recursive.
class ScannerCallback : public PathScanner::Callback {
 public:
  ScannerCallback(bool recursive, bool stopAtFirst) : recursive_(recursive), stopAtFirst_(stopAtFirst) {}
  bool ShouldDescend(const FileInfo&) override { return recursive_; }
  void ExamineFile(const FileInfo& file, bool& stop) override {
    files.push_back(file);
    if (stopAtFirst_) stop = true;
  }
  std::vector<FileInfo> files;

 private:
  bool recursive_;
  bool stopAtFirst_;
};

// A folder is empty when no file lies anywhere below it; folders alone do not count.
class IsEmptyCallback : public PathScanner::Callback {
 public:
  bool ShouldDescend(const FileInfo&) override { return true; }
  void ExamineFile(const FileInfo&, bool& stop) override {
    empty = false;
    stop = true;
  }
  bool empty = true;
};

}  // namespace ZPKArc::intl
