// The records of the account database as the program uses them: user rows as loaded,
// groups, signatures and the account record, with the rights bits and operation-log events.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/reportfont.h"

// The one rule for "the same account": names compare with the case of ASCII letters folded
// and every other character as it is, as the database's ACCOUNT column (COLLATE NOCASE) does,
// so the lookup, the login delays and the rights all see one account where the database does.
std::u16string AccountKey(std::u16string_view account);
bool SameAccount(std::u16string_view a, std::u16string_view b);

// Rights bits of an account's PERMISSION (the low byte is the rights byte).
inline constexpr uint8_t kRightDeleteRecords = 0x02;
inline constexpr uint8_t kRightCardHookup = 0x08;
inline constexpr uint8_t kRightProgramOptions = 0x10;
inline constexpr uint8_t kRightRecordOptions = 0x20;
inline constexpr uint8_t kRightListedAtLogin = 0x40;
inline constexpr uint8_t kAllRights = 0xFF;
// What a NULL PERMISSION reads as.
inline constexpr uint32_t kPermissionWhenNull = 0xFFFF;

// Program flags of configuration row 'Std'.
inline constexpr uint32_t kStdFlagLoginRequired = 0x1;
inline constexpr uint32_t kStdFlagAnalystName = 0x2;

// EVTID of the operation log.
enum RQELogEvent : int32_t {
    kEvtLogin = 2,
    kEvtLogout = 3,
    kEvtRecordOpened = 8,
    kEvtRecordBackedUp = 10,
    kEvtRecordDeleted = 11,
    kEvtCardHookup = 12,
    kEvtCardInit = 13,
    kEvtRecordAcquired = 14,
};
inline constexpr int32_t kLogTypeId = 1;

// One RQE_USER row as loaded.
struct RQExtUserRow {
    // Bits of `present`: which columns were not NULL.
    static constexpr uint32_t kHasId = 0x01, kHasAccount = 0x02, kHasName = 0x04,
                              kHasComment = 0x08, kHasPermission = 0x10, kHasLastLogin = 0x20,
                              kHasPsd = 0x40;

    int32_t ID = -1;
    std::u16string ACCOUNT, NAME, COMMENT, PSD;
    uint32_t PERMISSION = kPermissionWhenNull;
    int64_t LASTLOGIN = 0;
    uint32_t present = kHasId | kHasAccount | kHasPsd;
};

// One RQE_UGROUP row.
struct RQExtUserGroupInfo {
    int32_t ID = 0;
    std::u16string NAME;
};

// One RQE_SIGNATURE row with the values of its XMLSETTING document.
struct RQESignBasicInfo {
    int32_t ID = -1;
    std::u16string NAME;
    std::u16string TEXTSIGN;
    LogFontRecord font = GetReportLogFont();  // "TSFont"
    int32_t signType = 1;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    std::u16string imageSource;
    float imageXOffset = 0;
    float imageYOffset = 0;
    float imageXZoom = 100;
    float imageYZoom = 100;
};

// An account as the program uses it.
struct RQExtUserInfo {
    std::u16string ACCOUNT;
    std::u16string NAME;
    std::u16string COMMENT;
    std::set<std::u16string> groups;
    std::set<std::u16string> signatures;
    std::u16string defaultSignature;
    uint32_t PERMISSION = kPermissionWhenNull;
    // False when the row's PERMISSION was NULL: such an account is given no rights.
    bool permissionKnown = false;
    int64_t LASTLOGIN = 0;
    std::u16string PSD;
    int32_t ID = -1;
    bool builtIn = false;
};

// Receives loaded rows; the group and signature loaders deliver through it.
template <typename Row>
class ContainerInsertBase {
public:
    virtual ~ContainerInsertBase() = default;
    virtual void operator()(const Row& row) { Insert(row); }
    virtual void Insert(const Row& row) = 0;
};

template <typename Map, typename Row>
class ContainerInsert : public ContainerInsertBase<Row> {
public:
    explicit ContainerInsert(Map& map) : map_(map) {}
    void Insert(const Row& row) override { map_[row.ID] = row; }

private:
    Map& map_;
};

using RQExtUserRowMap = std::unordered_map<int32_t, RQExtUserRow>;
using RQExtUserGroupMap = std::unordered_map<int32_t, RQExtUserGroupInfo>;
using RQESignatureMap = std::unordered_map<int32_t, RQESignBasicInfo>;
