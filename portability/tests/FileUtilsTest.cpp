// Path values, file and directory operations, shortcuts, hyperlinks and
// checksums.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <pwd.h>

#include <QString>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "JotpadEditionHelper.h"
#include "RowPrinter.h"
#include "TestEnv.h"
#include "WinBaseTesting.h"
#include "crc32.h"
#include "makevalidhyperlink.h"
#include "ornexfileutils.h"

namespace {

// Test text goes in through A and results come back through S as UTF-8, so expectations can be
// written as plain byte strings.
std::string S(const CAtlString& s) { return QString(s).toStdString(); }
CAtlString A(const std::string& s) { return CAtlString(s.c_str()); }

// These three helpers use lstat, which looks at a link itself and not at its target. A link to a
// folder is therefore a link and not a real directory, and a link whose target is gone still
// exists. The tree tests depend on that difference.
bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
bool IsRealDir(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// ------------------------------------------------------------ path values

struct NormaliseCase {
    const char* input;
    const char* expected;
};
void PrintTo(const NormaliseCase& c, std::ostream* os) {
    rowprint::Fields(os, "input", c.input, "expected", c.expected);
}
class NormaliseTest : public ::testing::TestWithParam<NormaliseCase> {};
// The two free functions, both constructors and the factory have to agree on one normal form,
// because paths built in different ways are later compared as text.
TEST_P(NormaliseTest, BackslashesAndOneTrailingSlash) {
    const NormaliseCase& c = GetParam();
    EXPECT_EQ(S(FixFolderPathForPlatform(A(c.input))), c.expected);
    EXPECT_EQ(S(FixFilePathForPlatform(A(c.input))), c.expected);
    EXPECT_EQ(S(COrnexFilePath(A(c.input)).GetFilePathString()), c.expected);
    EXPECT_EQ(S(COrnexDirectoryPath(A(c.input)).GetDirectoryPathString()), c.expected);
    EXPECT_EQ(S(COrnexDirectoryPath::CreateDirectoryPath(A(c.input)).GetDirectoryPathString()), c.expected);
}
// Just one slash is removed, so "/tmp/x//" keeps its other one. Backslashes are converted first,
// which is why the one at the end of "a\b\" goes too. "/" becomes empty, so the root folder and an
// empty path have the same text.
INSTANTIATE_TEST_SUITE_P(Table, NormaliseTest,
                         ::testing::Values(NormaliseCase{"C:\\data\\file.txt", "C:/data/file.txt"},
                                           NormaliseCase{"/tmp/x//", "/tmp/x/"}, NormaliseCase{"/", ""},
                                           NormaliseCase{"/a/b", "/a/b"}, NormaliseCase{"a\\b\\", "a/b"},
                                           NormaliseCase{"", ""}));

struct FilePartsCase {
    const char* path;
    const char* name;
    const char* base;
    const char* extension;
    const char* directory;
};
void PrintTo(const FilePartsCase& c, std::ostream* os) { *os << c.name; }
class FilePartsTest : public ::testing::TestWithParam<FilePartsCase> {};
TEST_P(FilePartsTest, NameBaseExtensionAndDirectory) {
    const FilePartsCase& c = GetParam();
    COrnexFilePath path(A(c.path));
    EXPECT_EQ(S(path.GetFileName()), c.name);
    EXPECT_EQ(std::string(path.GetFileNameA().GetString()), c.name);
    EXPECT_EQ(S(path.GetBaseFileName()), c.base);
    EXPECT_EQ(S(path.GetFileExtension()), c.extension);
    EXPECT_EQ(S(path.GetDirectoryPath().GetDirectoryPathString()), c.directory);
}
// A dot in a folder name is no extension: "/a.b/c" has none. With two dots the last one counts, so
// "b.tar.gz" splits into "b.tar" and ".gz". A name that starts with its only dot is all extension
// and has an empty base. "abc" and "/f.txt" both report an empty directory.
INSTANTIATE_TEST_SUITE_P(Table, FilePartsTest,
                         ::testing::Values(FilePartsCase{"/a.b/c", "c", "c", "", "/a.b"},
                                           FilePartsCase{"/a/b.tar.gz", "b.tar.gz", "b.tar", ".gz", "/a"},
                                           FilePartsCase{"abc", "abc", "abc", "", ""},
                                           FilePartsCase{"/a/.hidden", ".hidden", "", ".hidden", "/a"},
                                           FilePartsCase{"/f.txt", "f.txt", "f", ".txt", ""}));

struct RenameCase {
    const char* path;
    const char* ext;
    const char* expected;
};
void PrintTo(const RenameCase& c, std::ostream* os) {
    rowprint::Fields(os, "path", c.path, "ext", c.ext, "expected", c.expected);
}
class RenameExtensionTest : public ::testing::TestWithParam<RenameCase> {};
TEST_P(RenameExtensionTest, ReplacesOrAppends) {
    const RenameCase& c = GetParam();
    COrnexFilePath path(A(c.path));
    path.RenameFileExtension(A(c.ext));
    EXPECT_EQ(S(path.GetFilePathString()), c.expected);
}
// An empty ext removes the last extension and leaves the earlier one: "/a/b.tar.gz" becomes
// "/a/b.tar". In "/a.b/c" the dot belongs to the folder, so ".x" is appended and the folder name
// is not cut.
INSTANTIATE_TEST_SUITE_P(Table, RenameExtensionTest,
                         ::testing::Values(RenameCase{"/a/b", ".bak", "/a/b.bak"},
                                           RenameCase{"/a/b.txt", ".bak", "/a/b.bak"},
                                           RenameCase{"/a.b/c", ".x", "/a.b/c.x"},
                                           RenameCase{"/a/b.tar.gz", "", "/a/b.tar"}));

TEST(FilePath, ComparisonsShortcutsAndNarrowForms) {
    EXPECT_TRUE(COrnexFilePath(L"/A/b.TXT").IsEqualPath(COrnexFilePath(L"/a/B.txt")));
    EXPECT_FALSE(COrnexFilePath(L"/a/b").IsEqualPath(COrnexFilePath(L"/a/c")));
    EXPECT_TRUE(COrnexFilePath(L"/x/Tool.LNK").IsShortCut());
    // The ".lnk" stands in a folder name here; what counts is the extension of the last part.
    EXPECT_FALSE(COrnexFilePath(L"/x.lnk/tool").IsShortCut());
    EXPECT_TRUE(COrnexFilePath(L"/x/site.Url").IsURLShortCut());
    EXPECT_FALSE(COrnexFilePath(L"/x/site.url.txt").IsURLShortCut());
    // The narrow forms cut each character to 8 bits.
    COrnexFilePath accented(L"/d/\u00e9.txt");
    // "/d/", the accented letter and ".txt" make 8 characters and so 8 bytes. UTF-8 would need 9,
    // since U+00E9 takes two bytes there, but the narrow form stores the single byte 0xE9.
    EXPECT_EQ(accented.GetFilePathStringA().GetLength(), 8);
    EXPECT_EQ(static_cast<unsigned char>(accented.GetFileNameA()[0]), 0xE9);
    EXPECT_TRUE(COrnexFilePath().IsEmptyPath());
    COrnexFilePath emptied(L"/a");
    emptied.Empty();
    EXPECT_TRUE(emptied.IsEmptyPath());
}

TEST(FilePath, CreateFromFileUrl) {
    COrnexFilePath path;
    EXPECT_TRUE(path.createFromFileURL(L"file:///home/a/b.txt"));
    EXPECT_EQ(S(path.GetFilePathString()), "/home/a/b.txt");
    // "file:" is found at index 4, so the text from index 11 is taken, "C:\x\", and then
    // normalised like any other path.
    EXPECT_TRUE(path.createFromFileURL(L"see file://C:\\x\\"));
    EXPECT_EQ(S(path.GetFilePathString()), "C:/x");
    // A path that already holds something shows that a URL without "file:" is refused before the
    // old value is touched.
    COrnexFilePath untouched(L"/keep");
    EXPECT_FALSE(untouched.createFromFileURL(L"http://x/y"));
    EXPECT_EQ(S(untouched.GetFilePathString()), "/keep");
}

struct SubdirCase {
    const char* path;
    const char* other;
    bool result;
};
void PrintTo(const SubdirCase& c, std::ostream* os) {
    rowprint::Fields(os, "path", c.path, "other", c.other, "result", c.result);
}
class SubdirectoryTest : public ::testing::TestWithParam<SubdirCase> {};
TEST_P(SubdirectoryTest, TextualPrefixIgnoringCase) {
    const SubdirCase& c = GetParam();
    EXPECT_EQ(COrnexDirectoryPath(A(c.path)).IsSubdirectoryOf(COrnexDirectoryPath(A(c.other))), c.result);
}
// No separator is looked for after the prefix, so "/a/bc" counts as inside "/a/b", and a path
// counts as inside itself. An empty other path gives false, although the empty text is a prefix of
// every text.
INSTANTIATE_TEST_SUITE_P(Table, SubdirectoryTest,
                         ::testing::Values(SubdirCase{"/a/b/c", "/a/b", true}, SubdirCase{"/a/bc", "/a/b", true},
                                           SubdirCase{"/A/B/c", "/a/b", true}, SubdirCase{"/a/b", "/a/b", true},
                                           SubdirCase{"/a", "/a/b", false}, SubdirCase{"/x/b", "/a/b", false},
                                           SubdirCase{"", "/a", false}, SubdirCase{"/a", "", false}));

TEST(DirectoryPath, BuildingAndTakingApart) {
    COrnexDirectoryPath dir(L"/t");
    // The added name is normalised as well, so its closing backslash does not end up in the path.
    // An empty name adds nothing, not even a separator.
    dir.AddDirectoryToPath(L"x\\");
    EXPECT_EQ(S(dir.GetDirectoryPathString()), "/t/x");
    dir.AddDirectoryToPath(L"");
    EXPECT_EQ(S(dir.GetDirectoryPathString()), "/t/x");
    EXPECT_EQ(S(dir.GetLastDirectoryName()), "x");
    EXPECT_EQ(S(dir.CreateFilePath(L"f.txt").GetFilePathString()), "/t/x/f.txt");
    // Each call cuts at the last '/': "/t/x" becomes "/t" and then the empty path. With nothing
    // left to cut the result is false, which lets a loop that climbs to the top come to an end.
    EXPECT_TRUE(dir.RemoveLastSubdirectoryFromPath());
    EXPECT_EQ(S(dir.GetDirectoryPathString()), "/t");
    EXPECT_TRUE(dir.RemoveLastSubdirectoryFromPath());
    EXPECT_EQ(S(dir.GetDirectoryPathString()), "");
    EXPECT_FALSE(dir.RemoveLastSubdirectoryFromPath());
    EXPECT_TRUE(COrnexDirectoryPath(L"/A/b").IsEqualPath(COrnexDirectoryPath(L"/a/B/")));
    // The separator is put in even when the directory is empty, so a bare name turns into a path
    // under the root.
    EXPECT_EQ(S(COrnexDirectoryPath(L"").CreateFilePath(L"n").GetFilePathString()), "/n");
}

// ------------------------------------------------- validity and fixing

struct ValidityCase {
    const char* text;
    bool pathValid;
    const char* fixedPath;
    bool nameValid;
    const char* fixedName;
};
void PrintTo(const ValidityCase& c, std::ostream* os) { *os << c.fixedName; }
class ValidityTest : public ::testing::TestWithParam<ValidityCase> {};
TEST_P(ValidityTest, ValidAndFixed) {
    const ValidityCase& c = GetParam();
    EXPECT_EQ(FilePathIsValidForAllPlatforms(A(c.text)), c.pathValid);
    CAtlString path = A(c.text);
    FixFilePathInvalidCharacters(path);
    EXPECT_EQ(S(path), c.fixedPath);
    // The repair and the test have to follow the same rules: whatever the fixing function leaves
    // must pass the validity function, for paths here and for names below.
    EXPECT_TRUE(FilePathIsValidForAllPlatforms(path));
    EXPECT_EQ(FileNameIsValidForAllPlatforms(A(c.text)), c.nameValid);
    CAtlString name = A(c.text);
    FixFileNameInvalidCharacters(name);
    EXPECT_EQ(S(name), c.fixedName);
    EXPECT_TRUE(FileNameIsValidForAllPlatforms(name));
}
// In a path, a ':' is accepted at index 1 with a backslash after it and nowhere else. "C:\a:b*?"
// therefore keeps its drive and loses the second ':', the '*' and the '?'. In "ab:\c:d" the first
// ':' stands at index 2, so both go, and "x:y" fails for want of the backslash. A name may hold no
// ':' at all, yet the slashes stay in it.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidityTest,
    ::testing::Values(ValidityCase{"C:\\a\\b", true, "C:\\a\\b", false, "C\\a\\b"},
                      ValidityCase{"/a/b", true, "/a/b", true, "/a/b"},
                      ValidityCase{"a|b", false, "ab", false, "ab"},
                      ValidityCase{"C:\\a:b*?", false, "C:\\ab", false, "C\\ab"},
                      ValidityCase{"ab:\\c:d", false, "ab\\cd", false, "ab\\cd"},
                      ValidityCase{"a:b<c>\"", false, "abc", false, "abc"},
                      ValidityCase{"x:y", false, "xy", false, "xy"}));

TEST(Validity, NameLegalAndWindowsCleanup) {
    // Unlike FixFileNameInvalidCharacters, this one removes both kinds of slash too, so the result
    // is a single path component.
    EXPECT_EQ(S(COrnexFilePath::MakeNameLegal(L"a/b\\c:d|e>f<g?h*i\"j")), "abcdefghij");
    // The cut needs ":\" with enough text before it. In "abcde:\f" the colon is at index 5 and
    // what precedes the drive letter is dropped; in "abc:\d" it is at index 3 and the text stays.
    // "abcd:e" has no backslash after its colon and stays as well.
    struct {
        const char* input;
        const char* expected;
    } cases[] = {{"/home/x/C:\\a", "C:\\a"}, {"C:\\a", "C:\\a"}, {"abcd:e", "abcd:e"}, {"abc:\\d", "abc:\\d"},
                 {"abcde:\\f", "e:\\f"}};
    for (const auto& c : cases) {
        CAtlString text = A(c.input);
        CleanupPathNameBecauseWindowsHasBugs(text);
        EXPECT_EQ(S(text), c.expected) << c.input;
    }
}

struct CrossPlatformCase {
    const char* path;
    bool valid;
    const char* fixed;
};
void PrintTo(const CrossPlatformCase& c, std::ostream* os) {
    rowprint::Fields(os, "path", c.path, "valid", c.valid, "fixed", c.fixed);
}
class CrossPlatformFileTest : public ::testing::TestWithParam<CrossPlatformCase> {};
TEST_P(CrossPlatformFileTest, FileNamePart) {
    const CrossPlatformCase& c = GetParam();
    COrnexFilePath path(A(c.path));
    EXPECT_EQ(path.IsValidForCrossPlatform(), c.valid);
    // The repair also runs on paths that were valid already; "C:/d/ok.txt" must come out as it
    // went in.
    path.MakeValidForCrossPlatform(L"def");
    EXPECT_EQ(S(path.GetFilePathString()), c.fixed);
}
INSTANTIATE_TEST_SUITE_P(Table, CrossPlatformFileTest,
                         ::testing::Values(CrossPlatformCase{"/d/a:b.txt", false, "/d/ab.txt"},
                                           CrossPlatformCase{"/d/???", false, "/d/def"},
                                           CrossPlatformCase{"/d/.x", true, "/d/def.x"},
                                           CrossPlatformCase{"name*", false, "/name"},
                                           CrossPlatformCase{"C:/d/ok.txt", true, "C:/d/ok.txt"}));

TEST(CrossPlatform, DirectoryPath) {
    COrnexDirectoryPath dir(L"C:\\a:b|c");
    EXPECT_FALSE(dir.IsValidForCrossPlatform());
    dir.MakeValidForCrossPlatform();
    // Normalised to '/', the path has no ":\" at index 1, so every ':' goes.
    EXPECT_EQ(S(dir.GetDirectoryPathString()), "C/abc");
    EXPECT_TRUE(COrnexDirectoryPath(L"/usr/share").IsValidForCrossPlatform());
}

// ------------------------------------------------------------ hyperlinks

struct ProtocolCase {
    const char* url;
    int protocol;
    bool valid;
};
void PrintTo(const ProtocolCase& c, std::ostream* os) {
    rowprint::Fields(os, "url", c.url, "protocol", c.protocol, "valid", c.valid);
}
class UrlProtocolTest : public ::testing::TestWithParam<ProtocolCase> {};
TEST_P(UrlProtocolTest, RecognisedAndValid) {
    const ProtocolCase& c = GetParam();
    EXPECT_EQ(GetUrlProtocol(A(c.url)), c.protocol);
    EXPECT_EQ(IsValidURL(A(c.url)), c.valid);
}
INSTANTIATE_TEST_SUITE_P(
    Table, UrlProtocolTest,
    ::testing::Values(ProtocolCase{"http://a", 0, true}, ProtocolCase{"HTTP://", 0, false},
                      ProtocolCase{"file:///x", 1, true}, ProtocolCase{"mailto:a@b", 2, true},
                      ProtocolCase{"ftp://h", 3, true}, ProtocolCase{"ftp://", 3, false},
                      ProtocolCase{"gopher://h", 4, true}, ProtocolCase{"nntp://h", 5, true},
                      ProtocolCase{"telnet://h", 6, true}, ProtocolCase{"news:x", 7, true},
                      ProtocolCase{"news:", 7, false}, ProtocolCase{"wais://h", 8, true},
                      ProtocolCase{"www.a.com", 9, false}, ProtocolCase{"", 9, false},
                      ProtocolCase{"HTTPS://a", 10, true}, ProtocolCase{"https://", 10, false},
                      ProtocolCase{"prospero://h", 11, true}, ProtocolCase{"xhttp://a", 9, false}));

TEST(UrlProtocol, Prefixes) {
    const char* expected[] = {"http://",  "file://",   "mailto://", "ftp://",  "gopher://",  "nntp://",
                              "telnet://", "news:",    "wais://",   "http://", "https://",   "prospero://"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(S(GetAppropriateProtocol(i)), expected[i]) << i;
    EXPECT_EQ(S(GetAppropriateProtocol(42)), "http://");
    EXPECT_EQ(S(GetAppropriateProtocol(-1)), "http://");
}

struct HyperlinkCase {
    const char* input;
    bool result;
    const char* output;
};
void PrintTo(const HyperlinkCase& c, std::ostream* os) {
    rowprint::Fields(os, "input", c.input, "result", c.result, "output", c.output);
}
class MakeValidHyperlinkTest : public ::testing::TestWithParam<HyperlinkCase> {};
TEST_P(MakeValidHyperlinkTest, RepairsOrRejects) {
    const HyperlinkCase& c = GetParam();
    CAtlString url = A(c.input);
    EXPECT_EQ(MakeValidHyperlink(url), c.result);
    EXPECT_EQ(S(url), c.output);
}
INSTANTIATE_TEST_SUITE_P(
    Table, MakeValidHyperlinkTest,
    ::testing::Values(HyperlinkCase{"  www.a.com \t", true, "http://www.a.com"},
                      HyperlinkCase{"WWW.A.COM", true, "http://WWW.A.COM"},
                      HyperlinkCase{"http://", false, "http://"}, HyperlinkCase{" Https:// ", false, "Https://"},
                      HyperlinkCase{"abc", false, "abc"}, HyperlinkCase{"a\\b", true, "http://a/b"},
                      HyperlinkCase{"x://y", false, "x://y"}, HyperlinkCase{"https://a", true, "https://a"},
                      HyperlinkCase{"ftp:\\\\h\\f", true, "ftp://h/f"}, HyperlinkCase{"", false, ""},
                      HyperlinkCase{"mailto:a@b", true, "mailto:a@b"}));

// ------------------------------------------------------------ checksums

TEST(Crc32, KnownValues) {
    // zlib's CRC-32 of these nine digits is 0xCBF43926, so this routine is a different variant.
    // Replacing it with a library function would change every checksum, and values stored earlier
    // would no longer match.
    EXPECT_EQ(CalculateCRC32("123456789", 9), 0x89A1897Fu);
    EXPECT_EQ(CalculateCRC32("abc", 3), 0x2C17398Cu);
    // The running value starts at 0 and no byte changes it. That is also why a file checksum of 0
    // cannot tell an empty file from an unreadable one.
    EXPECT_EQ(CalculateCRC32("", 0), 0u);
    // Continuing over pieces gives the same value as one pass.
    EXPECT_EQ(UpdateCRC32(UpdateCRC32(0, "1234", 4), "56789", 5), 0x89A1897Fu);
}

class FileFixture : public ::testing::Test {
protected:
    // Runs before each test of the fixture and of those derived from it. Several tests count on a
    // folder without earlier files: TempFileNameInDirectory, for one, expects "a.txt" to be free.
    void SetUp() override { dir_ = testenv::MakeTempDir("files"); }
    CAtlString P(const std::string& relative) const { return A(dir_ + "/" + relative); }
    std::string dir_;
};

TEST_F(FileFixture, FileChecksum) {
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/check", "123456789"));
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/abc", "abc"));
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/empty", ""));
    EXPECT_EQ(COrnexFilePath(P("check")).GetFileChecksum(), 0x89A1897Fu);
    EXPECT_EQ(COrnexFilePath(P("abc")).GetFileChecksum(), 0x2C17398Cu);
    EXPECT_EQ(COrnexFilePath(P("empty")).GetFileChecksum(), 0u);
    EXPECT_EQ(COrnexFilePath(P("missing")).GetFileChecksum(), 0u);
    EXPECT_EQ(COrnexFilePath(A(dir_)).GetFileChecksum(), 0u);
}

// ------------------------------------------------------- file questions

TEST_F(FileFixture, ExistenceSizeAndPermissions) {
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/five", "12345"));
    COrnexFilePath five(P("five"));
    EXPECT_TRUE(five.FileExists());
    EXPECT_TRUE(COrnexFilePath(A(dir_)).FileExists());  // a directory counts
    EXPECT_FALSE(COrnexFilePath().FileExists());
    EXPECT_EQ(five.GetFileSize(), 5ul);
    // Zero is the proper size of an empty file, so failure needs a value of its own.
    EXPECT_EQ(COrnexFilePath(P("missing")).GetFileSize(), 0xFFFFFFFFul);
    EXPECT_EQ(COrnexFilePath(A(dir_)).GetFileSize(), 0xFFFFFFFFul);

    // A missing file counts as writable, because writing would create it. The question for a
    // directory is answered the other way further down: a missing one is not writable.
    EXPECT_TRUE(COrnexFilePath(P("missing")).CanFileBeWrittenTo());
    chmod((dir_ + "/five").c_str(), 0444);
    EXPECT_FALSE(five.CanFileBeWrittenTo());
    chmod((dir_ + "/five").c_str(), 0644);
    EXPECT_TRUE(five.CanFileBeWrittenTo());

    EXPECT_FALSE(five.IsExecutable());
    chmod((dir_ + "/five").c_str(), 0755);
    EXPECT_TRUE(five.IsExecutable());
    // Folders normally carry execute bits too, where they mean permission to enter, so the mode
    // alone cannot decide this.
    EXPECT_FALSE(COrnexFilePath(A(dir_)).IsExecutable());
    EXPECT_TRUE(COrnexFilePath(A(dir_)).IsDirectory());
    EXPECT_FALSE(five.IsDirectory());

    COrnexDirectoryPath dir(A(dir_));
    EXPECT_TRUE(dir.DirectoryExists());
    EXPECT_TRUE(COrnexDirectoryPath(P("five")).DirectoryExists());  // a plain file counts too
    EXPECT_FALSE(COrnexDirectoryPath().DirectoryExists());
    EXPECT_TRUE(dir.CanDirectoryBeWrittenTo());
    EXPECT_FALSE(COrnexDirectoryPath(P("missing")).CanDirectoryBeWrittenTo());

    // Non-ASCII names reach the system as UTF-8.
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/\xc3\xa9t\xc3\xa9.txt", "abc"));
    // The file was created under the raw bytes c3 a9 and is looked up by the character U+00E9. A
    // lookup that cut characters to 8 bits would ask for the byte e9 and miss it.
    COrnexFilePath accented(A(dir_) + L"/\u00e9t\u00e9.txt");
    EXPECT_TRUE(accented.FileExists());
    EXPECT_EQ(accented.GetFileSize(), 3ul);
    EXPECT_EQ(accented.GetFileChecksum(), 0x2C17398Cu);
}

TEST_F(FileFixture, DaysOldFromTheAccessTime) {
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/old", "x"));
    struct timeval times[2];
    // Three days and ten minutes ago: the extra 600 seconds keep the result clear of the day
    // boundary, and rounding down gives 3. utimes takes the access time first and the modification
    // time second; both get the same value.
    times[0].tv_sec = time(nullptr) - 3 * 86400 - 600;
    times[0].tv_usec = 0;
    times[1] = times[0];
    ASSERT_EQ(utimes((dir_ + "/old").c_str(), times), 0);
    EXPECT_EQ(COrnexFilePath(P("old")).GetNumberOfDaysOld(), 3);
    EXPECT_EQ(COrnexFilePath(P("missing")).GetNumberOfDaysOld(), 0);
    ASSERT_EQ(utimes(dir_.c_str(), times), 0);
    EXPECT_EQ(COrnexDirectoryPath(A(dir_)).GetNumberOfDaysOld(), 3);
}

// ------------------------------------------------------- reading, writing

TEST_F(FileFixture, ReadAsciiFileWithPrefix) {
    // The literal is split because "\0345" would be read as the octal escape \034 followed by '5'.
    // The explicit length 5 keeps the zero byte, at which the constructor would otherwise stop.
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/five", std::string("1\0" "345", 5)));
    CAtlStringA out;
    EXPECT_EQ(CFileManipulator::ReadAsciiFileIntoAsciiString(COrnexFilePath(P("five")), out, "ab"), S_OK);
    // Two prefix characters and five file bytes make 7; the zero byte does not end the string. The
    // call after this has no prefix and gives 5, which shows that out is replaced and not
    // extended.
    EXPECT_EQ(out.GetLength(), 7);
    EXPECT_EQ(std::string(out.GetString(), 7), std::string("ab1\0" "345", 7));
    EXPECT_EQ(CFileManipulator::ReadAsciiFileIntoAsciiString(COrnexFilePath(P("five")), out), S_OK);
    EXPECT_EQ(out.GetLength(), 5);
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/empty", ""));
    // An empty file is a success here and leaves just the prefix, whereas ReadFileIntoBuffer
    // returns 0 for one, as it does for a failure.
    EXPECT_EQ(CFileManipulator::ReadAsciiFileIntoAsciiString(COrnexFilePath(P("empty")), out, "p"), S_OK);
    EXPECT_STREQ(out.GetString(), "p");
    EXPECT_EQ(CFileManipulator::ReadAsciiFileIntoAsciiString(COrnexFilePath(), out), E_INVALIDARG);
    EXPECT_EQ(CFileManipulator::ReadAsciiFileIntoAsciiString(COrnexFilePath(P("missing")), out), E_INVALIDARG);
    // A directory opens, but has no meaningful size.
    EXPECT_EQ(CFileManipulator::ReadAsciiFileIntoAsciiString(COrnexFilePath(A(dir_)), out), E_INVALIDARG);
}

TEST_F(FileFixture, ReadFileIntoBuffer) {
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/data", "hello"));
    // A pointer that is not null, never followed, so that the check proves the function stored its
    // own value.
    unsigned char* buffer = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(CFileManipulator::ReadFileIntoBuffer(COrnexFilePath(P("data")), &buffer), 5ul);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
    delete[] buffer;
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/empty", ""));
    for (const CAtlString& path : {P("empty"), P("missing"), A(dir_)}) {
        // Set anew in each round; otherwise the null left by the round before would satisfy the
        // check by itself.
        buffer = reinterpret_cast<unsigned char*>(1);
        EXPECT_EQ(CFileManipulator::ReadFileIntoBuffer(COrnexFilePath(path), &buffer), 0ul) << S(path);
        EXPECT_EQ(buffer, nullptr) << S(path);
    }
}

TEST_F(FileFixture, WriteAsciiString) {
    COrnexFilePath path(P("out"));
    EXPECT_EQ(CFileManipulator::WriteAsciiStringToFile(path, "abc", 3), S_OK);
    EXPECT_EQ(testenv::ReadFile(dir_ + "/out"), "abc");
    EXPECT_EQ(CFileManipulator::WriteAsciiStringToFile(path, nullptr, 3), E_INVALIDARG);
    EXPECT_EQ(CFileManipulator::WriteAsciiStringToFile(path, "abc", 0), E_INVALIDARG);
    EXPECT_EQ(CFileManipulator::WriteAsciiStringToFile(COrnexFilePath(), "abc", 3), E_INVALIDARG);
    EXPECT_EQ(CFileManipulator::WriteAsciiStringToFile(COrnexFilePath(P("no/such/dir")), "abc", 3), E_INVALIDARG);
    // The bad arguments are refused before the file is opened. This matters because mode "wb"
    // empties an existing file at once, so a later check would already have lost "abc".
    EXPECT_EQ(testenv::ReadFile(dir_ + "/out"), "abc");
    FILE* f = CFileManipulator::OpenFile(path, "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
}

// ------------------------------------------------------ file operations

TEST_F(FileFixture, DeleteCopyAndMove) {
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/ro", "x"));
    // The file is read-only to show that DeleteFile copes with it. The second call finds nothing
    // and still succeeds, so callers can delete without first asking whether the file exists.
    chmod((dir_ + "/ro").c_str(), 0444);
    EXPECT_TRUE(CFileManipulator::DeleteFile(COrnexFilePath(P("ro"))));
    EXPECT_FALSE(Exists(dir_ + "/ro"));
    EXPECT_TRUE(CFileManipulator::DeleteFile(COrnexFilePath(P("ro"))));  // nothing there

    ASSERT_TRUE(testenv::WriteFile(dir_ + "/src", "content"));
    ASSERT_EQ(mkdir((dir_ + "/into").c_str(), 0700), 0);
    COrnexFilePath src(P("src"));
    // With a directory as the destination the copy keeps the source's file name. The same call
    // again fails, since failIfExists is true and the first copy is now in the way.
    EXPECT_TRUE(CFileManipulator::CopyFileTo(src, COrnexDirectoryPath(P("into")), true));
    EXPECT_EQ(testenv::ReadFile(dir_ + "/into/src"), "content");
    EXPECT_FALSE(CFileManipulator::CopyFileTo(src, COrnexDirectoryPath(P("into")), true));
    EXPECT_TRUE(CFileManipulator::CopyFileTo(src, COrnexFilePath(P("copy")), false));
    EXPECT_EQ(testenv::ReadFile(dir_ + "/copy"), "content");
    // "/./src" differs from the source as text but names the same file, and normalising does not
    // remove the "./". Opening it for writing would empty the source before it was read, so the
    // copy must be refused even with failIfExists false.
    EXPECT_FALSE(CFileManipulator::CopyFileTo(src, COrnexFilePath(A(dir_ + "/./src")), false));
    EXPECT_EQ(testenv::ReadFile(dir_ + "/src"), "content");
    EXPECT_TRUE(CFileManipulator::MoveFileTo(src, COrnexFilePath(P("moved"))));
    EXPECT_FALSE(Exists(dir_ + "/src"));
    EXPECT_EQ(testenv::ReadFile(dir_ + "/moved"), "content");
}

// ------------------------------------------------------------- shortcuts

TEST_F(FileFixture, UrlShortcutRoundTrip) {
    COrnexFilePath link(P("site.url"));
    EXPECT_EQ(CFileManipulator::CreateURLShortcut(L"  www.example.com ", link), S_OK);
    EXPECT_EQ(testenv::ReadFile(dir_ + "/site.url"), "[InternetShortcut]\nURL=http://www.example.com\n");
    EXPECT_EQ(S(CFileManipulator::ResolveURLShortcut(link)), "http://www.example.com");
    // An existing file is left unchanged.
    EXPECT_EQ(CFileManipulator::CreateURLShortcut(L"http://other", link), S_OK);
    EXPECT_EQ(S(CFileManipulator::ResolveURLShortcut(link)), "http://www.example.com");
    // The two kinds of failure have different codes. A directory at the path or an empty path is a
    // bad argument; a path whose folder is missing gives E_FAIL because the file cannot be
    // created.
    EXPECT_EQ(CFileManipulator::CreateURLShortcut(L"http://x", COrnexFilePath(A(dir_))), E_INVALIDARG);
    EXPECT_EQ(CFileManipulator::CreateURLShortcut(L"http://x", COrnexFilePath()), E_INVALIDARG);
    EXPECT_EQ(CFileManipulator::CreateURLShortcut(L"http://x", COrnexFilePath(P("no/dir/x.url"))), E_FAIL);
    // Kept as given when it cannot be repaired.
    EXPECT_EQ(CFileManipulator::CreateURLShortcut(L"plain", COrnexFilePath(P("plain.url"))), S_OK);
    EXPECT_EQ(S(CFileManipulator::ResolveURLShortcut(COrnexFilePath(P("plain.url")))), "plain");
}

struct UrlFileCase {
    const char* content;
    const char* url;
};
void PrintTo(const UrlFileCase& c, std::ostream* os) { rowprint::Fields(os, "content", c.content, "url", c.url); }
// FileFixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ResolveUrlFileTest : public FileFixture, public ::testing::WithParamInterface<UrlFileCase> {};
TEST_P(ResolveUrlFileTest, ReadsTheUrlLine) {
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/f.url", GetParam().content));
    EXPECT_EQ(S(CFileManipulator::ResolveURLShortcut(COrnexFilePath(P("f.url")))), GetParam().url);
}
// The URL counts only when a line end follows it, so "URL=abc" at the end of the file gives an
// empty result. Lines before the section header are passed over, and a carriage return does not
// become part of the URL. The header must match in letter case: "[internetshortcut]" is not
// recognised.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveUrlFileTest,
    ::testing::Values(UrlFileCase{"[InternetShortcut]\nURL=abc\n", "abc"},
                      UrlFileCase{"[InternetShortcut]\nURL=abc", ""},
                      UrlFileCase{"junk\n[InternetShortcut]\nURL=http://a/b\nIconIndex=0\n", "http://a/b"},
                      UrlFileCase{"[InternetShortcut]\r\nURL=http://w\r\n", "http://w"},
                      UrlFileCase{"[internetshortcut]\nURL=abc\n", ""}, UrlFileCase{"", ""}));

TEST_F(FileFixture, ResolveUrlOfMissingFileIsEmpty) {
    EXPECT_TRUE(CFileManipulator::ResolveURLShortcut(COrnexFilePath(P("missing.url"))).IsEmpty());
}

TEST_F(FileFixture, LinkShortcutRoundTrip) {
    COrnexFilePath link(P("tool.lnk"));
    COrnexFilePath target(L"/opt/tools/gr\u00fc\u00dfe/run.sh");
    EXPECT_EQ(CFileManipulator::CreateShortcut(link, target), S_OK);
    EXPECT_TRUE(CFileManipulator::ResolveShortcut(link).IsEqualPath(target));
    // IsEqualPath ignores letter case, so this second comparison is the one that proves the text
    // came back exactly, accented letters included.
    EXPECT_EQ(S(CFileManipulator::ResolveShortcut(link).GetFilePathString()), S(target.GetFilePathString()));
    EXPECT_TRUE(CFileManipulator::ResolveShortcut(COrnexFilePath(P("missing.lnk"))).IsEmptyPath());
    // The content is written by hand with backslashes to show that a target read from a link file
    // is normalised like any other path.
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/win.lnk", "C:\\x\\y\\"));
    EXPECT_EQ(S(CFileManipulator::ResolveShortcut(COrnexFilePath(P("win.lnk"))).GetFilePathString()), "C:/x/y");
}

// ------------------------------------------------------- temporary names

TEST_F(FileFixture, TempFileNameInDirectory) {
    COrnexDirectoryPath dir(A(dir_));
    // The plain name is used while it is free. Once the file exists, a number in brackets goes
    // between the prefix and the extension, as in "a(12).txt"; the pattern leaves the number open
    // and has to match the whole path.
    EXPECT_EQ(S(dir.CreateTempFileNameInDirectory(L"a", L".txt").GetFilePathString()), dir_ + "/a.txt");
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/a.txt", ""));
    const std::string other = S(dir.CreateTempFileNameInDirectory(L"a", L".txt").GetFilePathString());
    EXPECT_THAT(other, ::testing::MatchesRegex(dir_ + "/a\\([0-9]+\\)\\.txt"));
    EXPECT_FALSE(Exists(other));  // nothing is created
}

TEST_F(FileFixture, UniqueSubDirectory) {
    COrnexDirectoryPath parent(A(dir_));
    EXPECT_EQ(S(COrnexDirectoryPath::CreateUniqueSubDirectoryPath(parent, L"x").GetDirectoryPathString()),
              dir_ + "/x");
    // The call above created nothing, so the test has to make "x" itself before the next call sees
    // it as taken. Numbering starts at 1, and a plain file blocks a name just as a folder does:
    // with "x1" a file, the answer is "x2".
    ASSERT_EQ(mkdir((dir_ + "/x").c_str(), 0700), 0);
    EXPECT_EQ(S(COrnexDirectoryPath::CreateUniqueSubDirectoryPath(parent, L"x").GetDirectoryPathString()),
              dir_ + "/x1");
    ASSERT_TRUE(testenv::WriteFile(dir_ + "/x1", ""));
    EXPECT_EQ(S(COrnexDirectoryPath::CreateUniqueSubDirectoryPath(parent, L"x").GetDirectoryPathString()),
              dir_ + "/x2");
}

class TempFoldersTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        base_ = dir_ + "/base/";
        mkdir(base_.c_str(), 0700);
        // The base for temporary paths, the temporary-file folder and the student mode are shared
        // by the whole process. This fixture changes the first, its tests change the others, and
        // TearDown puts all three back so that later tests do not inherit them.
        WinBaseTesting::SetTempPathBase(base_.c_str());
        struct passwd* pw = getpwuid(getuid());
        // Users without a password entry, common in containers, are known by their number instead.
        login_ = pw ? pw->pw_name : std::to_string(getuid());
    }
    void TearDown() override {
        WinBaseTesting::SetTempPathBase(nullptr);
        COrnexDirectoryPath::SetTempFileDirectoryPath(COrnexDirectoryPath());
        CJotpadEditionHelper::SetJotpadStudentMode(false);
    }
    std::string base_;
    std::string login_;
};

