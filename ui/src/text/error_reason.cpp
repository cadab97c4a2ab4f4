/*
 * Turns an errno value into a text for the user in two stages: a fixed table maps it to a string
 * resource, and the C library's own message stands in when the table has no entry or the resource
 * comes back empty.
 */
#include "ui/error_reason.h"

#include <cerrno>
#include <cstring>

#include "os/text.h"
#include "ui/res_string.h"

namespace ui {
namespace {

struct Reason {
    int error;
    uint32_t id;
};

// Errors of one kind for a user share a text.
constexpr Reason kReasons[] = {
    {EACCES, 4680},       {EPERM, 4680},         {ENOENT, 4681},       {EROFS, 4682},
    {ENOSPC, 4683},       {EBUSY, 4684},         {ETXTBSY, 4684},      {EEXIST, 4685},
    {ENOTDIR, 4686},      {EISDIR, 4687},        {ELOOP, 4688},        {EDQUOT, 4689},
    {EIO, 4690},          {ENOTEMPTY, 4691},     {EXDEV, 4692},        {ENAMETOOLONG, 4693},
    {EMFILE, 4694},       {ENFILE, 4694},        {ENOMEM, 4695},       {EFBIG, 4696},
    {ESTALE, 4697},       {ENODEV, 4698},        {ENXIO, 4698},        {ENOMEDIUM, 4698},
    {EINVAL, 4699},       {EAGAIN, 4700},        {ENOTSUP, 4701},      {ENOSYS, 4701},
    {ETIMEDOUT, 4702},    {ENOTCONN, 4703},      {EHOSTDOWN, 4703},    {EHOSTUNREACH, 4703},
    {ENETDOWN, 4703},     {ENETUNREACH, 4703},   {ECONNREFUSED, 4703}, {ECONNRESET, 4703},
};

}  // namespace

uint32_t ErrorReasonStringId(int error) {
    for (const Reason& r : kReasons)
        if (r.error == error) return r.id;
    // 0 means no entry, and as a false condition it makes ErrorReason skip the resource lookup.
    return 0;
}

std::u16string ErrorReason(int error) {
    if (const uint32_t id = ErrorReasonStringId(error))
        if (std::u16string text = LoadResStringCopy(id); !text.empty()) return text;
    char buffer[256];
    // This form of strerror_r returns the text and may leave buffer untouched, so only the
    // returned pointer is read.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return os::FromUtf8(text ? text : "");
}

}  // namespace ui
