// String tables read from UTF-16 ".strings" files.
//
// A file holds pairs of tokens, key then value: the English source text and
// its translation, usually written  "Open" = "Öffnen";  Outside quotes '=',
// ';', blanks, TAB, CR, LF and NUL separate tokens, "/* */" and "//" start
// comments; inside quotes a backslash starts an escape (\" \\ \n \r \t \uXXXX).
// An empty quoted text ("") is a token of its own.
#pragma once

#include <QString>

#include <cstddef>

#include "CAtlMap.h"
#include "CAtlString.h"
#include "ornexfileutils.h"

typedef CAtlMap<CAtlString, CAtlString> CStringTable;

class IOrnexResourceManager {
public:
    virtual ~IOrnexResourceManager() {}
    virtual CAtlString GetTranslatedString(const char* source, const char* context) = 0;
    virtual CAtlString GetTranslatedString(const CAtlString& source, const char* context) = 0;
    virtual CAtlString GetTranslatedDate(const char* date) = 0;
    virtual CAtlString GetUnTranslatedString(CAtlString text) = 0;
};

class CResourceManagerLinux : public IOrnexResourceManager {
public:
    // Characters a token buffer holds, terminator included.
    static const int kTokenBufferSize = 10240;
    // Result of a load without a file, or with an empty one.
    static const long kInvalidArgument = 0x80070057L;
    // A string table larger than this is not read (it loads as no file).
    static const size_t kMaxStringTableSize = 8 * 1024 * 1024;

    CResourceManagerLinux();
    ~CResourceManagerLinux() override;

    // Loads "<folder>/<code of id>/<stringsName>.strings". Loading the id
    // already held adds the pairs to the tables; another id replaces them.
    // True when the file loaded and the language folder exists.
    bool Initialize(unsigned id, const COrnexDirectoryPath& folder, const CAtlString& stringsName);

    CAtlString GetTranslatedString(const char* source, const char* context) override;
    CAtlString GetTranslatedString(const CAtlString& source, const char* context) override;
    CAtlString GetTranslatedDate(const char* date) override;
    CAtlString GetUnTranslatedString(CAtlString text) override;
    unsigned getLanguage() const { return m_nLanguageID; }
    static bool isCommentValid(CAtlString comment);

    // Reads one token from units[start..count) into out (kTokenBufferSize
    // characters, always terminated). Returns the index just after the
    // separator that ended the token, or -1 when the end of the text did.
    static int _GetToken(const unsigned short* units, int start, int count, wchar_t* out);

private:
    long _LoadResources(const CAtlString& stringsName, bool keep);

    CAtlString m_csLocaleCode;
    unsigned m_nLanguageID;
    COrnexDirectoryPath m_LanguageDirectory;
    CStringTable m_KeyToTranslation;
    CStringTable m_TranslationToKey;
};

class CResourceManagerFactory {
public:
    static IOrnexResourceManager* GetResourceManager();
    static void FreeResourceManager();
    static bool Initialize(unsigned id, const COrnexDirectoryPath& folder, const CAtlString& stringsName);

private:
    static CResourceManagerLinux* m_pResourceManager;
    static unsigned m_GlobalLanguageID;
    static COrnexDirectoryPath m_csLanguageFilesPath;
    static CAtlString m_csProductName;
};

// The translation of a UTF-8 source text from the process-wide manager.
QString GetTranslatedString(const char* source, const char* context);