TEST_F(TempFoldersTest, NamedFolders) {
    const std::string temp = base_ + login_;
    EXPECT_EQ(S(COrnexDirectoryPath::GetTempDirectoryPath().GetDirectoryPathString()), temp);
    // SetUp made no more than base_, so the user's folder below it was created by asking for the
    // path.
    EXPECT_TRUE(IsRealDir(temp));
    // No folder for temporary files has been set, so the answer falls back to the per-user one.
    EXPECT_EQ(S(COrnexDirectoryPath::GetTempFileDirectoryPath().GetDirectoryPathString()), temp);
    EXPECT_EQ(S(COrnexDirectoryPath::GetORNEXDirectoryPath().GetDirectoryPathString()),
              temp + "/ORNEX Technologies");
    EXPECT_EQ(S(COrnexDirectoryPath::GetJotpadTempDirectoryPath().GetDirectoryPathString()),
              temp + "/ORNEX Technologies/ORNEX Jotpad");
    EXPECT_EQ(S(COrnexDirectoryPath::GetApplicationTempFileDirectoryPath(L"ORNEX Jotpad").GetDirectoryPathString()),
              temp + "/ORNEX Technologies/ORNEX Jotpad/TempFiles");
    EXPECT_FALSE(CJotpadEditionHelper::IsJotpadStudentMode());
    CJotpadEditionHelper::SetJotpadStudentMode(true);
    EXPECT_TRUE(CJotpadEditionHelper::IsJotpadStudentMode());
    EXPECT_EQ(S(COrnexDirectoryPath::GetJotpadTempDirectoryPath().GetDirectoryPathString()),
              temp + "/ORNEX Technologies/ORNEX Jotpad SE");
    // The application name is compared without regard to letter case, and student mode replaces it
    // with the name of that edition's folder. Other names pass through unchanged, as the next
    // check shows.
    EXPECT_EQ(S(COrnexDirectoryPath::GetApplicationTempFileDirectoryPath(L"ornex jotpad").GetDirectoryPathString()),
              temp + "/ORNEX Technologies/ORNEX Jotpad SE/TempFiles");
    EXPECT_EQ(S(COrnexDirectoryPath::GetApplicationTempFileDirectoryPath(L"Other").GetDirectoryPathString()),
              temp + "/ORNEX Technologies/Other/TempFiles");
    EXPECT_EQ(S(CS_TEMP_FILE_NAME_PREFIX), "JPDImageTemp");
}

