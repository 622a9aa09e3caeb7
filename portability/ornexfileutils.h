// Path values and file operations.
//
// COrnexFilePath and COrnexDirectoryPath hold one normalised path each:
// backslashes become '/' and one trailing '/' is removed. Paths compare
// without regard to letter case. CFileManipulator and CDirectoryManipulator
// are classes of static operations on them.
//
// The listings (FindFilesInDirectory, ListSubDirectories) skip names that
// begin with '.' and follow symbolic links. The recursive removal and copy do
// not follow links: a link is removed or copied as a link, so they never
// reach outside the tree they are given.
#pragma once

#include <cstdio>

#include "CAtlArray.h"
#include "CAtlString.h"
#include "CAtlStringA.h"
#include "WinBase.h"

class COrnexDirectoryPath;

class COrnexFilePath {
public:
    COrnexFilePath() {}
    COrnexFilePath(const CAtlString& path);

    bool IsEmptyPath() const { return m_strFilePath.IsEmpty(); }
    void Empty() { m_strFilePath.Empty(); }
    CAtlString GetFilePathString() const { return m_strFilePath; }
    // The text with each character cut to its low 8 bits.
    CAtlStringA GetFilePathStringA() const;
    // The text after the last '/' (the whole text without '/').
    CAtlString GetFileName() const;
    CAtlStringA GetFileNameA() const;
    // The file name without its last '.' and what follows.
    CAtlString GetBaseFileName() const;
    // From the last '.' (included) when it comes after the last '/'; else "".
    CAtlString GetFileExtension() const;
    // Replaces the extension, or appends ext when there is none; ext carries
    // its own '.'.
    void RenameFileExtension(const CAtlString& ext);
    COrnexDirectoryPath GetDirectoryPath() const;

    bool FileExists() const;  // anything at the path, a directory included
    bool IsDirectory() const;
    bool IsExecutable() const;
    bool CanFileBeWrittenTo() const;
    // Size in bytes; 0xFFFFFFFF when the path is missing, a directory or not
    // readable.
    unsigned long GetFileSize() const;
    // Whole days since the last access; 0 when stat fails.
    int GetNumberOfDaysOld() const;
    // CRC-32 of the whole file; 0 when it cannot be read and for an empty file.
    unsigned int GetFileChecksum() const;
    bool IsEqualPath(const COrnexFilePath& other) const;
    bool IsShortCut() const;     // extension ".lnk", any case
    bool IsURLShortCut() const;  // extension ".url", any case
    bool IsValidForCrossPlatform() const;
    void MakeValidForCrossPlatform(const CAtlString& defaultName);
    // Takes the text 7 characters after the first "file:" (after "file://").
    bool createFromFileURL(CAtlString url);

    static CAtlString MakeNameLegal(const CAtlString& name);
    // A free name in the temporary-files folder; nothing is created. An empty
    // prefix becomes "JPDTemp".
    static COrnexFilePath CreateTempFileName(const CAtlString& ext, const CAtlString& prefix);

private:
    CAtlString m_strFilePath;
};

class COrnexDirectoryPath {
public:
    COrnexDirectoryPath() {}
    COrnexDirectoryPath(const CAtlString& path);
    static COrnexDirectoryPath CreateDirectoryPath(const CAtlString& path);

    bool IsEmptyPath() const { return m_strDirectoryPath.IsEmpty(); }
    void Empty() { m_strDirectoryPath.Empty(); }
    CAtlString GetDirectoryPathString() const { return m_strDirectoryPath; }
    CAtlStringA GetDirectoryPathStringA() const;
    bool IsEqualPath(const COrnexDirectoryPath& other) const;
    CAtlString GetLastDirectoryName() const;
    void AddDirectoryToPath(const CAtlString& name);
    bool RemoveLastSubdirectoryFromPath();
    COrnexFilePath CreateFilePath(const CAtlString& name) const;
    bool DirectoryExists() const;  // anything at the path, a plain file too
    bool CanDirectoryBeWrittenTo() const;
    int GetNumberOfDaysOld() const;
    // A textual test: this path begins with other's text, ignoring case.
    bool IsSubdirectoryOf(const COrnexDirectoryPath& other) const;
    bool IsValidForCrossPlatform() const;
    void MakeValidForCrossPlatform();

