/*
 * Builds, checks and repairs file and folder paths, and lists, names, links, copies and removes
 * what they point to. The constructors of both path classes pass their text through
 * FixFolderPathForPlatform, so the later searches and joins work with '/' alone. Path objects hold
 * text and query the disk; CFileManipulator and CDirectoryManipulator change what is on it.
 * Removing or copying a tree opens the top folders by path and then goes down through descriptors,
 * while the listings work by path. Temp file names start in one process-wide folder, which has to
 * be set before names are asked for.
 */
#include "ornexfileutils.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "JotpadEditionHelper.h"
#include "UniCharUtils.h"
#include "crc32.h"
#include "RegularFile.h"
#include "makevalidhyperlink.h"

// While this is empty, GetTempFileDirectoryPath answers with the system's temp folder; storing an
// empty path again brings that fallback back.
COrnexDirectoryPath my_GlobalTempFilePath;
CAtlString CS_TEMP_FILE_NAME_PREFIX(L"JPDImageTemp");

namespace {

const wchar_t kInvalidInNames[] = L"|><?*\":";   // not valid in names on every platform
const wchar_t kInvalidInPaths[] = L"|><?*\"";    // the same without ':'
// This set also holds both separators, so a cleaned text is a single path component.
const wchar_t kIllegalInNames[] = L"|><?*\":/\\";  // MakeNameLegal's set

// UTF-8 copy of a path for system calls.
std::string Utf8(const CAtlString& path) { return Utf8Path(path.GetString()); }

// directory + name with a '/' between unless the directory ends with '/'.
std::string JoinUtf8(const std::string& directory, const std::string& name) {
    std::string path = directory;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

void RemoveCharacters(CAtlString& text, const wchar_t* set) {
    // Each character of the set is removed wherever it occurs, so the text closes up and no
    // placeholder is left.
    for (const wchar_t* c = set; *c; ++c) text.Remove(*c);
}

struct DirEntry {
    std::string name;  // UTF-8, as the directory holds it
    mode_t mode;
};

// The entries of a directory in readdir order, without names that begin with
// '.'. `follow` decides whether a symbolic link reports its target (stat) or
// itself (lstat); entries whose stat fails are left out.
bool ReadEntries(const CAtlString& directory, bool follow, std::vector<DirEntry>& entries) {
    const std::string path = Utf8(directory);
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    while (struct dirent* entry = readdir(dir)) {
        // This also drops "." and "..", without which a recursive listing would come back to the
        // same folder for ever.
        if (entry->d_name[0] == '.') continue;
        const std::string full = JoinUtf8(path, entry->d_name);
        struct stat st;
        // With `follow` set, a link whose target is missing fails here and is not reported.
        if ((follow ? stat(full.c_str(), &st) : lstat(full.c_str(), &st)) != 0) continue;
        entries.push_back({entry->d_name, st.st_mode});
    }
    closedir(dir);
    return true;
}

// The pattern has to match the whole name, with case: "*.txt" does not find "A.TXT". "*.*" needs a
// real dot, so it does not find "readme".
bool Matches(const std::string& pattern, const std::string& name) {
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// qsort callback: the arguments point at the array elements. Only the last path component counts,
// with case, so "/a/x" and "/b/x" compare equal and qsort promises no order between them.
int compareDirfunc(const void* a, const void* b) {
    const COrnexDirectoryPath* left = static_cast<const COrnexDirectoryPath*>(a);
    const COrnexDirectoryPath* right = static_cast<const COrnexDirectoryPath*>(b);
    return left->GetLastDirectoryName().Compare(right->GetLastDirectoryName());
}

// ---- recursive removal and copy
//
// Both walk the tree through directory descriptors and the raw byte names the
// directories hold, so a name is never converted (a name that is not UTF-8
// cannot turn into another one) and nothing is looked up again by path: each
// entry is opened or removed relative to its open parent, and a symbolic link
// is never followed.

struct RawEntry {
    std::string name;  // bytes as the directory holds them
    mode_t mode;       // of the entry itself (a link is a link)
};

// The entries of the open directory `dirfd`, without names that begin with
// '.'; false when it cannot be read.
bool ListRaw(int dirfd, std::vector<RawEntry>& entries) {
    // A descriptor of its own: closedir closes it, and reading starts at the
    // beginning whatever was read through `dirfd` before.
    const int own = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return false;
    DIR* dir = fdopendir(own);
    if (!dir) {
        // fdopendir takes over the descriptor only when it succeeds, so after a failure it is
        // still ours to close.
        close(own);
        return false;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        struct stat st;
        // An entry that has disappeared since readdir returned it is skipped and does not fail the
        // listing.
        if (fstatat(dirfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entries.push_back({entry->d_name, st.st_mode});
    }
    // Closes `own` too. The list is complete by now, so callers can remove or rename entries
    // without disturbing a running readdir.
    closedir(dir);
    return true;
}

// Opens the real directory `name` below `dirfd`; -1 for a link or anything
// else.
int OpenSubdirectory(int dirfd, const char* name) {
    // The mode from the listing may be out of date by now. These flags make the kernel test the
    // entry again while opening it, so a folder replaced by a link meanwhile is refused.
    return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Empties the open directory: subdirectories are emptied and removed, links
// are removed as links, everything else is unlinked.
void RemoveContentsAt(int dirfd) {
    std::vector<RawEntry> entries;
    // A folder that cannot be listed is left as it is, and its own removal by the caller then
    // fails if it holds anything.
    if (!ListRaw(dirfd, entries)) return;
    for (const RawEntry& e : entries) {
        if (S_ISDIR(e.mode)) {
            // One descriptor per level stays open while the levels below it are emptied.
            const int sub = OpenSubdirectory(dirfd, e.name.c_str());
            if (sub < 0) continue;
            RemoveContentsAt(sub);
            close(sub);
            // AT_REMOVEDIR takes only an empty folder. One that still holds something, such as a
            // name beginning with '.' that ListRaw leaves out, stays.
            unlinkat(dirfd, e.name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dirfd, e.name.c_str(), 0);
        }
    }
}

// Inode numbers are unique only within one file system, so the device has to match as well.
bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// True when the open directory `dirfd` is the directory `ancestor` or lies
// anywhere below it (checked by device and inode up to the root). A folder
// whose parents cannot be read counts as inside.
bool IsInside(int dirfd, const struct stat& ancestor) {
    // The climb closes `current` at each step, so it needs a descriptor of its own; `dirfd` stays
    // open for the caller.
    int current = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return true;
    // Errors leave the loop with this value, so a doubtful case counts as inside. Only reaching
    // the root clears it.
    bool inside = true;
    for (;;) {
        struct stat st;
        // The first round tests the start folder itself, so a folder is inside itself. From /a/b/c
        // with ancestor /a the rounds compare c, then b, then a, and stop there with true.
        if (fstat(current, &st) != 0 || SameInode(st, ancestor)) break;
        const int parent = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) break;
        struct stat parentStat;
        const bool readable = fstat(parent, &parentStat) == 0;
        // The parent was opened relative to `current`, so `current` can be closed only now.
        close(current);
        current = parent;
        if (!readable) break;
        if (SameInode(parentStat, st)) {  // the root: its parent is itself
            inside = false;
            break;
        }
    }
    close(current);
    return inside;
}

// Makes room for a new entry `name` below `dirfd`: true when nothing is
// there, or a regular file (or, with `replaceLink`, a link) that is removed
// first. False when something else is there: it is left alone.
bool ClearForNewEntry(int dirfd, const char* name, bool replaceLink) {
    struct stat st;
    // Only ENOENT proves that the name is free; after another error it is unknown what is there,
    // and the entry is refused.
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode) && !(replaceLink && S_ISLNK(st.st_mode))) return false;
    return unlinkat(dirfd, name, 0) == 0;
}

// Copies the regular file `name` from `from` to a new file of that name in
// `to`. An existing regular file there is replaced; a link, folder or
// anything else is refused (never written through).
bool CopyFileAt(int from, int to, const char* name) {
    struct stat st;
    // The source is opened before the destination is cleared, so a source that cannot be opened
    // does not cost the existing file.
    const int in = OpenRegularFile(from, name, O_RDONLY | O_NOFOLLOW, 0, &st);
    if (in < 0) return false;
    bool ok = ClearForNewEntry(to, name, false);
    if (ok) {
        // The name was just cleared, so O_EXCL refuses whatever has appeared there since. The mask
        // passes on the permission bits but drops set-user-ID, set-group-ID and sticky.
        const int out = OpenRegularFile(to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, st.st_mode & 0777);
        ok = out >= 0;
        if (ok) {
            ok = CopyFileContent(in, st, out);
            // Some file systems report a failed write only at close, so its result counts as part
            // of the copy.
            if (close(out) != 0) ok = false;
            // An incomplete copy is not left under the final name. The file that stood there
            // before is already gone at this point.
            if (!ok) unlinkat(to, name, 0);
        }
    }
    close(in);
    return ok;
}

// Copies the link `name` from `from` to `to` as a link; an existing file or
// link of that name is replaced.
bool CopyLinkAt(int from, int to, const char* name) {
    std::vector<char> target(256);
    for (;;) {
        const ssize_t n = readlinkat(from, name, target.data(), target.size());
        if (n < 0) return false;
        // readlinkat cuts a long target without an error and adds no terminator, so a full buffer
        // may mean a cut. A target of 255 bytes fits with its '\0'; one of 256 fills the buffer
        // and is read again with 512.
        if (static_cast<size_t>(n) < target.size()) {
            target[static_cast<size_t>(n)] = '\0';
            break;
        }
        target.resize(target.size() * 2);
    }
    // The target text is copied unchanged, so a relative link is resolved from its new folder. The
    // order matters: symlinkat fails when the name still exists.
    return ClearForNewEntry(to, name, true) && symlinkat(target.data(), to, name) == 0;
}

// Copies (or moves) the contents of the open directory `from` into the open
// directory `to`. Returns false when any entry could not be copied; the
// others are still copied. Moved folders stay behind, emptied.
bool CopyContentsAt(int from, int to, bool move) {
    std::vector<RawEntry> entries;
    if (!ListRaw(from, entries)) return false;
    bool ok = true;
    // Folders are put off until the other entries of this level are done, then handled in byte
    // order of their names.
    std::vector<std::string> subdirectories;
    for (const RawEntry& e : entries) {
        const char* name = e.name.c_str();
        if (S_ISDIR(e.mode)) {
            subdirectories.push_back(e.name);
            continue;
        }
        if (!S_ISREG(e.mode) && !S_ISLNK(e.mode)) {
            ok = false;  // a FIFO, socket or device is not copied
            continue;
        }
        if (move) {
            // rename replaces a file or link at the destination and never
            // follows it; a folder there makes it fail.
            if (renameat(from, name, to, name) == 0) continue;
            // EXDEV means that the two folders are on different file systems, where rename cannot
            // work; only then does the move go on as a copy followed by a removal. Another error
            // counts as a failure and leaves the source entry in place.
            if (errno != EXDEV) {
                ok = false;
                continue;
            }
        }
        const bool copied = S_ISLNK(e.mode) ? CopyLinkAt(from, to, name) : CopyFileAt(from, to, name);
        // The source goes only after its copy succeeded, so a failed move still has the original.
        if (copied && move) unlinkat(from, name, 0);
        if (!copied) ok = false;
    }
    std::sort(subdirectories.begin(), subdirectories.end());
    for (const std::string& name : subdirectories) {
        const int sourceSub = OpenSubdirectory(from, name.c_str());
        if (sourceSub < 0) {
            ok = false;
            continue;
        }
        // A folder that already exists is merged into. EEXIST also comes for a file or link of
        // that name, which the open below then refuses.
        if (mkdirat(to, name.c_str(), 0777) != 0 && errno != EEXIST) ok = false;
        // An existing link of that name is not entered.
        const int destinationSub = OpenSubdirectory(to, name.c_str());
        if (destinationSub < 0) {
            ok = false;
        } else {
            // A failure further down is remembered, but the remaining folders are still handled.
            if (!CopyContentsAt(sourceSub, destinationSub, move)) ok = false;
            close(destinationSub);
        }
        close(sourceSub);
    }
    return ok;
}

// The whole content of a regular file.
bool ReadWholeFile(const CAtlString& path, std::string& content) {
    return ReadRegularFile(Utf8(path).c_str(), content, content.max_size());
}

// Whole days since the last access, rounded down: 200000 seconds give 2. A path that cannot be
// read gives 0, the same as one used today.
int DaysSinceAccess(const CAtlString& path) {
    struct stat st;
    if (stat(Utf8(path).c_str(), &st) != 0) return 0;
    return static_cast<int>((time(nullptr) - st.st_atime) / 86400);
}

}  // namespace

// ----------------------------------------------------------- free functions

CAtlString FixFolderPathForPlatform(const CAtlString& path) {
    // "C:\a\" becomes "C:/a". One trailing slash is cut, so "a//" keeps one and "/" becomes empty.
    CAtlString fixed(path);
    fixed.Replace(L'\\', L'/');
    const int length = fixed.GetLength();
    if (length > 0 && fixed[length - 1] == L'/') fixed = fixed.Left(length - 1);
    return fixed;
}

CAtlString FixFilePathForPlatform(const CAtlString& path) { return FixFolderPathForPlatform(path); }

void CleanupPathNameBecauseWindowsHasBugs(CAtlString& path) {
    const int colon = path.ReverseFind(L':');
    // Keeps only the last absolute path when two were joined: in "C:\dir\D:\file" the last colon
    // is at index 8, and the text from index 7 on, "D:\file", remains. The colon of "C:\file" is
    // at index 1 and changes nothing. This looks for a backslash, so it has to run before
    // separators are turned into '/'.
    if (colon > 3 && colon + 1 < path.GetLength() && path[colon + 1] == L'\\') path = path.Mid(colon - 1);
}

bool FilePathIsValidForAllPlatforms(const CAtlString& path) {
    if (path.FindOneOf(kInvalidInPaths) >= 0) return false;
    if (path.Find(L':') < 0) return true;
    // A colon is accepted only as that of a drive, at index 1 with a backslash after it, and only
    // once: "C:\a" passes, while "ab:c" and "C:\a:b" do not.
    return path.Find(L":\\") == 1 && path.Find(L':', 2) < 0;
}

bool FileNameIsValidForAllPlatforms(const CAtlString& name) { return name.FindOneOf(kInvalidInNames) < 0; }

void FixFilePathInvalidCharacters(CAtlString& path) {
    // This comes first because it can move the drive colon into place: in a path wrapped in quotes
    // the colon is at index 2, and at index 1 once the quotes are gone.
    RemoveCharacters(path, kInvalidInPaths);
    if (path.Find(L":\\") != 1) {
        path.Remove(L':');
    } else if (path.GetLength() > 2) {
        CAtlString rest = path.Mid(2);
        // The first two characters, the drive letter and its colon, are set aside, so "C:\a:b"
        // becomes "C:\ab".
        rest.Remove(L':');
        path = path.Left(2) + rest;
    }
}

void FixFileNameInvalidCharacters(CAtlString& name) { RemoveCharacters(name, kInvalidInNames); }

// ------------------------------------------------------------ COrnexFilePath

COrnexFilePath::COrnexFilePath(const CAtlString& path) : m_strFilePath(FixFilePathForPlatform(path)) {}

CAtlStringA COrnexFilePath::GetFilePathStringA() const { return CAtlStringA(m_strFilePath); }

CAtlString COrnexFilePath::GetFileName() const {
    const int slash = m_strFilePath.ReverseFind(L'/');
    // A path without a slash is a file name as a whole.
    return slash < 0 ? m_strFilePath : m_strFilePath.Mid(slash + 1);
}

CAtlStringA COrnexFilePath::GetFileNameA() const { return CAtlStringA(GetFileName()); }

CAtlString COrnexFilePath::GetBaseFileName() const {
    CAtlString name = GetFileName();
    // Only the last dot counts: "a.tar.gz" gives "a.tar", and ".profile" gives an empty name.
    const int dot = name.ReverseFind(L'.');
    return dot < 0 ? name : name.Left(dot);
}

CAtlString COrnexFilePath::GetFileExtension() const {
    // The extension is returned with its dot, which the comparisons with ".lnk" and ".url" below
    // rely on.
    const int index = GetExtensionIndex(m_strFilePath.GetString());
    return index < 0 ? CAtlString() : m_strFilePath.Mid(index);
}

// `ext` has to bring its own dot: ".pdf" turns "a.txt" into "a.pdf". A path without an extension
// gets it appended.
void COrnexFilePath::RenameFileExtension(const CAtlString& ext) {
    const int index = GetExtensionIndex(m_strFilePath.GetString());
    if (index >= 0)
        m_strFilePath = m_strFilePath.Left(index) + ext;
    else
        m_strFilePath += ext;
}

COrnexDirectoryPath COrnexFilePath::GetDirectoryPath() const {
    const int slash = m_strFilePath.ReverseFind(L'/');
    // A bare file name has no folder part and gives an empty path, not ".".
    return COrnexDirectoryPath(slash < 0 ? CAtlString() : m_strFilePath.Left(slash));
}

bool COrnexFilePath::FileExists() const { return !IsEmptyPath() && PathFileExists(m_strFilePath.GetString()); }

bool COrnexFilePath::IsDirectory() const { return PathIsDirectory(m_strFilePath.GetString()); }

// Folders are ruled out first, because they usually carry execute permission too.
bool COrnexFilePath::IsExecutable() const { return !IsDirectory() && PathIsExe(m_strFilePath.GetString()); }

bool COrnexFilePath::CanFileBeWrittenTo() const {
    // A file that does not exist yet counts as writable; whether its folder allows creating it is
    // not tested here.
    if (!PathFileExists(m_strFilePath.GetString())) return true;
    return (GetFileAttributes(m_strFilePath.GetString()) & FILE_ATTRIBUTE_READONLY) == 0;
}

unsigned long COrnexFilePath::GetFileSize() const {
    struct stat st;
    const int fd = OpenRegularFile(Utf8(m_strFilePath).c_str(), O_RDONLY, 0, &st);
    // The failure value has to be tested before the result is used as a size.
    if (fd < 0) return 0xFFFFFFFFul;
    close(fd);
    return static_cast<unsigned long>(st.st_size);
}

int COrnexFilePath::GetNumberOfDaysOld() const { return DaysSinceAccess(m_strFilePath); }

// The result is 0 for an empty file as well as for one that cannot be opened or mapped, so 0 alone
// does not tell these cases apart.
unsigned int COrnexFilePath::GetFileChecksum() const {
    struct stat st;
    const int fd = OpenRegularFile(Utf8(m_strFilePath).c_str(), O_RDONLY, 0, &st);
    if (fd < 0) return 0;
    // mmap refuses a length of 0, so an empty file is answered before it.
    if (st.st_size == 0) {
        close(fd);
        return 0;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid without the descriptor, so closing it here covers the failure path
    // too.
    close(fd);
    if (mapped == MAP_FAILED) return 0;
    // The start value is that of CalculateCRC32, so both give the same sum. The size_t length also
    // takes files too large for that function's int.
    uint32_t crc = UpdateCRC32(0, static_cast<const char*>(mapped), size);
    munmap(mapped, size);
    return crc;
}

bool COrnexFilePath::IsEqualPath(const COrnexFilePath& other) const {
    // Compares the texts without case and does not ask the disk, so one file reached by two
    // different paths counts as two.
    return m_strFilePath.CompareNoCase(other.m_strFilePath) == 0;
}

bool COrnexFilePath::IsShortCut() const { return GetFileExtension().CompareNoCase(L".lnk") == 0; }

bool COrnexFilePath::IsURLShortCut() const { return GetFileExtension().CompareNoCase(L".url") == 0; }

bool COrnexFilePath::IsValidForCrossPlatform() const { return FileNameIsValidForAllPlatforms(GetFileName()); }

void COrnexFilePath::MakeValidForCrossPlatform(const CAtlString& defaultName) {
    CAtlString name = GetFileName();
    FixFileNameInvalidCharacters(name);
    // A name needs a part before its extension. With the default "Image", an empty name becomes
    // "Image" and ".png" becomes "Image.png".
    if (name.IsEmpty())
        name = defaultName;
    else if (name[0] == L'.')
        name = defaultName + name;
    const int slash = m_strFilePath.ReverseFind(L'/');
    const CAtlString folder = slash < 0 ? CAtlString() : m_strFilePath.Left(slash);
    m_strFilePath = folder + L'/' + name;
}

bool COrnexFilePath::createFromFileURL(CAtlString url) {
    const int found = url.Find(L"file:");
    if (found < 0) return false;
    m_strFilePath = FixFilePathForPlatform(url.Mid(found + 7));
    return true;
}

CAtlString COrnexFilePath::MakeNameLegal(const CAtlString& name) {
    CAtlString legal(name);
    RemoveCharacters(legal, kIllegalInNames);
    return legal;
}

COrnexFilePath COrnexFilePath::CreateTempFileName(const CAtlString& ext, const CAtlString& prefix) {
    const CAtlString usedPrefix = prefix.IsEmpty() ? CAtlString(L"JPDTemp") : prefix;
    // This uses the folder set by SetTempFileDirectoryPath, if there is one, and only chooses a
    // name.
    return COrnexDirectoryPath::GetTempFileDirectoryPath().CreateTempFileNameInDirectory(usedPrefix, ext);
}

// -------------------------------------------------------- COrnexDirectoryPath

COrnexDirectoryPath::COrnexDirectoryPath(const CAtlString& path)
    : m_strDirectoryPath(FixFolderPathForPlatform(path)) {}

COrnexDirectoryPath COrnexDirectoryPath::CreateDirectoryPath(const CAtlString& path) {
    return COrnexDirectoryPath(path);
}

CAtlStringA COrnexDirectoryPath::GetDirectoryPathStringA() const { return CAtlStringA(m_strDirectoryPath); }

bool COrnexDirectoryPath::IsEqualPath(const COrnexDirectoryPath& other) const {
    return m_strDirectoryPath.CompareNoCase(other.m_strDirectoryPath) == 0;
}

CAtlString COrnexDirectoryPath::GetLastDirectoryName() const {
    return CAtlString(PathFindFileName(m_strDirectoryPath.GetString()));
}

void COrnexDirectoryPath::AddDirectoryToPath(const CAtlString& name) {
    // An empty name leaves the path unchanged.
    if (name.IsEmpty()) return;
    // The joined text goes through the path fixer again, so a name may hold several levels: "b\c\"
    // added to "/a" gives "/a/b/c".
    m_strDirectoryPath = FixFolderPathForPlatform(m_strDirectoryPath + L'/' + name);
}

// "/a" becomes empty with true; a text without a slash stays unchanged with false. A loop that
// climbs with this method therefore ends.
bool COrnexDirectoryPath::RemoveLastSubdirectoryFromPath() {
    const int slash = m_strDirectoryPath.ReverseFind(L'/');
    if (slash < 0) return false;
    m_strDirectoryPath = m_strDirectoryPath.Left(slash);
    return true;
}

COrnexFilePath COrnexDirectoryPath::CreateFilePath(const CAtlString& name) const {
    return COrnexFilePath(m_strDirectoryPath + L'/' + name);
}

bool COrnexDirectoryPath::DirectoryExists() const {
    return !IsEmptyPath() && PathFileExists(m_strDirectoryPath.GetString());
}

bool COrnexDirectoryPath::CanDirectoryBeWrittenTo() const {
    // A folder that does not exist gives false here, whereas CanFileBeWrittenTo answers true for a
    // missing file.
    return access(Utf8(m_strDirectoryPath).c_str(), W_OK) == 0;
}

int COrnexDirectoryPath::GetNumberOfDaysOld() const { return DaysSinceAccess(m_strDirectoryPath); }

bool COrnexDirectoryPath::IsSubdirectoryOf(const COrnexDirectoryPath& other) const {
    if (IsEmptyPath() || other.IsEmptyPath()) return false;
    const int length = other.m_strDirectoryPath.GetLength();
    if (m_strDirectoryPath.GetLength() < length) return false;
    return m_strDirectoryPath.Left(length).CompareNoCase(other.m_strDirectoryPath) == 0;
}

bool COrnexDirectoryPath::IsValidForCrossPlatform() const {
    return FilePathIsValidForAllPlatforms(m_strDirectoryPath);
}

void COrnexDirectoryPath::MakeValidForCrossPlatform() { FixFilePathInvalidCharacters(m_strDirectoryPath); }

// Matches are appended to `files` in directory order, without sorting, and what the array already
// holds stays.
void COrnexDirectoryPath::FindFilesInDirectory(const CAtlString& pattern, CAtlArray<COrnexFilePath>& files) const {
    if (!DirectoryExists()) return;
    std::vector<DirEntry> entries;
    if (!ReadEntries(m_strDirectoryPath, true, entries)) return;
    const std::string narrowPattern = Utf8(pattern);
    for (const DirEntry& e : entries) {
        // Links were followed, so a link to a folder counts as a folder and is left out, while a
        // link to a file is listed.
        if (S_ISDIR(e.mode) || !Matches(narrowPattern, e.name)) continue;
        files.Add(CreateFilePath(CAtlString(e.name.c_str())));
    }
}

void COrnexDirectoryPath::ListSubDirectories(const CAtlString& pattern, CAtlArray<COrnexDirectoryPath>& dirs,
                                             bool recursive) const {
    if (!DirectoryExists()) return;
    std::vector<DirEntry> entries;
    if (!ReadEntries(m_strDirectoryPath, true, entries)) return;
    const std::string narrowPattern = Utf8(pattern);
    for (const DirEntry& e : entries) {
        if (!S_ISDIR(e.mode)) continue;
        COrnexDirectoryPath sub(m_strDirectoryPath);
        sub.AddDirectoryToPath(CAtlString(e.name.c_str()));
        // The pattern decides only what is added. The recursion also enters folders that do not
        // match, since their subfolders may.
        if (Matches(narrowPattern, e.name)) dirs.Add(sub);
        if (recursive) sub.ListSubDirectories(pattern, dirs, true);
    }
    // Sorts the whole array, including what the caller had in it before. After a recursive call
    // the order goes by last folder name across all levels, not by tree.
    SortPaths(dirs);
}

void COrnexDirectoryPath::SortPaths(CAtlArray<COrnexDirectoryPath>& dirs) {
    if (dirs.GetCount() < 2) return;
    // The elements are single string pointers, so moving them bytewise is sound.
    qsort(static_cast<void*>(dirs.GetData()), dirs.GetCount(), sizeof(COrnexDirectoryPath), compareDirfunc);
}

// Chooses a path that does not exist at this moment and creates nothing; the caller creates the
// file.
COrnexFilePath COrnexDirectoryPath::CreateTempFileNameInDirectory(const CAtlString& prefix,
                                                                  const CAtlString& ext) const {
    const CAtlString base = m_strDirectoryPath + L'/' + prefix;
    CAtlString candidate = base + ext;
    while (PathFileExists(candidate.GetString())) {
        CAtlString number;
        number.Format(L"(%d)", rand());
        // Each try starts again from `base`, so numbers do not pile up: a prefix "Temp" with
        // ".png" may give "Temp(123).png".
        candidate = base + number + ext;
    }
    return COrnexFilePath(candidate);
}

// Tries the plain name first, then the name with 1, 2 and so on directly behind it: "Backup",
// "Backup1", "Backup2". The folder itself is not created.
COrnexDirectoryPath COrnexDirectoryPath::CreateUniqueSubDirectoryPath(const COrnexDirectoryPath& parent,
                                                                      const CAtlString& name) {
    COrnexDirectoryPath base(parent);
    base.AddDirectoryToPath(name);
    if (!PathFileExists(base.m_strDirectoryPath.GetString())) return base;
    for (int n = 1;; ++n) {
        CAtlString number;
        number.Format(L"%d", n);
        COrnexDirectoryPath candidate(base.m_strDirectoryPath + number);
        if (!PathFileExists(candidate.m_strDirectoryPath.GetString())) return candidate;
    }
}

COrnexDirectoryPath COrnexDirectoryPath::GetTempDirectoryPath() {
    // The temp path may grow between asking for its length and reading it. A result longer than
    // announced means that the buffer was too small, and both steps are repeated, at most three
    // times. Failure gives an empty path.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD length = GetTempPath(0, nullptr);
        if (length == 0) break;
        std::vector<wchar_t> buffer(length + 1);
        DWORD got = GetTempPath(length + 1, buffer.data());
        if (got == 0) break;
        if (got <= length) return COrnexDirectoryPath(CAtlString(buffer.data()));
    }
    return COrnexDirectoryPath();
}

// Holds for the whole process and affects only later requests for temp names.
void COrnexDirectoryPath::SetTempFileDirectoryPath(const COrnexDirectoryPath& path) { my_GlobalTempFilePath = path; }

COrnexDirectoryPath COrnexDirectoryPath::GetTempFileDirectoryPath() {
    if (!my_GlobalTempFilePath.IsEmptyPath()) return my_GlobalTempFilePath;
    return GetTempDirectoryPath();
}

COrnexDirectoryPath COrnexDirectoryPath::GetORNEXDirectoryPath() {
    COrnexDirectoryPath path = GetTempDirectoryPath();
    path.AddDirectoryToPath(L"ORNEX Technologies");
    return path;
}

// The student edition has a folder of its own, so the two editions do not share temp files. The
// path is only put together here, not created.
COrnexDirectoryPath COrnexDirectoryPath::GetJotpadTempDirectoryPath() {
    COrnexDirectoryPath path = GetORNEXDirectoryPath();
    path.AddDirectoryToPath(CJotpadEditionHelper::IsJotpadStudentMode() ? L"ORNEX Jotpad SE" : L"ORNEX Jotpad");
    return path;
}

COrnexDirectoryPath COrnexDirectoryPath::GetApplicationTempFileDirectoryPath(const CAtlString& application) {
    COrnexDirectoryPath path = GetORNEXDirectoryPath();
    CAtlString folder = application;
    // Only the main application's own name, in any case, is redirected in student mode; another
    // application keeps the folder name it passed.
    if (CJotpadEditionHelper::IsJotpadStudentMode() && application.CompareNoCase(L"ORNEX Jotpad") == 0)
        folder = L"ORNEX Jotpad SE";
    path.AddDirectoryToPath(folder);
    path.AddDirectoryToPath(L"TempFiles");
    return path;
}

// ---------------------------------------------------------- CFileManipulator

FILE* CFileManipulator::OpenFile(const COrnexFilePath& path, const char* mode) {
    // The stream belongs to the caller, who has to close it; a null result means that the file
    // could not be opened.
    return fopen(Utf8(path.GetFilePathString()).c_str(), mode);
}

bool CFileManipulator::DeleteFile(const COrnexFilePath& path) {
    const CAtlString text = path.GetFilePathString();
    // A missing file counts as deleted, so a repeated call succeeds.
    if (!PathFileExists(text.GetString())) return true;
    // The attributes are reset first so that a read-only mark does not stop the deletion.
    if (!SetFileAttributes(text.GetString(), FILE_ATTRIBUTE_NORMAL)) return false;
    // The "::" is needed: without it the name would mean this class's own DeleteFile.
    return ::DeleteFile(text.GetString());
}

bool CFileManipulator::CopyFileTo(const COrnexFilePath& source, const COrnexFilePath& destination,
                                  bool failIfExists) {
    return CopyFile(source.GetFilePathString().GetString(), destination.GetFilePathString().GetString(),
                    failIfExists);
}

bool CFileManipulator::CopyFileTo(const COrnexFilePath& source, const COrnexDirectoryPath& destination,
                                  bool failIfExists) {
    // The copy keeps the source's file name inside the destination folder.
    return CopyFileTo(source, destination.CreateFilePath(source.GetFileName()), failIfExists);
}

bool CFileManipulator::MoveFileTo(const COrnexFilePath& source, const COrnexFilePath& destination) {
    return MoveFile(source.GetFilePathString().GetString(), destination.GetFilePathString().GetString());
}

// The shortcut is a plain file whose whole content is the target path in UTF-8, not a symbolic
// link. ResolveShortcut reads it back.
HRESULT CFileManipulator::CreateShortcut(const COrnexFilePath& link, const COrnexFilePath& target) {
    const std::string content = Utf8(target.GetFilePathString());
    return WriteAsciiStringToFile(link, content.c_str(), static_cast<unsigned int>(content.size()));
}

COrnexFilePath CFileManipulator::ResolveShortcut(const COrnexFilePath& link) {
    std::string content;
    if (!ReadWholeFile(link.GetFilePathString(), content)) return COrnexFilePath();
    QString text = QString::fromUtf8(content.data(), static_cast<int>(content.size()));
    // The rest of the content is taken as the path as it stands; CreateShortcut writes no line end
    // after it.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return COrnexFilePath(CAtlString(text));
}

HRESULT CFileManipulator::CreateURLShortcut(const CAtlString& url, const COrnexFilePath& path) {
    if (path.IsEmptyPath() || path.IsDirectory()) return E_INVALIDARG;
    // An existing file is kept and reported as success, without a look at the address in it.
    if (path.FileExists()) return S_OK;
    CAtlString link(url);
    // The result is not used: a text that cannot be repaired is written as it is after trimming
    // and the change of backslashes.
    MakeValidHyperlink(link);
    const QByteArray content = (QStringLiteral("[InternetShortcut]\nURL=") + QString(link) + QStringLiteral("\n")).toUtf8();
    // O_EXCL: a file that appeared since the test above is left alone.
    int fd = open(Utf8(path.GetFilePathString()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? S_OK : E_FAIL;
    const char* data = content.constData();
    size_t left = static_cast<size_t>(content.size());
    bool ok = true;
    while (left > 0) {
        ssize_t n = write(fd, data, left);
        // write may take only part of the data or be interrupted by a signal before it took
        // anything. The loop goes on from the first byte not yet written.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (close(fd) != 0) ok = false;
    return ok ? S_OK : E_FAIL;
}

CAtlString CFileManipulator::ResolveURLShortcut(const COrnexFilePath& path) {
    std::string content;
    if (!ReadWholeFile(path.GetFilePathString(), content)) return CAtlString();
    QString text = QString::fromUtf8(content.data(), static_cast<int>(content.size()));
    // The header below is written with a plain '\n', so files with Windows line ends have to be
    // converted before the search.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString header = QStringLiteral("[InternetShortcut]\nURL=");
    // "URL=" has to follow the section line directly; with another key between them nothing is
    // found and the result is empty.
    const int start = text.indexOf(header);
    if (start < 0) return CAtlString();
    const int from = start + header.size();
    const int end = text.indexOf(QLatin1Char('\n'), from);
    // The address has to end with a line break, as CreateURLShortcut writes it; without one the
    // result is empty.
    if (end < 0) return CAtlString();
    return CAtlString(text.mid(from, end - from));
}

// ------------------------------------------------------ CDirectoryManipulator

bool CDirectoryManipulator::CreateDirectory(const COrnexDirectoryPath& dir) {
    if (dir.DirectoryExists()) return true;
    const CAtlString text = dir.GetDirectoryPathString();
    const int slash = text.ReverseFind(L'/');
    // Creates missing parents from the top down: for "/a/b/c" first "/a", then "/a/b". A slash at
    // index 0 is the root and ends the recursion. The result is not needed, because the call below
    // fails when the parent is missing.
    if (slash > 0) CreateDirectory(COrnexDirectoryPath(text.Left(slash)));
    return ::CreateDirectory(text.GetString());
}

bool CDirectoryManipulator::RemoveDirectory(const COrnexDirectoryPath& dir) {
    // A folder that is already gone counts as removed.
    if (!dir.DirectoryExists()) return true;
    return ::RemoveDirectory(dir.GetDirectoryPathString().GetString());
}

bool CDirectoryManipulator::RemoveFilesFromDirectory(const COrnexDirectoryPath& dir, const CAtlString& pattern) {
    CAtlArray<COrnexFilePath> files;
    dir.FindFilesInDirectory(pattern, files);
    // The list was complete before the first deletion. A file that cannot be deleted does not stop
    // the others and does not change the result.
    for (size_t i = 0; i < files.GetCount(); ++i) CFileManipulator::DeleteFile(files[i]);
    return true;
}

bool CDirectoryManipulator::RemoveAllFilesAndSubDirectories(const COrnexDirectoryPath& dir) {
    // A folder given as a link is not entered: removing through it would
    // reach outside the tree.
    const int fd = open(Utf8(dir.GetDirectoryPathString()).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Nothing to empty: the folder is missing, cannot be opened or is a link.
    if (fd < 0) return true;
    RemoveContentsAt(fd);
    close(fd);
    return true;
}

bool CDirectoryManipulator::RemoveDirectoryAndContents(const COrnexDirectoryPath& dir) {
    // This result is not used because it is true in each case. Whether everything went shows in
    // the removal below, which needs an empty folder.
    RemoveAllFilesAndSubDirectories(dir);
    return RemoveDirectory(dir);
}

HRESULT CDirectoryManipulator::RecursivelyCopyDirectory(const COrnexDirectoryPath& source,
                                                        const COrnexDirectoryPath& destination, bool move) {
    if (!source.DirectoryExists()) return E_FAIL;
    // O_NOFOLLOW is absent here, so a source folder given as a link is copied through it; links
    // inside the tree are copied as links.
    const int from = open(Utf8(source.GetDirectoryPathString()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (from < 0) return E_FAIL;
    struct stat sourceStat;
    if (fstat(from, &sourceStat) != 0) {
        close(from);
        return E_FAIL;
    }
    // A destination inside the source would receive its own copy again and
    // again: refused before anything is created (checked on the nearest
    // folder that exists) and again on the folder itself.
    COrnexDirectoryPath existing(destination);
    int probe = -1;
    // Climbs from the destination until a folder opens or no slash is left. For source /s and
    // destination /s/x/y with neither x nor y present, the third try opens /s itself, and the copy
    // is refused before x is created.
    while ((probe = open(Utf8(existing.GetDirectoryPathString()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0 &&
           existing.RemoveLastSubdirectoryFromPath()) {
    }
    const bool refused = probe >= 0 && IsInside(probe, sourceStat);
    if (probe >= 0) close(probe);
    if (refused) {
        close(from);
        return E_FAIL;
    }
    // The result is not tested, since the open that follows shows whether the folder is there.
    CreateDirectory(destination);
    const int to = open(Utf8(destination.GetDirectoryPathString()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The descriptor is tested first, so IsInside gets only an open one. This check sees the
    // folder that is really used, even if the path led elsewhere during the first one.
    if (to < 0 || IsInside(to, sourceStat)) {
        if (to >= 0) close(to);
        close(from);
        return E_FAIL;
    }
    // A failure can leave a partial result: the entries that did succeed stay in the destination,
    // and after a move they are gone from the source.
    const bool ok = CopyContentsAt(from, to, move);
    close(to);
    close(from);
    return ok ? S_OK : E_FAIL;
}