TEST_F(TempFoldersTest, TempFileNameUsesTheGlobalFolderWhenSet) {
    const std::string temp = base_ + login_;
    EXPECT_EQ(S(COrnexFilePath::CreateTempFileName(L".tmp", L"").GetFilePathString()), temp + "/JPDTemp.tmp");
    // This folder is never created; choosing a name in it does not need it to exist. While it is
    // set it takes the place of the per-user folder, which the check before this used.
    COrnexDirectoryPath own(P("own"));
    COrnexDirectoryPath::SetTempFileDirectoryPath(own);
    EXPECT_TRUE(COrnexDirectoryPath::GetTempFileDirectoryPath().IsEqualPath(own));
    EXPECT_EQ(S(COrnexFilePath::CreateTempFileName(L".png", L"img").GetFilePathString()), dir_ + "/own/img.png");
}

// ------------------------------------------------ directory operations

TEST_F(FileFixture, CreateDirectoryWithParents) {
    COrnexDirectoryPath deep(P("p/q/r"));
    EXPECT_TRUE(CDirectoryManipulator::CreateDirectory(deep));
    EXPECT_TRUE(IsRealDir(dir_ + "/p/q/r"));
    EXPECT_TRUE(CDirectoryManipulator::CreateDirectory(deep));
    EXPECT_TRUE(CDirectoryManipulator::RemoveDirectory(deep));
    EXPECT_FALSE(Exists(dir_ + "/p/q/r"));
    EXPECT_TRUE(CDirectoryManipulator::RemoveDirectory(deep));  // nothing there
    // "p" still holds "q", since removing "p/q/r" took away the last folder and not its parents.
    // RemoveDirectory does not empty a folder; RemoveDirectoryAndContents is the call for that.
    EXPECT_FALSE(CDirectoryManipulator::RemoveDirectory(COrnexDirectoryPath(P("p"))));  // not empty
}

