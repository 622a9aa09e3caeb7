/*
 * Loads a language's string table and answers lookups in both directions. The factory owns a
 * single manager and passes it the language id, folder and table name; the manager decodes the
 * file into UTF-16 units, and the tokenizer cuts these into alternating keys and values for two
 * maps. Lookups that find nothing give back the text they were asked for, so callers work before
 * or without a successful load.
 */
#include "ResourceManagerLinux.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

#include <string>
#include <vector>

#include "LinuxLanguageTools.h"
#include "RegularFile.h"
#include "UniCharUtils.h"

namespace {

bool IsSeparator(unsigned short unit) {
    switch (unit) {
    case '=':
    case ';':
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case 0:
        return true;
    default:
        return false;
    }
}

int HexDigitValue(unsigned short unit) {
    if (unit >= '0' && unit <= '9') return unit - '0';
    if (unit >= 'A' && unit <= 'F') return unit - 'A' + 10;
    if (unit >= 'a' && unit <= 'f') return unit - 'a' + 10;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// CResourceManagerLinux

CResourceManagerLinux::CResourceManagerLinux()
    : m_nLanguageID(0), m_KeyToTranslation(17, 0.75f, 0.25f, 2.25f, 10), m_TranslationToKey(17, 0.75f, 0.25f, 2.25f, 10) {}

CResourceManagerLinux::~CResourceManagerLinux() = default;

bool CResourceManagerLinux::Initialize(unsigned id, const COrnexDirectoryPath& folder, const CAtlString& stringsName) {
    // Compared before the id is overwritten; afterwards the two would always match and the old
    // language's pairs would stay.
    const bool keep = id == m_nLanguageID;
    m_nLanguageID = id;
    if (folder.IsEmptyPath()) return false;

    m_csLocaleCode = CLanguageTools::GetLocaleName(id);
    m_LanguageDirectory = folder;
    m_LanguageDirectory.AddDirectoryToPath(m_csLocaleCode);
    const bool exists = m_LanguageDirectory.DirectoryExists();
    // The load stands left of && so that it runs, and clears another language's pairs, even when
    // the folder does not exist.
    return _LoadResources(stringsName, keep) == 0 && exists;
}

long CResourceManagerLinux::_LoadResources(const CAtlString& stringsName, bool keep) {
    if (!keep) {
        m_KeyToTranslation.RemoveAll();
        m_TranslationToKey.RemoveAll();
    }
    const COrnexFilePath file = m_LanguageDirectory.CreateFilePath(stringsName + L".strings");
    if (!file.FileExists()) return kInvalidArgument;

    // Read whole, as a regular file of bounded size; anything else counts as
    // no file.
    std::string data;
    if (!ReadRegularFile(Utf8Path(file.GetFilePathString().GetString()).c_str(), data, kMaxStringTableSize) ||
        data.empty())
        return kInvalidArgument;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const long size = static_cast<long>(data.size());
    // UTF-16, little-endian unless the file starts with a big-endian mark.
    const bool bigEndian = size % 2 == 0 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    // An odd last byte is dropped: 5 bytes give 2 units.
    const int count = static_cast<int>(size / 2);
    std::vector<unsigned short> units(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const unsigned short first = bytes[2 * i];
        const unsigned short second = bytes[2 * i + 1];
        // The bytes 41 00 give 0x0041 in little-endian order. A mark in either order comes out as
        // 0xFEFF, which the check below relies on.
        units[static_cast<size_t>(i)] =
            static_cast<unsigned short>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    // Swapping with a temporary frees the file's memory, which clear() need not do. The pointer
    // bytes dangles from here on.
    std::string().swap(data);

    // Skip the byte-order mark; a file without one keeps its first character.
    int position = count > 0 && units[0] == 0xFEFF ? 1 : 0;
    wchar_t key[kTokenBufferSize];
    wchar_t value[kTokenBufferSize];
    for (;;) {
        const int afterKey = _GetToken(units.data(), position, count, key);
        // The text ended inside or before the key, so no value can follow and the key is dropped.
        if (afterKey < 0) break;
        const int afterValue = _GetToken(units.data(), afterKey, count, value);
        // The value was read even for an empty key, which keeps the following tokens paired
        // correctly. For repeated keys the last pair wins, and so does the last key among equal
        // translations.
        if (key[0] != 0) {
            m_KeyToTranslation.SetAt(CAtlString(key), CAtlString(value));
            m_TranslationToKey.SetAt(CAtlString(value), CAtlString(key));
        }
        // Tested only after storing, because a final value may end with the file instead of a
        // separator.
        if (afterValue < 0) break;
        position = afterValue;
    }
    return 0;
}

// One pass with quote and comment states. For "Open" = "Offen"; the first call stops at the blank,
// index 6, and returns 7; the second skips '=' and the blank, then returns 17, just after the
// semicolon.
int CResourceManagerLinux::_GetToken(const unsigned short* units, int start, int count, wchar_t* out) {
    int held = 0;
    out[0] = 0;
    if (start < 0 || start >= count) return -1;

    // Characters beyond 10239 are dropped but scanning goes on, so the next token still starts in
    // the right place.
    auto collect = [&](wchar_t c) {
        if (held < kTokenBufferSize - 1) {
            out[held++] = c;
            out[held] = 0;
        }
    };

    bool quoted = false;
    bool sawQuotes = false;  // "" counts as a token even though it holds nothing
    bool lineComment = false;
    bool blockComment = false;
    int i = start;
    while (i < count) {
        const unsigned short unit = units[i];
        if (lineComment) {
            if (unit == '\n') lineComment = false;
            ++i;
            continue;
        }
        if (blockComment) {
            if (unit == '*' && i + 1 < count && units[i + 1] == '/') {
                blockComment = false;
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        // Tested only outside quotes, so "a//b" stays whole. A '/' followed by neither character
        // is ordinary text.
        if (!quoted && unit == '/' && i + 1 < count && (units[i + 1] == '*' || units[i + 1] == '/')) {
            if (units[i + 1] == '*')
                blockComment = true;
            else
                lineComment = true;
            i += 2;
            continue;
        }
        // A closing quote does not end the token; a separator must follow, so "Op"en reads as
        // Open. Escaped quotes are consumed further down and do not toggle the state.
        if (unit == '"') {
            quoted = !quoted;
            sawQuotes = true;
            ++i;
            continue;
        }
        if (quoted) {
            if (unit != '\\') {
                collect(unit);
                ++i;
                continue;
            }
            if (i + 1 >= count) {  // a backslash as the last unit
                ++i;
                continue;
            }
            const unsigned short letter = units[i + 1];
            i += 2;
            if (held >= kTokenBufferSize - 1) continue;
            switch (letter) {
            case '"': collect(L'"'); break;
            case '\\': collect(L'\\'); break;
            case 'n': collect(L'\n'); break;
            case 'r': collect(L'\r'); break;
            case 't': collect(L'\t'); break;
            case 'u': {
                // Four digit positions; a unit that is no hex digit adds
                // nothing, and no unit past the end is read.
                unsigned code = 0;
                for (int k = 0; k < 4; ++k) {
                    if (i >= count) break;
                    const int digit = HexDigitValue(units[i]);
                    if (digit >= 0) code |= static_cast<unsigned>(digit) << (4 * (3 - k));
                    ++i;
                }
                collect(static_cast<wchar_t>(code));
                break;
            }
            default: collect(static_cast<wchar_t>(letter)); break;
            }
            continue;
        }
        if (IsSeparator(unit)) {
            ++i;
            // Separators ahead of a token are skipped; the first one after it ends it.
            if (held > 0 || sawQuotes) return i;
            continue;
        }
        collect(unit);
        ++i;
    }
    // out still holds what was collected, which the loader uses for a last value.
    return -1;
}

CAtlString CResourceManagerLinux::GetTranslatedString(const char* source, const char* context) {
    return GetTranslatedString(CAtlString(source ? source : ""), context);
}

CAtlString CResourceManagerLinux::GetTranslatedString(const CAtlString& source, const char* context) {
    (void)context;
    CAtlString translation;
    // An empty translation counts as none, so the user sees the source text instead of a blank.
    if (m_KeyToTranslation.Lookup(source, translation) && !translation.IsEmpty()) return translation;
    return source;
}

// Expects dates such as 2024-3-7. The output follows Qt's default locale, not the loaded language
// id; null or unparsable input gives an empty string.
CAtlString CResourceManagerLinux::GetTranslatedDate(const char* date) {
    const QDate parsed = QDate::fromString(QString::fromUtf8(date ? date : ""), "yyyy-M-d");
    return CAtlString(QLocale().toString(parsed, QLocale::LongFormat));
}

CAtlString CResourceManagerLinux::GetUnTranslatedString(CAtlString text) {
    CAtlString key;
    if (m_TranslationToKey.Lookup(text, key) && !key.IsEmpty()) return key;
    return text;
}

// Holds when every blank-separated word is one of the listed names, compared case-sensitively; an
// empty comment passes.
bool CResourceManagerLinux::isCommentValid(CAtlString comment) {
    const QStringList words = QString(comment).split(' ', Qt::SkipEmptyParts);
    for (const QString& word : words) {
        if (word != QLatin1String("Jotpad") && word != QLatin1String("Votiva") && word != QLatin1String("Zorbo"))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// CResourceManagerFactory

CResourceManagerLinux* CResourceManagerFactory::m_pResourceManager = nullptr;
unsigned CResourceManagerFactory::m_GlobalLanguageID = 0;
COrnexDirectoryPath CResourceManagerFactory::m_csLanguageFilesPath;
CAtlString CResourceManagerFactory::m_csProductName;

// Creates an empty manager on first use. The factory keeps ownership, and the pointer dies with
// FreeResourceManager or an Initialize for another id, so callers should not store it.
IOrnexResourceManager* CResourceManagerFactory::GetResourceManager() {
    if (!m_pResourceManager) m_pResourceManager = new CResourceManagerLinux;
    return m_pResourceManager;
}

void CResourceManagerFactory::FreeResourceManager() {
    delete m_pResourceManager;
    m_pResourceManager = nullptr;
}

bool CResourceManagerFactory::Initialize(unsigned id, const COrnexDirectoryPath& folder, const CAtlString& stringsName) {
    // Must precede the assignment below. With the same id the manager survives, so several tables
    // of one language can be loaded in turn.
    if (id != m_GlobalLanguageID) FreeResourceManager();
    m_GlobalLanguageID = id;
    m_csLanguageFilesPath = folder;
    m_csProductName = stringsName;
    if (!m_pResourceManager) m_pResourceManager = new CResourceManagerLinux;
    return m_pResourceManager->Initialize(m_GlobalLanguageID, m_csLanguageFilesPath, m_csProductName);
}

QString GetTranslatedString(const char* source, const char* context) {
    return QString(CResourceManagerFactory::GetResourceManager()->GetTranslatedString(source, context));
}
