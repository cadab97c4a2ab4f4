// Network drives: a share connected to a drive letter, and the two system values that keep
// such connections alive. The system's program reaches these through this interface so its
// preparation logic stays the same whatever the system below offers; tests put a fake here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Error codes of a connection attempt, as the callers know them.
inline constexpr uint32_t kNetErrorNotSupported = 50;
inline constexpr uint32_t kNetErrorAlreadyAssigned = 85;
inline constexpr uint32_t kNetErrorInvalidParameter = 87;
inline constexpr uint32_t kNetErrorNoProvider = 22;

enum class NetValue {
    AutoDisconnect,     // idle server sessions; 0xFFFFFFFF: never disconnected
    LinkedConnections,  // 1: connections are shared between the elevated and plain session
};

class INetDrives {
public:
    virtual ~INetDrives() = default;
    // False when the value is missing, of another kind, or cannot be opened.
    virtual bool ReadValue(NetValue value, uint32_t& out) = 0;
    virtual bool WriteValue(NetValue value, uint32_t data) = 0;
    // Starts a helper without a window and does not wait for it.
    virtual bool StartHidden(const std::vector<std::u16string>& argv) = 0;
    // 0 when `remote` is now connected to `letter`, else the reason. The credentials are null
    // unless the setting asks for them; they are handed to the system's call only.
    virtual uint32_t AddConnection(char16_t letter, std::u16string_view remote, const std::u16string* user,
                                   const std::u16string* password) = 0;
};

// This system's network drives: no values to keep and no connecting; a letter that the
// drive table already shows mounted counts as connected by someone else.
INetDrives& SystemNetDrives();

}  // namespace os