// One tree for the listings, the copies and the removals:
//   root/x.bin  root/a.txt  root/.hidden.bin  root/.hdir/h
//   root/y.bin/            (a folder named like a file)
//   root/B/b.bin
//   root/a/f.bin  root/a/n1/n2/deep.bin
//   root/ln -> outside/    (a link to a folder outside the tree)
//   outside/o.bin  outside/osub/
class TreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = testenv::MakeTempDir("tree");
        root_ = base_ + "/root";
        outside_ = base_ + "/outside";
        // The empty entry creates the root itself. mkdir makes one level at a time, so the list
        // has to name parents before their children.
        for (const char* d : {"", "/y.bin", "/B", "/a", "/a/n1", "/a/n1/n2", "/.hdir"})
            ASSERT_EQ(mkdir((root_ + d).c_str(), 0755), 0) << d;
        // Each file contains its own relative path, so a copy that lands under the wrong name is
        // noticed by its content.
        for (const char* f : {"/x.bin", "/a.txt", "/.hidden.bin", "/.hdir/h", "/B/b.bin", "/a/f.bin",
                              "/a/n1/n2/deep.bin"})
            ASSERT_TRUE(testenv::WriteFile(root_ + f, std::string("content of ") + f)) << f;
        ASSERT_EQ(mkdir(outside_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((outside_ + "/osub").c_str(), 0755), 0);
        ASSERT_TRUE(testenv::WriteFile(outside_ + "/o.bin", "outside"));
        // The target is an absolute path, so a copy of the link still leads to the same folder
        // from its new place.
        ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/ln").c_str()), 0);
    }
    std::vector<std::string> Files(const std::string& dir, const char* pattern) {
        CAtlArray<COrnexFilePath> files;
        COrnexDirectoryPath(A(dir)).FindFilesInDirectory(A(pattern), files);
        std::vector<std::string> names;
        for (size_t i = 0; i < files.GetCount(); ++i) names.push_back(S(files[i].GetFilePathString()));
        // A directory is read in no fixed order, so the names are sorted before they are compared.
        // Dirs below leaves the order alone, because the order is part of what it tests.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Dirs(const std::string& dir, const char* pattern, bool recursive) {
        CAtlArray<COrnexDirectoryPath> dirs;
        COrnexDirectoryPath(A(dir)).ListSubDirectories(A(pattern), dirs, recursive);
        std::vector<std::string> names;
        for (size_t i = 0; i < dirs.GetCount(); ++i) names.push_back(S(dirs[i].GetDirectoryPathString()));
        return names;  // in the order the listing sorted them
    }
    void ExpectOutsideUntouched() {
        EXPECT_EQ(testenv::ReadFile(outside_ + "/o.bin"), "outside");
        EXPECT_TRUE(IsRealDir(outside_ + "/osub"));
    }
    std::string base_, root_, outside_;
};

