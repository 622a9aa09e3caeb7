/*
 * Carries an error type and code and turns them into text only on request. The constructors just
 * store the two values; a description getter later builds a heap string that the exception owns.
 * Both getters, PrintDebugTrace and assignment from another exception free the narrow and the wide
 * text first, so a returned pointer lasts only until the next such call or the exception's
 * destruction.
 */
#include "ExceptionBase.h"

#include <cerrno>
#include <cstring>

#include "ErrorLog.h"
#include "StringUtils.h"

namespace {

const wchar_t* const kUnknownErrorW = L"Unknown error";

// strerror_r comes in two forms (GNU: returns the text; XSI: fills the buffer).
[[maybe_unused]] const char* StrErrorResult(char* text, const char*) { return text; }
// The return type of strerror_r selects the overload at compile time, which leaves the other one
// unused. A nonzero rc becomes null, and ErrorText then falls back to the buffer.
[[maybe_unused]] const char* StrErrorResult(int rc, const char* buffer) { return rc == 0 ? buffer : nullptr; }

// The C library's text for `code`, in a thread-safe way. Never null.
const char* ErrorText(int code, char* buffer, size_t size)
{
    // Keeps the fallback a valid string even if strerror_r writes nothing.
    buffer[0] = '\0';
    const char* text = StrErrorResult(strerror_r(code, buffer, size), buffer);
    return text ? text : buffer;
}

}  // namespace

CExceptionBase::CExceptionBase(EXCEPTION_TYPE type, int errorCode) noexcept
    : m_eType(type)
    , m_iErrorCode(errorCode)
    , m_pszDescriptionA(nullptr)
    , m_pwszDescriptionW(nullptr)
{
}

// Leaves the texts behind: shared pointers would be deleted twice, and duplicating them would
// allocate, which could throw inside a noexcept constructor.
CExceptionBase::CExceptionBase(const CExceptionBase& other) noexcept
    : m_eType(other.m_eType)
    , m_iErrorCode(other.m_iErrorCode)
    , m_pszDescriptionA(nullptr)
    , m_pwszDescriptionW(nullptr)
{
}

CExceptionBase& CExceptionBase::operator=(const CExceptionBase& other) noexcept
{
    if (this != &other) {
        ClearDescriptionBuffer();
        m_eType = other.m_eType;
        m_iErrorCode = other.m_iErrorCode;
    }
    return *this;
}

CExceptionBase::~CExceptionBase()
{
    ClearDescriptionBuffer();
}

void CExceptionBase::ClearDescriptionBuffer()
{
    delete[] m_pszDescriptionA;
    // The getters return these members even when no case fills them, so a stale pointer must not
    // remain.
    m_pszDescriptionA = nullptr;
    delete[] m_pwszDescriptionW;
    m_pwszDescriptionW = nullptr;
}

const char* CExceptionBase::GetErrorDescriptionA()
{
    ClearDescriptionBuffer();
    switch (m_eType) {
    case ET_LIBRARY_ERROR:
        UnicodeToMultiByte(kUnknownErrorW, m_pszDescriptionA);
        break;
    case ET_SYSTEM_ERROR: {
        char buffer[256];
        const char* text = ErrorText(m_iErrorCode, buffer, sizeof(buffer));
        size_t length = strlen(text);
        m_pszDescriptionA = new char[length + 1];
        memcpy(m_pszDescriptionA, text, length + 1);
        break;
    }
    default:
        break;
    }
    return m_pszDescriptionA;
}

const wchar_t* CExceptionBase::GetErrorDescriptionW()
{
    ClearDescriptionBuffer();
    switch (m_eType) {
    case ET_LIBRARY_ERROR: {
        size_t length = StringLenW(kUnknownErrorW);
        m_pwszDescriptionW = new wchar_t[length + 1];
        StringCopyW(m_pwszDescriptionW, kUnknownErrorW);
        break;
    }
    case ET_SYSTEM_ERROR: {
        char buffer[256];
        MultiByteToUnicode(ErrorText(m_iErrorCode, buffer, sizeof(buffer)), m_pwszDescriptionW);
        break;
    }
    default:
        break;
    }
    return m_pwszDescriptionW;
}

void CExceptionBase::PrintDebugTrace()
{
    const char* description = GetErrorDescriptionA();
    // The description is null for types the getter has no case for, and %s must not receive null.
    LogError(ERRLOG_EXCEPTION_TRACE, m_iErrorCode, description ? description : "<null>");
}

// Reads errno at construction, so nothing that may change it can run between the failed call and
// this.
CSystemException::CSystemException() noexcept
    : CExceptionBase(ET_SYSTEM_ERROR, errno)
{
}

CSystemException::CSystemException(int errorCode) noexcept
    : CExceptionBase(ET_SYSTEM_ERROR, errorCode)
{
}

CSocketException::CSocketException() noexcept
    : CExceptionBase(ET_SYSTEM_ERROR, errno)
{
}

CSocketException::CSocketException(int errorCode) noexcept
    : CExceptionBase(ET_SOCKET_ERROR, errorCode)
{
}

CSocketLibException::CSocketLibException(int errorCode) noexcept
    : CExceptionBase(ET_LIBRARY_ERROR, errorCode)
{
}
