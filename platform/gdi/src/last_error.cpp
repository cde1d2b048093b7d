// The layer's last-error code and its texts.
#include "gdi/gdi.h"

#include <cstring>
#include <string_view>

namespace gdi {
namespace {

// One value per thread, so a failure on one thread does not overwrite the code another is about to
// read.
thread_local DWORD lastError = ERROR_SUCCESS;

// The views point at string literals and stay valid. An unknown code gives an empty view, which
// FormatMessageA reports as a missing message.
std::string_view MessageText(DWORD code)
{
    switch (code) {
    case ERROR_SUCCESS:
        return "The operation succeeded.";
    case ERROR_INVALID_HANDLE:
        return "The handle is not valid.";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "There is not enough memory for this operation.";
    case ERROR_INVALID_DATA:
        return "The data is not valid.";
    case ERROR_INVALID_PARAMETER:
        return "A parameter is not valid.";
    case ERROR_INSUFFICIENT_BUFFER:
        return "The buffer given is too small.";
    case ERROR_INVALID_WINDOW_HANDLE:
        return "The window handle is not valid.";
    case ERROR_INVALID_BITMAP:
        return "The bitmap is not valid.";
    case ERROR_PICTURE_TOO_LARGE:
        return "The picture is too large: its sides or its pixels are over the picture loader's limits.";
    default:
        return {};
    }
}

} // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

// Only the system-message flag, the id, the buffer and its size matter; the other arguments are
// ignored. The result counts CR LF but not the terminator.
DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, char* buffer, DWORD size, void*)
{
    std::string_view text = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? MessageText(messageId) : std::string_view{};
    if (text.empty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    DWORD length = DWORD(text.size() + 2); // with CR LF
    // The success text has 24 characters, so length is 26 and the buffer must hold at least 27.
    // Nothing is written when it is too small.
    if (buffer == nullptr || size < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\r';
    buffer[text.size() + 1] = '\n';
    buffer[length] = '\0';
    return length;
}

} // namespace gdi