TEST_F(TreeTest, FindFilesSkipsHiddenNamesAndFolders) {
    // Two other names end in ".bin" and must be missing here: "y.bin" is a folder, and
    // ".hidden.bin" starts with a dot.
    EXPECT_EQ(Files(root_, "*.bin"), std::vector<std::string>{root_ + "/x.bin"});
    EXPECT_EQ(Files(root_, "*"), (std::vector<std::string>{root_ + "/a.txt", root_ + "/x.bin"}));
    EXPECT_EQ(Files(root_ + "/ln", "*"), std::vector<std::string>{root_ + "/ln/o.bin"});  // follows the link
    EXPECT_TRUE(Files(root_ + "/missing", "*").empty());
    EXPECT_TRUE(Files(root_ + "/x.bin", "*").empty());  // not a folder
}

TEST_F(TreeTest, ListSubDirectoriesSortedByLastName) {
    // Capital letters have lower codes than small ones, so "B" comes before "a". The link "ln" is
    // listed because it leads to a folder.
    EXPECT_EQ(Dirs(root_, "*", false), (std::vector<std::string>{root_ + "/B", root_ + "/a", root_ + "/ln",
                                                                 root_ + "/y.bin"}));
    // The whole result is sorted by last name, not folder by folder: B, a, ln, n1, n2, osub,
    // y.bin. A parent is therefore not always followed by its own children. "osub" appears because
    // the listing goes through the link.
    EXPECT_EQ(Dirs(root_, "*", true),
              (std::vector<std::string>{root_ + "/B", root_ + "/a", root_ + "/ln", root_ + "/a/n1",
                                        root_ + "/a/n1/n2", root_ + "/ln/osub", root_ + "/y.bin"}));
    // Folders whose names do not match are still entered.
    EXPECT_EQ(Dirs(root_, "n*", true), (std::vector<std::string>{root_ + "/a/n1", root_ + "/a/n1/n2"}));
    EXPECT_EQ(Dirs(root_, "n*", false), std::vector<std::string>{});
}

