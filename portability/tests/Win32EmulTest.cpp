// Win32 emulation: Path family, files and attributes, temporary paths and
// names, time, user name, code-page conversions, string resources and the
// message box.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "AtlMisc.h"
#include "PrivateNamespaces.h"
#include "RegularFile.h"
#include "RegularFileTesting.h"
#include "RowPrinter.h"
#include "TestEnv.h"
#include "UniCharUtils.h"
#include "WinBase.h"
#include "WinBaseTesting.h"
#include "utf8utils.h"

namespace {

// Runs the Win32-style functions against what the Linux process really has: files and modes,
// environment variables, the C locale and Qt message boxes. Expected paths are built as narrow
// strings for the system calls and widened by W for the functions under test. Rule tables are
// parameterized tests whose rows are printed by a PrintTo next to each row type, while the file
// and temporary-path fixtures give each test a new folder. The environment, time zone, locale and
// test seams belong to the whole process, so tests that change them set them back before later
// tests run.
std::wstring W(const std::string& s) {
    std::wstring w;
    for (unsigned char c : s) w += static_cast<wchar_t>(c);  // ASCII paths only
    return w;
}

// Uses lstat, so a link reports its own mode and not that of its target. The mask drops the file
// type and keeps the permission bits; a missing path gives 0, which differs from the modes
// expected in these tests.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// The expected folder name, worked out independently of the code under test: the passwd name of
// the real uid, or the uid as a number when there is no entry. The result is copied because
// getpwuid returns storage that later calls may overwrite.
std::string LoginNameOfProcess() {
    struct passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_name) return pw->pw_name;
    return std::to_string(getuid());
}

// ------------------------------------------------------------ Path family

struct ExtensionCase {
    const wchar_t* path;
    int index;
};
// GoogleTest finds PrintTo through the namespace of the row type, so it must stay in this
// namespace; otherwise a failing row is printed as raw bytes.
void PrintTo(const ExtensionCase& c, std::ostream* os) { rowprint::Fields(os, "path", c.path, "index", c.index); }
class ExtensionIndexTest : public ::testing::TestWithParam<ExtensionCase> {};
TEST_P(ExtensionIndexTest, FindsTheLastDotOfTheLastSegment) {
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(GetExtensionIndex(c.path), c.index);
    std::string narrow;
    for (const wchar_t* p = c.path; *p; ++p) narrow += static_cast<char>(*p);
    EXPECT_EQ(GetExtensionIndexA(narrow.c_str()), c.index);
    const wchar_t* ext = PathFindExtension(c.path);
    // A path without an extension gives a null pointer and not a pointer to the terminator, so
    // callers have to test it before reading.
    if (c.index < 0)
        EXPECT_EQ(ext, nullptr);
    else
        EXPECT_EQ(ext, c.path + c.index);
}
// A dot counts only in the last segment: "/a.b/c" has none. In "/a/b.tar.gz" the dots are at 4 and
// 8 and the later one wins, and the leading dot of ".hidden" counts as well.
INSTANTIATE_TEST_SUITE_P(Table, ExtensionIndexTest,
                         ::testing::Values(ExtensionCase{L"/a.b/c", -1}, ExtensionCase{L"/a/.hidden", 3},
                                           ExtensionCase{L"", -1}, ExtensionCase{L"a.txt", 1},
                                           ExtensionCase{L"/a/b.tar.gz", 8}, ExtensionCase{L"noext", -1}));

TEST(PathExtension, RenameAndRemove) {
    wchar_t path[MAX_PATH] = L"/a/b.txt";
    // The new extension is passed without its dot; the dot already in the path at index 4 is kept.
    EXPECT_TRUE(PathRenameExtension(path, L"bak"));
    EXPECT_STREQ(path, L"/a/b.bak");
    wchar_t none[MAX_PATH] = L"/a.b/c";
    EXPECT_FALSE(PathRenameExtension(none, L"bak"));
    EXPECT_STREQ(none, L"/a.b/c");
    EXPECT_EQ(PathRemoveExtension(none), -1);
    EXPECT_STREQ(none, L"/a.b/c");
    // The result is the index of the removed dot, which is also the new length of the path, or -1
    // when there was nothing to remove.
    EXPECT_EQ(PathRemoveExtension(path), 4);
    EXPECT_STREQ(path, L"/a/b");
    char narrow[] = "/x/y.z";
    EXPECT_EQ(PathRemoveExtensionA(narrow), 4);
    EXPECT_STREQ(narrow, "/x/y");

    // index + length of ext + 1 must stay below MAX_PATH.
    std::unique_ptr<wchar_t[]> longPath(new wchar_t[MAX_PATH]);
    std::wstring text = std::wstring(250, L'a') + L".t";  // '.' at 250
    wcscpy(longPath.get(), text.c_str());
    EXPECT_TRUE(PathRenameExtension(longPath.get(), L"12345678"));  // 250 + 8 + 1 = 259
    // 250 characters, the dot and 8 more make 259, which together with the terminator fills the
    // buffer of 260 completely.
    EXPECT_EQ(wcslen(longPath.get()), 259u);
    wcscpy(longPath.get(), text.c_str());
    EXPECT_FALSE(PathRenameExtension(longPath.get(), L"123456789"));  // reaches 260
}

struct CanonicalCase {
    const wchar_t* source;
    const wchar_t* expected;
};
void PrintTo(const CanonicalCase& c, std::ostream* os) {
    rowprint::Fields(os, "source", c.source, "expected", c.expected);
}
class CanonicalizeTest : public ::testing::TestWithParam<CanonicalCase> {};
TEST_P(CanonicalizeTest, RemovesDotSegments) {
    const CanonicalCase& c = GetParam();
    // The target has just the room of the source. Canonicalizing drops segments and adds none, so
    // the result must fit, and a longer one would run off the heap block.
    std::unique_ptr<wchar_t[]> dst(new wchar_t[wcslen(c.source) + 1]);
    ASSERT_TRUE(PathCanonicalize(dst.get(), c.source));
    EXPECT_STREQ(dst.get(), c.expected);
}
// In "/a/b/../c/./d" the ".." takes away "b" and the "." vanishes, leaving "/a/c/d". A ".." above
// the root is dropped. When the dots use up the whole path the result is empty, without even a
// slash, but a segment that follows keeps its slash, as in "/c".
INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalizeTest,
    ::testing::Values(CanonicalCase{L"/a/b/../c/./d", L"/a/c/d"}, CanonicalCase{L"/../a", L"/a"},
                      CanonicalCase{L"/a/b/../../c", L"/c"}, CanonicalCase{L"a/./b", L"a/b"},
                      CanonicalCase{L"/a//b", L"/a//b"}, CanonicalCase{L"/a/", L"/a/"},
                      CanonicalCase{L"/./a", L"/a"}, CanonicalCase{L"a/..", L""},
                      CanonicalCase{L"/a//../b", L"/a/b"},  // an empty segment satisfies a pending ".."
                      CanonicalCase{L"/a/b/c/../../..", L""}, CanonicalCase{L"abc", L"abc"}));

TEST(Canonicalize, EmptySourceFails) {
    wchar_t dst[4] = L"xyz";
    // A refused call leaves the target as it was, so the old text must still be there.
    EXPECT_FALSE(PathCanonicalize(dst, L""));
    EXPECT_STREQ(dst, L"xyz");
}

