// Archives written entry by entry with libarchive, for contents the compressor never makes
// (links, devices, hostile paths, folder items).
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <vector>

namespace records::testing {

struct RawEntry {
  std::string path;
  unsigned type = AE_IFREG;  // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, or 0 for a hard link
  std::string data;          // file data, or the link target
};

// format: "tar" (pax), "gnutar" (names kept as bytes), "zip" or "7zip".
inline bool WriteRawArchive(const std::filesystem::path& path, const std::string& format,
                            const std::vector<RawEntry>& entries) {
  archive* a = archive_write_new();
  if (format == "zip") archive_write_set_format_zip(a);
  else if (format == "7zip") archive_write_set_format_7zip(a);
  else if (format == "gnutar") archive_write_set_format_gnutar(a);
  else archive_write_set_format_pax_restricted(a);
  bool ok = archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  for (const RawEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, 0644);
    if (e.type == 0) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.data.c_str());
    } else {
      archive_entry_set_filetype(entry, e.type);
      if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.data.c_str());
      if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, 0x0103);
      if (e.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    }
    ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
    if (e.type == AE_IFREG && !e.data.empty())
      ok = ok && archive_write_data(a, e.data.data(), e.data.size()) == static_cast<la_ssize_t>(e.data.size());
    archive_entry_free(entry);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

}  // namespace records::testing