TEST_F(TreeTest, SortPaths) {
    CAtlArray<COrnexDirectoryPath> dirs;
    for (const wchar_t* p : {L"/z/b", L"/a/c", L"/y/a", L"/x/B"}) dirs.Add(COrnexDirectoryPath(p));
    COrnexDirectoryPath::SortPaths(dirs);
    std::vector<std::string> names;
    for (size_t i = 0; i < dirs.GetCount(); ++i) names.push_back(S(dirs[i].GetDirectoryPathString()));
    // The last names in order are B, a, b, c. Sorting by the full path would have put "/a/c"
    // first.
    EXPECT_EQ(names, (std::vector<std::string>{"/x/B", "/y/a", "/z/b", "/a/c"}));
}

TEST_F(TreeTest, RecursiveCopyCopiesLinksAsLinks) {
    // Neither "copy" nor "deeper" exists yet, so the copy has to create the missing parents of its
    // destination too.
    const std::string copy = base_ + "/copy/deeper";
    EXPECT_EQ(CDirectoryManipulator::RecursivelyCopyDirectory(COrnexDirectoryPath(A(root_)),
                                                              COrnexDirectoryPath(A(copy)), false),
              S_OK);
    for (const char* f : {"/x.bin", "/a.txt", "/B/b.bin", "/a/f.bin", "/a/n1/n2/deep.bin"})
        EXPECT_EQ(testenv::ReadFile(copy + f), std::string("content of ") + f) << f;
    EXPECT_TRUE(IsRealDir(copy + "/y.bin"));
    // The copy works from the listings, which skip names that begin with a dot, so such files and
    // folders do not arrive.
    EXPECT_FALSE(Exists(copy + "/.hidden.bin"));
    EXPECT_FALSE(Exists(copy + "/.hdir"));
    ASSERT_TRUE(IsLink(copy + "/ln"));
    // readlink adds no terminator. The buffer starts as zeros and one byte is held back, so the
    // text is always ended.
    char target[512] = {};
    ASSERT_GT(readlink((copy + "/ln").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), outside_);
    ExpectOutsideUntouched();
    // The source is as it was.
    EXPECT_EQ(testenv::ReadFile(root_ + "/a/n1/n2/deep.bin"), "content of /a/n1/n2/deep.bin");
    // Copying again overwrites.
    ASSERT_TRUE(testenv::WriteFile(copy + "/x.bin", "changed"));
    EXPECT_EQ(CDirectoryManipulator::RecursivelyCopyDirectory(COrnexDirectoryPath(A(root_)),
                                                              COrnexDirectoryPath(A(copy)), false),
              S_OK);
    EXPECT_EQ(testenv::ReadFile(copy + "/x.bin"), "content of /x.bin");
    // The second run meets the link made by the first and must leave a link there, neither failing
    // on it nor turning it into a folder.
    EXPECT_TRUE(IsLink(copy + "/ln"));
}