struct FileNameCase {
    const wchar_t* path;
    const wchar_t* name;
};
void PrintTo(const FileNameCase& c, std::ostream* os) { rowprint::Fields(os, "path", c.path, "name", c.name); }
class FindFileNameTest : public ::testing::TestWithParam<FileNameCase> {};
TEST_P(FindFileNameTest, PointsIntoTheText) {
    const FileNameCase& c = GetParam();
    const wchar_t* found = PathFindFileName(c.path);
    ASSERT_NE(found, nullptr);
    // The result is a place inside the argument, not a copy, so it lives no longer than the text
    // that was passed in.
    EXPECT_GE(found, c.path);
    EXPECT_LE(found, c.path + wcslen(c.path));
    EXPECT_STREQ(found, c.name);
}
// A separator at the very end does not start a new name: "/a/b/" gives "b/". For "/" the result
// points at the terminator.
INSTANTIATE_TEST_SUITE_P(Table, FindFileNameTest,
                         ::testing::Values(FileNameCase{L"abc", L"abc"}, FileNameCase{L"/a/b", L"b"},
                                           FileNameCase{L"/a/b/", L"b/"}, FileNameCase{L"/", L""},
                                           FileNameCase{L"", L""}, FileNameCase{L"a/b", L"b"}));

TEST(FindFileName, NarrowFormIsNotOffered) { EXPECT_EQ(PathFindFileNameA("/a/b"), nullptr); }

struct BackslashCase {
    const wchar_t* path;
    const wchar_t* expected;
};
void PrintTo(const BackslashCase& c, std::ostream* os) { rowprint::Fields(os, "path", c.path, "expected", c.expected); }
class RemoveBackslashTest : public ::testing::TestWithParam<BackslashCase> {};
TEST_P(RemoveBackslashTest, RemovesTrailingSeparatorsButNeverTheFirst) {
    const BackslashCase& c = GetParam();
    wchar_t buffer[32];
    wcscpy(buffer, c.path);
    wchar_t* end = PathRemoveBackslash(buffer);
    EXPECT_STREQ(buffer, c.expected);
    // The returned pointer is the new end of the text, not the last character that remains.
    EXPECT_EQ(end, buffer + wcslen(buffer));
    EXPECT_EQ(*end, L'\0');
}
// The first character stays even when it is a separator, so "//" becomes "/" and the root is not
// turned into an empty path.
INSTANTIATE_TEST_SUITE_P(Table, RemoveBackslashTest,
                         ::testing::Values(BackslashCase{L"/a//", L"/a"}, BackslashCase{L"/", L"/"},
                                           BackslashCase{L"", L""}, BackslashCase{L"a", L"a"},
                                           BackslashCase{L"//", L"/"}, BackslashCase{L"/a/b/", L"/a/b"}));

TEST(PathSeparators, AddBackslashAndRemoveFileSpec) {
    wchar_t a[8] = L"/a";
    // The second call finds the separator already there and adds no other.
    EXPECT_STREQ(PathAddBackslash(a), L"/a/");
    EXPECT_STREQ(PathAddBackslash(a), L"/a/");

    // "/a/b" loses its separator along with the name, while "/a/b/" gives "/a/" with the separator
    // kept. A bare name and "/" become empty and still count as success; an input that is empty
    // from the start fails.
    struct {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {{L"/a/b", L"/a"}, {L"abc", L""}, {L"/a/b/", L"/a/"}, {L"/a", L""}, {L"/", L""}};
    for (const auto& c : cases) {
        wchar_t buffer[16];
        wcscpy(buffer, c.path);
        EXPECT_TRUE(PathRemoveFileSpec(buffer)) << c.path;
        EXPECT_STREQ(buffer, c.expected) << c.path;
    }
    wchar_t empty[1] = L"";
    EXPECT_FALSE(PathRemoveFileSpec(empty));
}

struct AppendCase {
    std::wstring path;
    std::wstring more;
    std::wstring expected;
};
void PrintTo(const AppendCase& c, std::ostream* os) { rowprint::Fields(os, "path", c.path, "more", c.more); }
class PathAppendTest : public ::testing::TestWithParam<AppendCase> {};
TEST_P(PathAppendTest, StaysInsideAMaxPathBuffer) {
    const AppendCase& c = GetParam();
    // Exactly MAX_PATH units on the heap, so that a write past it is caught
    // by AddressSanitizer.
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[MAX_PATH]);
    wcscpy(buffer.get(), c.path.c_str());
    EXPECT_TRUE(PathAppend(buffer.get(), c.more.c_str()));
    EXPECT_EQ(std::wstring(buffer.get()), c.expected);
}
// One separator is put in when neither side has one, and a doubled one is kept as given. Text that
// does not fit is cut and the call still succeeds: 250 characters, a slash and 8 of the 20 make
// 259 plus the terminator. With 259 characters present there is no room even for the slash, so
// nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Table, PathAppendTest,
    ::testing::Values(AppendCase{L"/a", L"b", L"/a/b"}, AppendCase{L"/a/", L"/b", L"/a//b"},
                      AppendCase{L"/a/", L"b", L"/a/b"}, AppendCase{L"/a", L"/b", L"/a/b"},
                      AppendCase{L"", L"b", L"/b"},
                      AppendCase{std::wstring(250, L'p'), std::wstring(20, L'm'),
                                 std::wstring(250, L'p') + L"/" + std::wstring(8, L'm')},
                      AppendCase{std::wstring(259, L'p'), L"more", std::wstring(259, L'p')}));

TEST(PathAppend, TooLongPathFails) {
    // One unit more than MAX_PATH, because this path already has 260 characters before its
    // terminator. Such a path is refused and left untouched, unlike the 259-character one in the
    // table.
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[MAX_PATH + 1]);
    std::wstring text(MAX_PATH, L'p');
    wcscpy(buffer.get(), text.c_str());
    EXPECT_FALSE(PathAppend(buffer.get(), L"x"));
    EXPECT_EQ(std::wstring(buffer.get()), text);
}

// ------------------------------------------------------- Files and attributes

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testenv::MakeTempDir("win32-files"); }
    std::string dir_;
};

TEST_F(FilesTest, ExistenceDirectoryAndExecutableTests) {
    const std::string file = dir_ + "/f";
    ASSERT_TRUE(testenv::WriteFile(file, "x"));
    chmod(file.c_str(), 0644);
    EXPECT_TRUE(PathFileExists(W(file).c_str()));
    EXPECT_TRUE(PathFileExists(W(dir_).c_str()));
    EXPECT_FALSE(PathFileExists(W(dir_ + "/missing").c_str()));
    EXPECT_TRUE(PathIsDirectory(W(dir_).c_str()));
    EXPECT_FALSE(PathIsDirectory(W(file).c_str()));
    EXPECT_FALSE(PathIsExe(W(file).c_str()));
    // The one bit that changes from 0644 is execute for the owner, and it alone turns the answer
    // of PathIsExe.
    chmod(file.c_str(), 0744);
    EXPECT_TRUE(PathIsExe(W(file).c_str()));

    // Paths reach the system as UTF-8, whatever the locale.
    const std::string accented = dir_ + "/\xc3\xa9t\xc3\xa9";
    ASSERT_TRUE(testenv::WriteFile(accented, "x"));
    const std::wstring wide = W(dir_) + L"/\u00e9t\u00e9";
    EXPECT_TRUE(PathFileExists(wide.c_str()));
    // In the "C" locale the C library cannot convert the accented letter, so the lookup succeeds
    // only if the path is encoded without help from the locale.
    setlocale(LC_ALL, "C");
    EXPECT_TRUE(PathFileExists(wide.c_str()));
    setlocale(LC_ALL, "C.UTF-8");
}