    // Appends the files (not directories) whose names match the fnmatch
    // pattern, in directory order.
    void FindFilesInDirectory(const CAtlString& pattern, CAtlArray<COrnexFilePath>& files) const;
    // Appends the matching subdirectories (recursively: also those inside
    // folders whose names do not match), then sorts the whole array.
    void ListSubDirectories(const CAtlString& pattern, CAtlArray<COrnexDirectoryPath>& dirs,
                            bool recursive) const;
    // Sorts by last directory name, case-sensitive.
    static void SortPaths(CAtlArray<COrnexDirectoryPath>& dirs);
    // A free file name in this directory; nothing is created.
    COrnexFilePath CreateTempFileNameInDirectory(const CAtlString& prefix, const CAtlString& ext) const;
    static COrnexDirectoryPath CreateUniqueSubDirectoryPath(const COrnexDirectoryPath& parent,
                                                            const CAtlString& name);

    // The per-user temporary folder (GetTempPath without the trailing '/').
    static COrnexDirectoryPath GetTempDirectoryPath();
    static void SetTempFileDirectoryPath(const COrnexDirectoryPath& path);
    static COrnexDirectoryPath GetTempFileDirectoryPath();
    static COrnexDirectoryPath GetORNEXDirectoryPath();
    static COrnexDirectoryPath GetJotpadTempDirectoryPath();
    static COrnexDirectoryPath GetApplicationTempFileDirectoryPath(const CAtlString& application);

private:
    CAtlString m_strDirectoryPath;
};

class CFileManipulator {
public:
    // fopen of the path; the caller closes the stream.
    static FILE* OpenFile(const COrnexFilePath& path, const char* mode);
    // *out receives a new[] buffer (released with delete[]) holding the file;
    // returns the bytes read. 0 and *out null when the file cannot be read,
    // is not a regular file or is empty.
    static unsigned long ReadFileIntoBuffer(const COrnexFilePath& path, unsigned char** out);
    // out becomes prefix (when not null) followed by the file's bytes.
    static HRESULT ReadAsciiFileIntoAsciiString(const COrnexFilePath& path, CAtlStringA& out,
                                                const char* prefix = nullptr);
    static HRESULT WriteAsciiStringToFile(const COrnexFilePath& path, const char* data, unsigned int length);
    // True when nothing is there; otherwise makes the file writable and
    // removes it.
    static bool DeleteFile(const COrnexFilePath& path);
    static bool CopyFileTo(const COrnexFilePath& source, const COrnexFilePath& destination, bool failIfExists);
    static bool CopyFileTo(const COrnexFilePath& source, const COrnexDirectoryPath& destination,
                           bool failIfExists);
    static bool MoveFileTo(const COrnexFilePath& source, const COrnexFilePath& destination);
    // A link file holds the target's path (UTF-8) as its whole content.
    static HRESULT CreateShortcut(const COrnexFilePath& link, const COrnexFilePath& target);
    static COrnexFilePath ResolveShortcut(const COrnexFilePath& link);
    static HRESULT CreateURLShortcut(const CAtlString& url, const COrnexFilePath& path);
    static CAtlString ResolveURLShortcut(const COrnexFilePath& path);
};

class CDirectoryManipulator {
public:
    // True when something exists there already; otherwise creates the
    // parents first.
    static bool CreateDirectory(const COrnexDirectoryPath& dir);
    static bool RemoveDirectory(const COrnexDirectoryPath& dir);
    static bool RemoveFilesFromDirectory(const COrnexDirectoryPath& dir, const CAtlString& pattern);
    static bool RemoveAllFilesAndSubDirectories(const COrnexDirectoryPath& dir);
    static bool RemoveDirectoryAndContents(const COrnexDirectoryPath& dir);
    // 0 on success, E_FAIL when the source does not exist.
    static HRESULT RecursivelyCopyDirectory(const COrnexDirectoryPath& source,
                                            const COrnexDirectoryPath& destination, bool move);
};

// Normalisation: backslashes become '/', then one trailing '/' is removed.
CAtlString FixFolderPathForPlatform(const CAtlString& path);
CAtlString FixFilePathForPlatform(const CAtlString& path);
// Drops what stands before a drive letter that follows other text
// ("x:\a\C:\b" becomes "C:\b").
void CleanupPathNameBecauseWindowsHasBugs(CAtlString& path);
bool FilePathIsValidForAllPlatforms(const CAtlString& path);
bool FileNameIsValidForAllPlatforms(const CAtlString& name);
void FixFilePathInvalidCharacters(CAtlString& path);
void FixFileNameInvalidCharacters(CAtlString& name);

// When not empty, the folder for temporary files instead of the per-user
// temporary folder.
extern COrnexDirectoryPath my_GlobalTempFilePath;
extern CAtlString CS_TEMP_FILE_NAME_PREFIX;