TEST_F(TreeTest, RecursiveMoveLeavesEmptiedFolders) {
    const std::string moved = base_ + "/moved";
    EXPECT_EQ(CDirectoryManipulator::RecursivelyCopyDirectory(COrnexDirectoryPath(A(root_)),
                                                              COrnexDirectoryPath(A(moved)), true),
              S_OK);
    for (const char* f : {"/x.bin", "/a.txt", "/B/b.bin", "/a/f.bin", "/a/n1/n2/deep.bin"}) {
        EXPECT_EQ(testenv::ReadFile(moved + f), std::string("content of ") + f) << f;
        // In a move each file has to be gone from the source as well as present in the
        // destination.
        EXPECT_FALSE(Exists(root_ + f)) << f;
    }
    EXPECT_TRUE(IsLink(moved + "/ln"));
    EXPECT_FALSE(Exists(root_ + "/ln"));
    // The move takes files and links away but leaves the folders standing, along with the hidden
    // names it never listed. Callers that want the source gone must remove it themselves.
    EXPECT_TRUE(IsRealDir(root_ + "/a/n1/n2"));
    EXPECT_TRUE(Exists(root_ + "/.hidden.bin"));
    ExpectOutsideUntouched();
}

TEST_F(TreeTest, RecursiveCopyOfMissingSourceFails) {
    const HRESULT result = CDirectoryManipulator::RecursivelyCopyDirectory(
        COrnexDirectoryPath(A(base_ + "/missing")), COrnexDirectoryPath(A(base_ + "/dst")), false);
    EXPECT_EQ(result, E_FAIL);
    EXPECT_TRUE(FAILED(result));
    // The source is checked before anything is made, so a failed call leaves no empty destination
    // behind.
    EXPECT_FALSE(Exists(base_ + "/dst"));
}