struct AttributeCase {
    bool directory;
    mode_t mode;
    DWORD attributes;
};
void PrintTo(const AttributeCase& c, std::ostream* os) {
    rowprint::Fields(os, "directory", c.directory, "mode", static_cast<unsigned>(c.mode), "attributes", c.attributes);
}
// FilesTest is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class AttributesTest : public FilesTest, public ::testing::WithParamInterface<AttributeCase> {};
TEST_P(AttributesTest, FromModeBits) {
    const AttributeCase& c = GetParam();
    const std::string path = dir_ + "/p";
    if (c.directory)
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    else
        ASSERT_TRUE(testenv::WriteFile(path, "x"));
    // The mode is set separately because the umask takes bits away from the one given at creation.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    EXPECT_EQ(GetFileAttributes(W(path).c_str()), c.attributes);
    // Gives the owner full access again, so that the entry can be opened and removed afterwards.
    chmod(path.c_str(), 0700);
}
// The values are the Win32 bits: 1 read-only, 16 directory, 128 normal, and 17 is a read-only
// directory (16 + 1). One write bit of owner, group or others is enough to count as writable, as
// the rows 0200, 0020 and 0002 show.
INSTANTIATE_TEST_SUITE_P(Table, AttributesTest,
                         ::testing::Values(AttributeCase{false, 0444, 1}, AttributeCase{false, 0644, 128},
                                           AttributeCase{false, 0200, 128}, AttributeCase{false, 0020, 128},
                                           AttributeCase{false, 0002, 128}, AttributeCase{false, 0555, 1},
                                           AttributeCase{true, 0755, 16}, AttributeCase{true, 0555, 17},
                                           AttributeCase{true, 0700, 16}));

