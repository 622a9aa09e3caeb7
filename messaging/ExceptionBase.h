// Exceptions thrown inside the framework: thrown by value, caught by
// reference to CExceptionBase.
#pragma once

enum EXCEPTION_TYPE {
    ET_LIBRARY_ERROR = 0,  // described as "Unknown error"
    ET_SYSTEM_ERROR = 1,   // described by the C library's text for the code
    ET_SOCKET_ERROR = 2    // no description
};

class CExceptionBase {
public:
    // The code of an exception that has no more specific one.
    static constexpr int DEFAULT_ERROR_CODE = 0;

    CExceptionBase(EXCEPTION_TYPE type, int errorCode) noexcept;
    // Copies the type and the code; the copy builds its own description.
    CExceptionBase(const CExceptionBase& other) noexcept;
    CExceptionBase& operator=(const CExceptionBase& other) noexcept;
    virtual ~CExceptionBase();

    // Logs "Exception (Error code = %d) : %s\n" with the code and the
    // multibyte description, or "<null>" when there is none.
    virtual void PrintDebugTrace();

    int GetErrorCode() const { return m_iErrorCode; }
    EXCEPTION_TYPE GetExceptionType() const { return m_eType; }

    // Each call frees the previous description (of either form) and builds a
    // new one; the text is owned by the exception. Null for a socket error.
    const char* GetErrorDescriptionA();
    const wchar_t* GetErrorDescriptionW();
    void ClearDescriptionBuffer();

private:
    EXCEPTION_TYPE m_eType;
    int m_iErrorCode;
    char* m_pszDescriptionA;
    wchar_t* m_pwszDescriptionW;
};

// Type 1. The default constructor takes the current errno.
class CSystemException : public CExceptionBase {
public:
    CSystemException() noexcept;
    explicit CSystemException(int errorCode) noexcept;
};

// The default constructor takes the current errno with type 1; the one with a
// code gives type 2.
class CSocketException : public CExceptionBase {
public:
    CSocketException() noexcept;
    explicit CSocketException(int errorCode) noexcept;
};

// Type 0.
class CSocketLibException : public CExceptionBase {
public:
    explicit CSocketLibException(int errorCode) noexcept;
};