TEST_F(TreeTest, RemoveFilesByPattern) {
    EXPECT_TRUE(CDirectoryManipulator::RemoveFilesFromDirectory(COrnexDirectoryPath(A(root_)), L"*.bin"));
    EXPECT_FALSE(Exists(root_ + "/x.bin"));
    EXPECT_TRUE(Exists(root_ + "/a.txt"));
    EXPECT_TRUE(Exists(root_ + "/.hidden.bin"));
    EXPECT_TRUE(IsRealDir(root_ + "/y.bin"));
    // The removal stays in the one folder: "a/f.bin" matches the pattern but lies a level deeper.
    // The folder "y.bin" also stays, since its name matches but it is no file.
    EXPECT_TRUE(Exists(root_ + "/a/f.bin"));
}

TEST_F(TreeTest, RemovalRemovesTheLinkButNotItsTarget) {
    // A read-only file deep in the tree must not stop the removal.
    chmod((root_ + "/a/f.bin").c_str(), 0444);
    EXPECT_TRUE(CDirectoryManipulator::RemoveAllFilesAndSubDirectories(COrnexDirectoryPath(A(root_))));
    ExpectOutsideUntouched();
    EXPECT_FALSE(Exists(root_ + "/ln"));
    for (const char* gone : {"/x.bin", "/a.txt", "/y.bin", "/B", "/a"}) EXPECT_FALSE(Exists(root_ + gone)) << gone;
    // Names that begin with '.' are not listed, so they stay.
    EXPECT_TRUE(Exists(root_ + "/.hidden.bin"));
    EXPECT_TRUE(Exists(root_ + "/.hdir/h"));
    // The dot names keep the root from being empty, so the folder itself cannot be removed and the
    // call reports failure. Emptying the folder, tested above, counts as a success even though
    // they remain.
    EXPECT_FALSE(CDirectoryManipulator::RemoveDirectoryAndContents(COrnexDirectoryPath(A(root_))));
    // The hidden entries are removed by hand, the file before its folder, because rmdir takes only
    // empty folders. After that the same call succeeds.
    unlink((root_ + "/.hidden.bin").c_str());
    unlink((root_ + "/.hdir/h").c_str());
    rmdir((root_ + "/.hdir").c_str());
    EXPECT_TRUE(CDirectoryManipulator::RemoveDirectoryAndContents(COrnexDirectoryPath(A(root_))));
    EXPECT_FALSE(Exists(root_));
    ExpectOutsideUntouched();
}

TEST_F(TreeTest, RemovalThroughALinkIsRefused) {
    // Given a link as its starting point, the removal does nothing at all: neither the link nor
    // the folder behind it goes. This differs from a link met inside the tree, which is removed as
    // a link.
    EXPECT_FALSE(CDirectoryManipulator::RemoveDirectoryAndContents(COrnexDirectoryPath(A(root_ + "/ln"))));
    ExpectOutsideUntouched();
    EXPECT_TRUE(IsLink(root_ + "/ln"));
}

}  // namespace
