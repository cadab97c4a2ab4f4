// Five lists of named configuration schemes, each with the index of the scheme in use:
// channel views, display blocks, analysis thresholds, analysis profiles and shortcut tables.
// Entries are kept as their stored bytes (flags, name, payload); the payloads' meaning
// belongs to their owners (the record analysis configuration and the shortcut table).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file.h"
#include "settings/scheme_format.h"

struct RecordAnalysisConfig;

struct SchemeList {
    int32_t current = 0;
    std::vector<std::vector<uint8_t>> entries;  // each scheme::EntrySize(list) bytes
};

class ConfigSchemeSet {
public:
    ConfigSchemeSet() { Clear(); }

    void Clear();
    void ResetChannelViews() { ResetList(scheme::kChannelViews); }
    void ResetDisplayBlocks() { ResetList(scheme::kDisplayBlocks); }
    void ResetThresholds() { ResetList(scheme::kThresholds); }
    void ResetProfiles() { ResetList(scheme::kProfiles); }
    void ResetShortcuts() { ResetList(scheme::kShortcuts); }
    void ResetList(uint32_t list);
    void ResetAll();

    // Appends the five lists (without the leading magic). Always true.
    bool Write(CFile& file) const;
    // Reads the five lists from just after the magic: 0 all as stored, 1 read with repairs,
    // 2 a list could not be read and was reset.
    int Read(CFile& file);
    // An empty list gets one default entry; an index not below the count becomes 0. True
    // when anything changed.
    bool Repair();

    SchemeList& List(uint32_t list) { return lists_[list]; }
    const SchemeList& List(uint32_t list) const { return lists_[list]; }

    // The default entry of a list: flags 0, zero name, default payload.
    static std::vector<uint8_t> DefaultEntry(uint32_t list);
    // The payload of entry `index` (after the 68-byte head); nullptr when out of range.
    const uint8_t* Payload(uint32_t list, int32_t index) const;

private:
    int ReadBlockList(CFile& file, uint32_t list);
    int ReadShortcutList(CFile& file);

    std::array<SchemeList, scheme::kListCount> lists_;
};

// The default payload of the analysis-profile list: the heart-rate-variability settings at
// their defaults, then 300, 3000, 13, 17, 23, 5 and 0.
void InitAnalysisProfileEntry(std::vector<uint8_t>& entry);

// Channel view (116), display block (52) and thresholds (116) of the current schemes, in
// that order: the starting configuration of a new record.
inline constexpr uint32_t kActiveSchemesSize = 116 + 52 + 116;
static_assert(kActiveSchemesSize == 284);
using ActiveSchemes = std::array<uint8_t, kActiveSchemesSize>;
// A current index that is negative or past its list gives that part's default and false.
bool GetActiveSchemes(const ConfigSchemeSet& set, ActiveSchemes& out);
// The same three blocks put into a record's analysis configuration; its other parts stay.
bool GetActiveSchemes(const ConfigSchemeSet& set, RecordAnalysisConfig& out);

// Loads the scheme file into `set`; see the file note for the repairs. `changed` tells
// whether the file must be written again (it is written here when so). False when the file
// exists but cannot be loaded (the set is then left empty).
bool LoadConfigSchemes(ConfigSchemeSet& set, std::u16string_view path, bool& changed);
// Writes magic and the lists through a temporary file. True when written.
bool SaveConfigSchemes(const ConfigSchemeSet& set, std::u16string_view path);

// Copies the current shortcut scheme's table into the table in force; without a valid
// current scheme the defaults are put in force and the result is false.
bool SelectActiveShortcuts(const ConfigSchemeSet& set);