TEST_F(FilesTest, AttributesOfAMissingPath) {
    // The error value is also compared with DWORD -1, because callers may test for either
    // spelling.
    EXPECT_EQ(GetFileAttributes(W(dir_ + "/missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributes(W(dir_ + "/missing").c_str()), static_cast<DWORD>(-1));
    EXPECT_FALSE(SetFileAttributes(W(dir_ + "/missing").c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST_F(FilesTest, SetFileAttributesChangesOnlyTheWriteBits) {
    const std::string path = dir_ + "/f";
    ASSERT_TRUE(testenv::WriteFile(path, "x"));
    chmod(path.c_str(), 0444);
    EXPECT_TRUE(SetFileAttributes(W(path).c_str(), FILE_ATTRIBUTE_NORMAL));
    // Making a file writable adds write for owner and group but not for others: 0444 becomes 0664.
    // Making it read-only removes the write bits and leads back to 0444.
    EXPECT_EQ(ModeOf(path), 0664u);
    EXPECT_TRUE(SetFileAttributes(W(path).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ModeOf(path), 0444u);
    chmod(path.c_str(), 0640);
    EXPECT_TRUE(SetFileAttributes(W(path).c_str(), FILE_ATTRIBUTE_NORMAL));  // already writable
    // The owner can already write, so nothing is added; the group does not gain write access and
    // the mode does not become 0660.
    EXPECT_EQ(ModeOf(path), 0640u);
}

TEST_F(FilesTest, CreateRemoveDeleteDirectoryAndFile) {
    const std::string sub = dir_ + "/sub";
    EXPECT_TRUE(CreateDirectory(W(sub).c_str(), nullptr));
    EXPECT_FALSE(CreateDirectory(W(sub).c_str(), nullptr));
    EXPECT_TRUE(PathIsDirectory(W(sub).c_str()));
    ASSERT_TRUE(testenv::WriteFile(sub + "/f", "x"));
    // A folder that still holds a file is refused, so the file must be deleted before
    // RemoveDirectory can succeed.
    EXPECT_FALSE(RemoveDirectory(W(sub).c_str()));
    EXPECT_TRUE(DeleteFile(W(sub + "/f").c_str()));
    EXPECT_FALSE(DeleteFile(W(sub + "/f").c_str()));
    EXPECT_TRUE(RemoveDirectory(W(sub).c_str()));
    EXPECT_FALSE(PathFileExists(W(sub).c_str()));
}

TEST_F(FilesTest, CopyFileWithFailIfExists) {
    const std::string src = dir_ + "/src", dst = dir_ + "/dst";
    ASSERT_TRUE(testenv::WriteFile(src, "source"));
    ASSERT_TRUE(testenv::WriteFile(dst, "destination"));
    // With the last argument true an existing target is an error, and its content has to survive
    // the refused call.
    EXPECT_FALSE(CopyFile(W(src).c_str(), W(dst).c_str(), true));
    EXPECT_EQ(testenv::ReadFile(dst), "destination");
    EXPECT_TRUE(CopyFile(W(src).c_str(), W(dst).c_str(), false));
    EXPECT_EQ(testenv::ReadFile(dst), "source");
    const std::string fresh = dir_ + "/fresh";
    EXPECT_TRUE(CopyFile(W(src).c_str(), W(fresh).c_str(), true));
    EXPECT_EQ(testenv::ReadFile(fresh), "source");
    EXPECT_FALSE(CopyFile(W(src).c_str(), W(src).c_str(), false));
    EXPECT_FALSE(CopyFile(W(dir_ + "/missing").c_str(), W(dir_ + "/other").c_str(), false));
    // The source must be opened before the target is created; otherwise a missing source would
    // leave an empty file behind.
    EXPECT_FALSE(PathFileExists(W(dir_ + "/other").c_str()));
    EXPECT_EQ(fast_copy(src.c_str(), src.c_str()), -1);
}

TEST_F(FilesTest, CopyOrMoveOntoItselfFailsAndKeepsTheSource) {
    const std::string src = dir_ + "/f";
    ASSERT_TRUE(testenv::WriteFile(src, "keep me"));
    // A different text for the same file. Comparing path strings would miss it, and opening the
    // target for writing would then cut the source to nothing before it is read.
    const std::string sameFile = dir_ + "/./f";
    EXPECT_FALSE(CopyFile(W(src).c_str(), W(sameFile).c_str(), false));
    EXPECT_EQ(fast_copy(src.c_str(), sameFile.c_str()), -1);
    EXPECT_EQ(testenv::ReadFile(src), "keep me");

    const std::string hardLink = dir_ + "/hard";
    // A hard link and a symbolic link reach the same file under names of their own, so sameness
    // has to be decided by the file itself.
    ASSERT_EQ(link(src.c_str(), hardLink.c_str()), 0);
    EXPECT_FALSE(CopyFile(W(src).c_str(), W(hardLink).c_str(), false));
    const std::string softLink = dir_ + "/soft";
    ASSERT_EQ(symlink(src.c_str(), softLink.c_str()), 0);
    EXPECT_FALSE(CopyFile(W(src).c_str(), W(softLink).c_str(), false));
    EXPECT_EQ(testenv::ReadFile(src), "keep me");

    EXPECT_FALSE(MoveFile(W(src).c_str(), W(sameFile).c_str()));
    EXPECT_FALSE(MoveFile(W(src).c_str(), W(softLink).c_str()));
    EXPECT_EQ(testenv::ReadFile(src), "keep me");
    // Identical path texts are the exception: the move has nothing to do and reports success.
    EXPECT_TRUE(MoveFile(W(src).c_str(), W(src).c_str()));  // the same text
}

class CopySizeTest : public FilesTest, public ::testing::WithParamInterface<size_t> {};
TEST_P(CopySizeTest, CopiesEveryByteAndTheMode) {
    std::string content(GetParam(), '\0');
    // Seeding with the size gives the same bytes on each run, so a failing size can be repeated.
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    for (char& c : content) c = static_cast<char>(random());
    const std::string src = dir_ + "/src", dst = dir_ + "/dst";
    ASSERT_TRUE(testenv::WriteFile(src, content));
    chmod(src.c_str(), 0640);
    // The target starts 100 bytes longer than the source. Without cutting it, the old 'z' tail
    // would remain behind the copied bytes.
    ASSERT_TRUE(testenv::WriteFile(dst, std::string(GetParam() + 100, 'z')));  // longer: must be cut
    EXPECT_EQ(fast_copy(src.c_str(), dst.c_str()), 0);
    EXPECT_EQ(testenv::ReadFile(dst), content);
    const std::string fresh = dir_ + "/fresh";
    EXPECT_TRUE(CopyFile(W(src).c_str(), W(fresh).c_str(), true));
    EXPECT_EQ(testenv::ReadFile(fresh), content);
    // The mode 0640 is checked on a target that the copy created, not on the one that existed
    // before.
    EXPECT_EQ(ModeOf(fresh), 0640u);
}
// The sizes run from an empty file and a single byte up to 5243003 bytes, an odd length that does
// not end on a round block boundary.
INSTANTIATE_TEST_SUITE_P(Sizes, CopySizeTest, ::testing::Values(0u, 1u, 1024u, 5u * 1024 * 1024 + 123));

TEST_F(FilesTest, CopyOfADirectoryFails) {
    const std::string sub = dir_ + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    EXPECT_EQ(fast_copy(sub.c_str(), (dir_ + "/copy").c_str()), -1);
    // The refusal must come before the target is created, or an empty file would be left.
    EXPECT_FALSE(PathFileExists(W(dir_ + "/copy").c_str()));
}

TEST_F(FilesTest, MoveWithinAFileSystem) {
    const std::string src = dir_ + "/a", dst = dir_ + "/b";
    ASSERT_TRUE(testenv::WriteFile(src, "moved"));
    EXPECT_TRUE(MoveFile(W(src).c_str(), W(dst).c_str()));
    EXPECT_FALSE(PathFileExists(W(src).c_str()));
    EXPECT_EQ(testenv::ReadFile(dst), "moved");
    // The source name is gone after the first move, so a second one has nothing to move.
    EXPECT_FALSE(MoveFile(W(src).c_str(), W(dst).c_str()));
}

TEST_F(FilesTest, MoveAcrossFileSystemsLeavesOnlyTheDestination) {
    struct stat shm, work;
    if (stat("/dev/shm", &shm) != 0 || access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
    ASSERT_EQ(stat(dir_.c_str(), &work), 0);
    // Inside one device a plain rename does the job. The copy-and-delete route is taken only when
    // the device numbers differ, so the test is skipped when they are equal.
    if (shm.st_dev == work.st_dev) GTEST_SKIP() << "/dev/shm and the work folder share a device";
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/dev/shm/win32-move-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string other = pattern;

    std::string content(3 * 1024 * 1024 + 7, 'q');
    const std::string src = dir_ + "/big", dst = other + "/big";
    ASSERT_TRUE(testenv::WriteFile(src, content));
    EXPECT_TRUE(MoveFile(W(src).c_str(), W(dst).c_str()));
    EXPECT_FALSE(PathFileExists(W(src).c_str()));
    EXPECT_EQ(testenv::ReadFile(dst), content);

    // And back again.
    EXPECT_TRUE(MoveFile(W(dst).c_str(), W(src).c_str()));
    EXPECT_FALSE(PathFileExists(W(dst).c_str()));
    EXPECT_EQ(testenv::ReadFile(src), content);

    // A directory cannot be moved across: nothing is left behind.
    const std::string sub = dir_ + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    // The fallback copies regular files, so a folder stays where it is and no target appears.
    EXPECT_FALSE(MoveFile(W(sub).c_str(), W(other + "/sub").c_str()));
    EXPECT_TRUE(PathIsDirectory(W(sub).c_str()));
    EXPECT_FALSE(PathFileExists(W(other + "/sub").c_str()));

    // rmdir removes the folder only if it is empty, which holds once both the file and the refused
    // folder are absent from it.
    rmdir(other.c_str());
}

// A copy that fails part-way (a full disk, through the copy seam) in a move
// across file systems (through the move seam) takes its partial destination
// away again; the source stays whole.
TEST_F(FilesTest, FailedCrossDeviceMoveRemovesThePartialDestination) {
    const std::string src = dir_ + "/whole", dst = dir_ + "/partial";
    const std::string content(5000, 'm');
    ASSERT_TRUE(testenv::WriteFile(src, content));
    // The first seam sends the move through copy and delete although both paths are on one file
    // system; the second stops the copy after 1000 of the 5000 bytes, leaving a partial target to
    // clean up.
    WinBaseTesting::SetMoveAlwaysCopies(true);
    RegularFileTesting::SetCopyFailsAfter(1000);
    // The result is stored so that the copy fault can be switched off before anything is checked,
    // and so that the second move runs without it.
    const bool moved = MoveFile(W(src).c_str(), W(dst).c_str());
    RegularFileTesting::SetCopyFailsAfter(-1);
    EXPECT_FALSE(moved);
    EXPECT_FALSE(PathFileExists(W(dst).c_str()));
    EXPECT_EQ(testenv::ReadFile(src), content);
    // The same move without the fault copies and removes the source.
    EXPECT_TRUE(MoveFile(W(src).c_str(), W(dst).c_str()));
    // The switch is global and would otherwise push the moves of later tests through the copy
    // route.
    WinBaseTesting::SetMoveAlwaysCopies(false);
    EXPECT_FALSE(PathFileExists(W(src).c_str()));
    EXPECT_EQ(testenv::ReadFile(dst), content);
}

// _waccess finds a file by its UTF-8 name.
TEST_F(FilesTest, WideAccessUsesUtf8) {
    const std::string name = dir_ + "/\xC3\xA9t\xC3\xA9";  // "été"
    ASSERT_TRUE(testenv::WriteFile(name, "x"));
    // The hex escape ends at 't', which is not a hex digit, so this is the accented letter
    // followed by a plain 't'.
    const CAtlString wide = CAtlString(W(dir_).c_str()) + L"/\x00E9t\x00E9";
    EXPECT_EQ(_waccess(wide, F_OK), 0);
    EXPECT_EQ(_waccess(wide, R_OK), 0);
    // The same name without accents is a different file and must not be found.
    EXPECT_EQ(_waccess(CAtlString(W(dir_).c_str()) + L"/ete", F_OK), -1);
}

// ------------------------------------------------------- temporary paths

class TempPathTest : public ::testing::Test {
protected:
    // Points GetTempPath at a new folder, so the tests can plant links and folders of their own at
    // the place where the user's folder is expected. The base has to end in a slash, because the
    // login name is put directly behind it.
    void SetUp() override {
        base_ = testenv::MakeTempDir("win32-tmpbase") + "/";
        WinBaseTesting::SetTempPathBase(base_.c_str());
        expected_ = base_ + LoginNameOfProcess() + "/";
    }
    void TearDown() override { WinBaseTesting::SetTempPathBase(nullptr); }
    // The usual two calls: the first, with size 0, returns the length without the terminator, and
    // the second fills a buffer one larger. The final resize drops the slot of the terminator from
    // the text.
    std::wstring Query() {
        DWORD length = GetTempPath(0, nullptr);
        std::wstring text(length + 1, L'\0');
        EXPECT_EQ(GetTempPath(length + 1, &text[0]), length);
        text.resize(length);
        return text;
    }
    std::string base_;
    std::string expected_;
};

// A buffer of exactly the path's length has no room for the terminator, so nothing is written, yet
// the returned length is the same as on success. A caller knows that it has the path only if the
// size it passed was greater than the result.
TEST_F(TempPathTest, ExactSizeBufferWritesNothing) {
    const std::wstring expected = W(expected_);
    const DWORD length = static_cast<DWORD>(expected.size());
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[length + 1]);
    wmemset(buffer.get(), L'#', length + 1);
    EXPECT_EQ(GetTempPath(length, buffer.get()), length);
    for (DWORD i = 0; i <= length; ++i) ASSERT_EQ(buffer[i], L'#') << i;
    EXPECT_EQ(GetTempPath(length + 1, buffer.get()), length);
    EXPECT_EQ(std::wstring(buffer.get()), expected);
}

TEST_F(TempPathTest, FolderIsCreatedPrivate) {
    EXPECT_EQ(Query(), W(expected_));
    struct stat st;
    ASSERT_EQ(lstat(expected_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(TempPathTest, OwnFolderWithLooseModeIsTightened) {
    // The trailing slash is removed to get the name of the folder entry itself, which the test
    // creates in advance.
    const std::string folder = expected_.substr(0, expected_.size() - 1);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // mkdir applies the umask, so the open mode has to be set by chmod to be certain of 0777.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(Query(), W(expected_));
    EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST_F(TempPathTest, LinkAtThePathIsNotUsed) {
    const std::string target = testenv::MakeTempDir("win32-linktarget");
    const std::string folder = expected_.substr(0, expected_.size() - 1);
    // The link sits exactly where the user's folder would be. Following it would put temporary
    // files into a folder that someone else chose.
    ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
    const std::wstring got = Query();
    EXPECT_NE(got, W(expected_));
    // The replacement is named after the expected folder plus a dot and a further part, so the
    // first characters are compared up to and including that dot.
    EXPECT_EQ(got.compare(0, W(folder).size() + 1, W(folder + ".")), 0);
    std::string narrow(got.begin(), got.end());
    struct stat st;
    ASSERT_EQ(lstat(narrow.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The replacement has to be remembered: a new folder per call would give callers a different
    // temporary path each time.
    EXPECT_EQ(Query(), got);  // the same private folder again
}

TEST_F(TempPathTest, FolderOwnedByAnotherUserIsNotUsed) {
    if (!testenv::MayActAsOtherUsers()) GTEST_SKIP() << "needs root to give a folder away";
    const std::string folder = expected_.substr(0, expected_.size() - 1);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    // Ownership goes last, after the mode is set, so the folder looks like one that another user
    // made and left open to all.
    ASSERT_EQ(chown(folder.c_str(), 12345, 12345), 0);
    const std::wstring got = Query();
    EXPECT_NE(got, W(expected_));
    std::string narrow(got.begin(), got.end());
    struct stat st;
    ASSERT_EQ(lstat(narrow.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The other user's folder is left as it was.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    // The rejected folder must not be repaired either: owner and mode are still those set above.
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
}

// A uid without a passwd entry: the name comes from LOGNAME, else USER, else
// the uid's number; a name that is not UTF-8 is not reported as a cut path
// but replaced by a private folder whose reported name is exact.
class TempPathWithoutPasswdEntry : public TempPathTest {
protected:
    static constexpr long long kUid = 3999999999LL;
    void SetUp() override {
        TempPathTest::SetUp();
        // The tests depend on this uid having no name. A fatal failure in SetUp skips the test
        // body, but TearDown still runs.
        ASSERT_EQ(getpwuid(static_cast<uid_t>(kUid)), nullptr) << "the test uid has a passwd entry";
        for (const char* variable : {"LOGNAME", "USER"}) {
            // A variable that is unset differs from one that is empty, so the flag is kept next to
            // the value. The value is copied before unsetenv, since the pointer belongs to the
            // environment.
            const char* value = getenv(variable);
            saved_.push_back(value ? std::make_pair(true, std::string(value)) : std::make_pair(false, std::string()));
            unsetenv(variable);
        }
        WinBaseTesting::SetLoginNameUid(kUid);
    }
    void TearDown() override {
        WinBaseTesting::SetLoginNameUid(-1);
        const char* names[] = {"LOGNAME", "USER"};
        // Counts over the saved entries, not over the names, so when SetUp stopped early no
        // variable is touched. The order of names must match the order in which SetUp saved them.
        for (size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i].first)
                setenv(names[i], saved_[i].second.c_str(), 1);
            else
                unsetenv(names[i]);
        }
        TempPathTest::TearDown();
    }
    std::vector<std::pair<bool, std::string>> saved_;
};

TEST_F(TempPathWithoutPasswdEntry, FallsBackToLognameThenUserThenUid) {
    setenv("USER", "from-user", 1);
    setenv("LOGNAME", "from-logname", 1);
    // Both variables are set and LOGNAME wins; after it is removed USER is used.
    EXPECT_EQ(Query(), W(base_ + "from-logname/"));
    unsetenv("LOGNAME");
    EXPECT_EQ(Query(), W(base_ + "from-user/"));
    // A name with a slash would lead out of the base folder, so it is passed over and the uid's
    // number is used, just as when no variable is set.
    setenv("USER", "../escape", 1);  // not a usable name
    EXPECT_EQ(Query(), W(base_ + std::to_string(kUid) + "/"));
    unsetenv("USER");
    EXPECT_EQ(Query(), W(base_ + std::to_string(kUid) + "/"));
    EXPECT_EQ(ModeOf(base_ + std::to_string(kUid)), 0700u);
}

TEST_F(TempPathWithoutPasswdEntry, NameThatIsNotUtf8GetsAPrivateFolder) {
    // The byte E9 opens a three-byte UTF-8 sequence, but 'c' cannot continue it, so the name is
    // invalid from there on. The literal is split because "cd" would otherwise be read as part of
    // the hex escape.
    setenv("LOGNAME", "ab\xE9" "cd", 1);
    const std::wstring got = Query();
    ASSERT_FALSE(got.empty());
    std::string narrow;
    for (wchar_t c : got) {
        ASSERT_LT(c, 0x80) << "the reported path should be plain here";
        narrow += static_cast<char>(c);
    }
    // Not the cut "ab" path, which was never checked.
    EXPECT_NE(narrow, base_ + "ab/");
    // Compares as many characters as the base plus "ab", so a reported path that merely begins
    // with the cut name is caught as well.
    EXPECT_NE(narrow.compare(0, base_.size() + 2, base_ + "ab"), 0);
    ASSERT_EQ(narrow.back(), '/');
    struct stat st;
    ASSERT_EQ(lstat(narrow.substr(0, narrow.size() - 1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Query(), got);  // the same private folder again
    // Nothing was made under the name that cannot be reported.
    EXPECT_NE(lstat((base_ + "ab\xE9" "cd").c_str(), &st), 0);
}

TEST(TempPathReal, UsesTheLoginNameFolderUnderTmp) {
    WinBaseTesting::SetTempPathBase(nullptr);
    const std::string folder = "/tmp/" + LoginNameOfProcess();
    // This test works in the real /tmp, so it gives way if the user's folder is already there and
    // might hold files.
    if (access(folder.c_str(), F_OK) == 0) GTEST_SKIP() << folder << " exists already; not touched";
    DWORD length = GetTempPath(0, nullptr);
    std::wstring text(length + 1, L'\0');
    ASSERT_EQ(GetTempPath(length + 1, &text[0]), length);
    text.resize(length);
    EXPECT_EQ(text, W(folder + "/"));
    EXPECT_EQ(ModeOf(folder), 0700u);
    rmdir(folder.c_str());  // only when it is still empty
}

TEST(TempFileName, BuildsNameAndCountsUp) {
    const std::string dir = testenv::MakeTempDir("win32-tmpname");
    wchar_t out[MAX_PATH];
    // The prefix is cut to three characters and the number is appended in decimal, with no
    // extension: "abcdef" and 5 give "abc5". The number used is returned.
    EXPECT_EQ(GetTempFileName(W(dir).c_str(), L"abcdef", 5, out), 5u);
    EXPECT_EQ(std::wstring(out), W(dir + "/abc5"));
    ASSERT_TRUE(testenv::WriteFile(dir + "/abc5", ""));
    ASSERT_TRUE(testenv::WriteFile(dir + "/abc6", ""));
    // 5 and 6 are taken by now, so counting stops at 7. The slash at the end of the folder is not
    // doubled in the name.
    EXPECT_EQ(GetTempFileName(W(dir + "/").c_str(), L"abcdef", 5, out), 7u);
    EXPECT_EQ(std::wstring(out), W(dir + "/abc7"));
    EXPECT_FALSE(PathFileExists(out));  // not created
    EXPECT_EQ(GetTempFileName(W(dir).c_str(), nullptr, 42, out), 42u);
    EXPECT_EQ(std::wstring(out), W(dir + "/42"));
    // With the number 0 the name is still built, and the returned 0 is simply the number that was
    // used.
    EXPECT_EQ(GetTempFileName(W(dir).c_str(), L"x", 0, out), 0u);
    EXPECT_EQ(std::wstring(out), W(dir + "/x0"));
}

TEST(FindFiles, NotOffered) {
    WIN32_FIND_DATA data;
    // Callers receive the ordinary Win32 failure values, so code that tests for them takes its
    // error path; FindClose accepts even the invalid handle.
    EXPECT_EQ(FindFirstFile(L"*", &data), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FindNextFile(INVALID_HANDLE_VALUE, &data));
    EXPECT_TRUE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GlobalAlloc(0, 10), nullptr);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_EQ(GlobalSize(nullptr), 0u);
}

// ------------------------------------------------- time, user and errors

TEST(Time, TickCountIsWallClockMilliseconds) {
    const DWORD before = static_cast<DWORD>(time(nullptr)) * 1000;
    const DWORD tick = GetTickCount();
    // time() cuts off the fraction of a second, so a whole second is added: if the clock shows 100
    // s, a tick may lie anywhere between 100000 and 101000.
    const DWORD after = static_cast<DWORD>(time(nullptr)) * 1000 + 1000;
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, after);
}

TEST(Time, LocalAndSystemTimeFields) {
    SYSTEMTIME local{}, utc{};
    GetLocalTime(&local);
    GetSystemTime(&utc);
    EXPECT_GE(local.wYear, 2024);
    EXPECT_GE(local.wMonth, 1);
    EXPECT_LE(local.wMonth, 12);
    EXPECT_LE(local.wDayOfWeek, 6);
    EXPECT_LE(local.wMilliseconds, 999);
    EXPECT_GE(utc.wYear, 2024);
    // The UTC form reports whole seconds, with 0 milliseconds, while the local form may carry a
    // fraction.
    EXPECT_EQ(utc.wMilliseconds, 0);
}

TEST(Time, SystemTimeToFileTimeGivesSecondsSince1970) {
    const char* oldTz = getenv("TZ");
    // Copied before setenv, because changing the variable may invalidate the pointer; after that
    // oldTz is used only to tell set from unset.
    const std::string saved = oldTz ? oldTz : "";
    // The expected number holds for UTC only, and tzset makes the C library read the changed
    // variable.
    setenv("TZ", "UTC0", 1);
    tzset();
    SYSTEMTIME t{};
    t.wYear = 2000;
    t.wMonth = 1;
    t.wDay = 1;
    // Filled with 99 so that a high part of 0 proves that it was written.
    FILETIME f{99, 99};
    EXPECT_TRUE(SystemTimeToFileTime(&t, &f));
    // From 1970 to 2000 there are 10957 days, and 10957 * 86400 is 946684800. The low part thus
    // holds seconds since 1970, not the 100-nanosecond units since 1601 of real Win32.
    EXPECT_EQ(f.dwLowDateTime, 946684800ul);
    EXPECT_EQ(f.dwHighDateTime, 0ul);
    // A date before 1970 has no value in this form and is refused.
    t.wYear = 1960;
    EXPECT_FALSE(SystemTimeToFileTime(&t, &f));
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(UserName, FromLogname) {
    const char* old = getenv("LOGNAME");
    const std::string saved = old ? old : "";
    setenv("LOGNAME", "ann", 1);
    wchar_t buffer[8] = L"zzzzzzz";
    // "ann" needs 4 units with its terminator. With 3 the call fails and leaves both size and
    // buffer alone, so it does not tell the caller how much room is needed.
    unsigned long size = 3;
    EXPECT_FALSE(GetUserName(buffer, &size));
    EXPECT_EQ(size, 3ul);
    EXPECT_STREQ(buffer, L"zzzzzzz");
    size = 4;
    EXPECT_TRUE(GetUserName(buffer, &size));
    EXPECT_EQ(size, 4ul);
    EXPECT_STREQ(buffer, L"ann");
    setenv("LOGNAME", "J\xc3\xb8rn", 1);
    // The name has five bytes in UTF-8 but four characters after conversion.
    size = 8;
    EXPECT_TRUE(GetUserName(buffer, &size));
    EXPECT_STREQ(buffer, L"J\u00f8rn");
    unsetenv("LOGNAME");
    size = 8;
    // Without LOGNAME the call still succeeds, with an empty name and a size of 1 for the
    // terminator.
    EXPECT_TRUE(GetUserName(buffer, &size));
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(size, 1ul);
    // If the variable was not set at the start, it is already unset here and nothing has to be
    // done.
    if (old) setenv("LOGNAME", saved.c_str(), 1);
}

TEST(LastError, SetAndGet) {
    SetLastError(5);
    EXPECT_EQ(GetLastError(), 5ul);
    SetLastError(0);
    // Reads the global directly to show that SetLastError stores into that same variable.
    EXPECT_EQ(g_dwLastErrCode, 0ul);
}

TEST(Hresult, FailureCodesAreNegative) {
    // The type must have 32 bits: in a 64-bit integer 0x80004005 would be a positive number, and
    // tests for a value below zero would take failures for success.
    EXPECT_EQ(sizeof(HRESULT), 4u);
    EXPECT_LT(E_FAIL, 0);
    EXPECT_LT(E_INVALIDARG, 0);
    EXPECT_LT(E_UNEXPECTED, 0);
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_TRUE(SUCCEEDED(S_OK));
    EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
}

// ------------------------------------------------- code-page conversions

class LocaleScope {
public:
    // The locale belongs to the whole process. The destructor goes back to "C.UTF-8", not to
    // whatever was set before, also when a fatal check leaves the test early.
    explicit LocaleScope(const char* name) { setlocale(LC_ALL, name); }
    ~LocaleScope() { setlocale(LC_ALL, "C.UTF-8"); }
};

TEST(CodePage, ArgumentChecks) {
    wchar_t wide[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, wide, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -2, wide, 8), 0);
    // An empty source gives 0, the same value as an error, although its terminator alone would
    // count as one.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", -1, wide, 8), 0);
    // A size query counts the terminator (4 for "abc"), but a real conversion returns the length
    // without it (3 further down). The query fits for allocating, the conversion result for the
    // text length.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
    char narrow[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, narrow, 8, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"", -1, narrow, 8, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"abc", -1, nullptr, 0, nullptr, nullptr), 4);
    // Starts as true so that the check for false shows that the function has written it.
    bool used = true;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"abc", -1, narrow, 8, "?", &used), 3);
    EXPECT_FALSE(used);
    EXPECT_STREQ(narrow, "abc");
}

struct ConversionCase {
    const char* locale;
    const char* narrow;
    const wchar_t* wide;
    int wideSize;    // size query of MultiByteToWideChar, 0 when it fails
    int narrowSize;  // size query of WideCharToMultiByte, 0 when it fails
};
void PrintTo(const ConversionCase& c, std::ostream* os) {
    rowprint::Fields(os, "locale", c.locale, "narrow", c.narrow, "wide", c.wide);
}
class CodePageTest : public ::testing::TestWithParam<ConversionCase> {};
TEST_P(CodePageTest, ConvertsInTheProcessLocale) {
    const ConversionCase& c = GetParam();
    LocaleScope scope(c.locale);
    // The queries pass CP_UTF8 and the conversions below CP_ACP, yet both are held to the same
    // row: the locale decides, not the code page.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.narrow, -1, nullptr, 0), c.wideSize);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, c.wide, -1, nullptr, 0, nullptr, nullptr), c.narrowSize);
    wchar_t wide[32];
    char narrow[32];
    const int producedWide = MultiByteToWideChar(CP_ACP, 0, c.narrow, -1, wide, 32);
    const int producedNarrow = WideCharToMultiByte(CP_ACP, 0, c.wide, -1, narrow, 32, nullptr, nullptr);
    if (c.wideSize == 0) {
        EXPECT_EQ(producedWide, 0);
    } else {
        EXPECT_EQ(producedWide, c.wideSize - 1);
        EXPECT_STREQ(wide, c.wide);
    }
    if (c.narrowSize == 0) {
        EXPECT_EQ(producedNarrow, 0);
    } else {
        EXPECT_EQ(producedNarrow, c.narrowSize - 1);
        EXPECT_STREQ(narrow, c.narrow);
    }
}
// "h" and the accented letter take 3 bytes or 2 characters, so the sizes with terminator are 4 and
// 3. The emoji has 4 bytes but fits one 32-bit wchar_t, hence 5 and 2. In the "C" locale the
// accented letter converts in neither direction.
INSTANTIATE_TEST_SUITE_P(
    Table, CodePageTest,
    ::testing::Values(ConversionCase{"C.UTF-8", "abc", L"abc", 4, 4},
                      ConversionCase{"C.UTF-8", "h\xc3\xa9", L"h\u00e9", 3, 4},
                      ConversionCase{"C.UTF-8", "\xf0\x9f\x98\x80", L"\U0001F600", 2, 5},
                      ConversionCase{"C", "abc", L"abc", 4, 4},
                      ConversionCase{"C", "h\xc3\xa9", L"h\u00e9", 0, 0}));

TEST(CodePage, InvalidInputAndLimits) {
    LocaleScope scope("C.UTF-8");
    wchar_t wide[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xff", -1, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xff", -1, wide, 8), 0);
    // A positive source length is honoured.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", 3, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", 3, wide, 8), 3);
    EXPECT_STREQ(wide, L"abc");
    // There is no terminator behind the three characters, so reading beyond the given length would
    // leave the array.
    char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, unterminated, 3, wide, 8), 3);
    EXPECT_STREQ(wide, L"xyz");
    // At most dstLength characters.
    wmemset(wide, L'#', 8);
    // The limit is used up by two characters and no terminator follows: the '#' at index 2 is
    // untouched, so the caller must end the text itself.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, wide, 2), 2);
    EXPECT_EQ(wide[0], L'a');
    EXPECT_EQ(wide[1], L'b');
    EXPECT_EQ(wide[2], L'#');
    char narrow[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"abcdef", 2, narrow, 8, nullptr, nullptr), 2);
    EXPECT_STREQ(narrow, "ab");
    // A lone surrogate is not a character and has no UTF-8 form, so even the size query fails.
    const wchar_t surrogate[] = {0xD800, 0};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, surrogate, -1, nullptr, 0, nullptr, nullptr), 0);
}

TEST(Utf8Utils, RoundTripsInAUtf8Locale) {
    LocaleScope scope("C.UTF-8");
    const CAtlString wide(L"gr\u00fc\u00dfe \U0001F600");
    const CAtlStringA narrow = MakeUTF8StringFromUnicodeString(wide);
    // Five one-byte characters would be too few: g, r, e and the blank take 4 bytes, the two
    // accented letters 2 each and the emoji 4, which makes 12.
    EXPECT_EQ(narrow.GetLength(), 12);
    EXPECT_STREQ(narrow.GetString(), "gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80");
    EXPECT_TRUE(MakeWideStringFromUTF8String(narrow) == wide);
    EXPECT_TRUE(MakeWideStringFromASCIIString(CAtlStringA("plain")) == CAtlString(L"plain"));
    EXPECT_TRUE(MakeUTF8StringFromUnicodeString(CAtlString()).IsEmpty());
    // One invalid byte empties the whole result; the readable part "bad" is not returned.
    EXPECT_TRUE(MakeWideStringFromUTF8String(CAtlStringA("bad\xff")).IsEmpty());
}

TEST(Utf8Utils, FollowTheCLocale) {
    LocaleScope scope("C");
    EXPECT_STREQ(MakeUTF8StringFromUnicodeString(CAtlString(L"abc")).GetString(), "abc");
    EXPECT_TRUE(MakeUTF8StringFromUnicodeString(CAtlString(L"\u00e9")).IsEmpty());
    EXPECT_TRUE(MakeWideStringFromUTF8String(CAtlStringA("\xc3\xa9")).IsEmpty());
}

// ------------------------------------------------------------- AtlMisc

struct LoadStringCase {
    unsigned int id;
    unsigned int size;
    const wchar_t* text;
};
void PrintTo(const LoadStringCase& c, std::ostream* os) {
    rowprint::Fields(os, "id", c.id, "size", c.size, "text", c.text);
}
class LoadStringTest : public ::testing::TestWithParam<LoadStringCase> {};
TEST_P(LoadStringTest, CopiesAtMostSizeMinusOne) {
    const LoadStringCase& c = GetParam();
    wchar_t buffer[64];
    // The filling leaves no terminator in the buffer by chance, so the text comparison fails
    // unless the function writes one.
    wmemset(buffer, L'#', 64);
    EXPECT_EQ(AfxLoadString(c.id, buffer, c.size), static_cast<int>(wcslen(c.text)));
    EXPECT_STREQ(buffer, c.text);
}
// Size 4 leaves room for "Out" and the terminator, size 1 for the terminator alone. An id without
// a text of its own gives "Unknown error".
INSTANTIATE_TEST_SUITE_P(Table, LoadStringTest,
                         ::testing::Values(LoadStringCase{61475, 4, L"Out"},
                                           LoadStringCase{61473, 64, L"Operation not supported"},
                                           LoadStringCase{61474, 64, L"Resource not found"},
                                           LoadStringCase{61475, 64, L"Out of memory"},
                                           LoadStringCase{61476, 64, L"User cannot perform operation"},
                                           LoadStringCase{61477, 64, L"Invalid argument"},
                                           LoadStringCase{1, 64, L"Unknown error"},
                                           LoadStringCase{61477, 1, L""}));

TEST(LoadString, SizeZeroCopiesNothing) {
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(AfxLoadString(61473, buffer, 0), 0);
    // With size 0 not even a terminator fits, so the buffer must stay as it was.
    EXPECT_EQ(buffer[0], L'#');
}

TEST(AtlMisc, SmallFunctions) {
    int x = 0;
    EXPECT_TRUE(AfxIsValidAddress(&x, sizeof x, true));
    EXPECT_FALSE(AfxIsValidAddress(nullptr, 4, false));
    EXPECT_TRUE(AtlIsValidAddress(&x, sizeof x, false));
    EXPECT_FALSE(AtlIsValidAddress(nullptr, 4, true));
    EXPECT_EQ(AfxGetStaticModuleState(), nullptr);
    ATLTRACE("%d", 1);
    ATLTRACE(L"%d", 1);
}

// Clicks a button of the next message box that appears and records what the
// box showed.
class BoxClicker {
public:
    // Must exist before the message box is opened: the box blocks its caller, and the timer then
    // runs inside the box's own event loop, looking every 10 ms until a box is visible. The timer
    // is a member, so the callback cannot outlive the object it uses.
    explicit BoxClicker(QMessageBox::StandardButton toClick) : toClick_(toClick) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }
    void Poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QMessageBox* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            // Stopped before the click so that no further poll can record or press again. The
            // fields are read before the click as well, since the box may be gone once it closes.
            timer_.stop();
            seen = true;
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            QPushButton* def = box->defaultButton();
            defaultButton = def ? box->standardButton(def) : QMessageBox::NoButton;
            QAbstractButton* target = box->button(toClick_);
            // When the wanted button is missing, the box is closed anyway. The test then fails on
            // its answer instead of waiting for ever in the box.
            if (target)
                target->click();
            else
                box->done(0);
            return;
        }
    }
    bool seen = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;

private:
    QMessageBox::StandardButton toClick_;
    QTimer timer_;
};

struct BoxCase {
    unsigned int type;
    QMessageBox::StandardButton click;
    int answer;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};
void PrintTo(const BoxCase& c, std::ostream* os) {
    rowprint::Fields(os, "type", c.type, "click", static_cast<int>(c.click), "answer", c.answer);
}
class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};
TEST_P(MessageBoxTest, AnswerForThePressedButton) {
    const BoxCase& c = GetParam();
    BoxClicker clicker(c.click);
    EXPECT_EQ(AfxMessageBox(L"Proceed?", c.type, 0), c.answer);
    // Fatal because without a box the recorded fields still hold their starting values and
    // comparing them would only add noise.
    ASSERT_TRUE(clicker.seen);
    EXPECT_EQ(clicker.title, QStringLiteral("Jotpad"));
    EXPECT_EQ(clicker.text, QStringLiteral("Proceed?"));
    EXPECT_EQ(clicker.icon, c.icon);
    EXPECT_EQ(clicker.buttons, c.buttons);
    EXPECT_EQ(clicker.defaultButton, c.defaultButton);
}
using MB = QMessageBox;
// The type is a sum of parts: the last hex digit picks the buttons, the next the icon and the
// third the default button. 0x123 is Yes/No/Cancel (3) with a question icon (0x20) and the second
// button as default (0x100), so No. If the chosen default does not exist, as in 0x234, the first
// button is taken.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageBoxTest,
    ::testing::Values(
        BoxCase{0x30, MB::Ok, 1, MB::Warning, MB::Ok, MB::Ok},
        BoxCase{0x31, MB::Cancel, 2, MB::Warning, MB::Ok | MB::Cancel, MB::Ok},
        BoxCase{0x131, MB::Ok, 1, MB::Warning, MB::Ok | MB::Cancel, MB::Cancel},
        BoxCase{0x12, MB::Abort, 3, MB::Critical, MB::Abort | MB::Retry | MB::Ignore, MB::Abort},
        BoxCase{0x12, MB::Retry, 4, MB::Critical, MB::Abort | MB::Retry | MB::Ignore, MB::Abort},
        BoxCase{0x212, MB::Ignore, 5, MB::Critical, MB::Abort | MB::Retry | MB::Ignore, MB::Ignore},
        BoxCase{0x23, MB::Yes, 6, MB::Question, MB::Yes | MB::No | MB::Cancel, MB::Yes},
        BoxCase{0x123, MB::No, 7, MB::Question, MB::Yes | MB::No | MB::Cancel, MB::No},
        BoxCase{0x223, MB::Cancel, 2, MB::Question, MB::Yes | MB::No | MB::Cancel, MB::Cancel},
        BoxCase{0x34, MB::No, 7, MB::Warning, MB::Yes | MB::No, MB::Yes},
        BoxCase{0x234, MB::Yes, 6, MB::Warning, MB::Yes | MB::No, MB::Yes},  // no third button
        BoxCase{0x44, MB::Yes, 6, MB::Information, MB::Yes | MB::No, MB::Yes},
        BoxCase{0x74, MB::No, 7, MB::Warning, MB::Yes | MB::No, MB::Yes},  // 0x30 wins over 0x40
        BoxCase{0x15, MB::Retry, 4, MB::Critical, MB::Retry | MB::Cancel, MB::Retry},
        BoxCase{0x115, MB::Cancel, 2, MB::Critical, MB::Retry | MB::Cancel, MB::Cancel}));

TEST(MessageBox, WithoutIconBitsNoBoxIsShown) {
    BoxClicker clicker(MB::Ok);
    // The answer 0 belongs to none of the buttons, whose numbers in the table run from 1 to 7, so
    // a caller can tell that nobody was asked.
    EXPECT_EQ(AfxMessageBox(L"silent", MB_YESNO, 0), 0);
    QApplication::processEvents();
    EXPECT_FALSE(clicker.seen);
}

TEST(MessageBox, ResourceTextForm) {
    BoxClicker clicker(MB::Ok);
    // The unsigned number selects the form that looks up its text; it is the same text that the
    // LoadStringTest rows expect for this id.
    EXPECT_EQ(AfxMessageBox(61477u, MB_ICONHAND | MB_OK, 0), IDOK);
    ASSERT_TRUE(clicker.seen);
    EXPECT_EQ(clicker.text, QStringLiteral("Invalid argument"));
}

}  // namespace
