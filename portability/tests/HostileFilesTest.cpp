// Readers, copies and recursive removal against a hostile local file system:
// a FIFO, a link to /dev/zero, names that are not UTF-8 beside links with
// the cut name, links in the destination and a destination inside the
// source. Every operation returns its failure value (a watchdog ends the run
// should one block) and nothing outside the fixture tree changes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "WinBase.h"
#include "ornexfileutils.h"

namespace {

// Both helpers decode through QString as UTF-8, so a path has to be valid UTF-8 to come through
// unchanged. The tests pass just the fixture's own paths here; names such as "sub\xE9" are left
// for the recursive operations to meet while they list the tree.
CAtlString A(const std::string& s) { return CAtlString(QString::fromStdString(s)); }
std::wstring W(const std::string& s) { return QString::fromStdString(s).toStdWString(); }

// lstat looks at the entry itself, so a link counts as existing even when its target is gone. A
// leftover link is therefore noticed too.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
bool IsFifo(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}
// readlink does not end its result with a null byte, so the string is built from the returned
// length. A path that is no link, or is missing, gives an empty string.
std::string LinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Every path below `root` (raw names, links not followed) with a short
// description of what is there: the type, and a file's content or a link's
// target.
void Snapshot(const std::string& root, std::map<std::string, std::string>& out) {
    DIR* dir = opendir(root.c_str());
    // A folder that cannot be opened adds nothing, so a missing root and an empty one both give an
    // empty map.
    if (!dir) return;
    // The names are collected and the stream closed before descending, so one directory is open at
    // a time, however deep the tree is.
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        const std::string path = root + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The key is the full path, so two snapshots compare equal only when they are taken of
            // the same root.
            out[path] = "dir";
            Snapshot(path, out);
        } else if (S_ISLNK(st.st_mode)) {
            out[path] = "link " + LinkTarget(path);
        } else if (S_ISREG(st.st_mode)) {
            out[path] = "file " + testenv::ReadFile(path);
        } else {
            // A FIFO ends up here and is not opened, because opening one for reading waits until a
            // writer comes.
            out[path] = "other";
        }
    }
}
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    Snapshot(root, out);
    return out;
}

// ------------------------------------------------ readers and single copies

enum class Hostile { Fifo, LinkToDevZero };

// Each row turns its operation's own failure value (0, -1, E_INVALIDARG, false or an empty result)
// into one bool, so a single test body serves them all.
struct ReaderCase {
    const char* name;
    // Runs the operation on the hostile path (`other` is a regular file in
    // the same folder); true when it returned its failure value.
    std::function<bool(const std::string& hostile, const std::string& other)> fails;
};

const ReaderCase kReaders[] = {
    {"ReadFileIntoBuffer",
     [](const std::string& p, const std::string&) {
         // The pointer starts as its own address, which is not null. Finding null after the call
         // therefore shows that the callee cleared it, not that it was left alone.
         unsigned char* out = reinterpret_cast<unsigned char*>(&out);
         const unsigned long n = CFileManipulator::ReadFileIntoBuffer(COrnexFilePath(A(p)), &out);
         delete[] out;
         return n == 0 && out == nullptr;
     }},
    {"ReadAsciiFileIntoAsciiString",
     [](const std::string& p, const std::string&) {
         CAtlStringA text;
         return CFileManipulator::ReadAsciiFileIntoAsciiString(COrnexFilePath(A(p)), text, "x") == E_INVALIDARG;
     }},
    {"ResolveURLShortcut",
     [](const std::string& p, const std::string&) {
         return CFileManipulator::ResolveURLShortcut(COrnexFilePath(A(p))).IsEmpty();
     }},
    {"ResolveShortcut",
     [](const std::string& p, const std::string&) {
         return CFileManipulator::ResolveShortcut(COrnexFilePath(A(p))).IsEmptyPath();
     }},
    {"GetFileChecksum", [](const std::string& p, const std::string&) { return COrnexFilePath(A(p)).GetFileChecksum() == 0; }},
    {"GetFileSize",
     [](const std::string& p, const std::string&) { return COrnexFilePath(A(p)).GetFileSize() == 0xFFFFFFFFul; }},
    {"CopyFile from it",
     [](const std::string& p, const std::string& other) {
         // The target is a new name beside the regular file. A copy that fails after creating it,
         // even with no bytes written, does not pass.
         const std::string to = other + ".copy";
         return !CopyFile(W(p).c_str(), W(to).c_str(), false) && !Exists(to);
     }},
    {"fast_copy from it",
     [](const std::string& p, const std::string& other) {
         const std::string to = other + ".copy";
         return fast_copy(p.c_str(), to.c_str()) == -1 && !Exists(to);
     }},
    {"CopyFile onto it",
     [](const std::string& p, const std::string& other) { return !CopyFile(W(other).c_str(), W(p).c_str(), false); }},
    {"fast_copy onto it", [](const std::string& p, const std::string& other) { return fast_copy(other.c_str(), p.c_str()) == -1; }},
    {"CopyFileTo onto it",
     [](const std::string& p, const std::string& other) {
         // Writes to /dev/zero succeed and are discarded, so with that link the returned failure
         // is the only sign that the target was refused. That the link or FIFO is still in place
         // is checked by the caller's snapshots.
         return !CFileManipulator::CopyFileTo(COrnexFilePath(A(other)), COrnexFilePath(A(p)), false);
     }},
};

// Points into kReaders, which lives as long as the program, so the parameter can be copied freely.
struct ReaderParam {
    Hostile hostile;
    const ReaderCase* reader;
};
// The printed text becomes the end of the test's name, where blanks are not allowed. "CopyFile
// from it" on a FIFO gives "Fifo_CopyFile_from_it". Rows need names that still differ after this
// replacement.
void PrintTo(const ReaderParam& param, std::ostream* os) {
    std::string name = param.hostile == Hostile::Fifo ? "Fifo_" : "DevZeroLink_";
    for (const char* c = param.reader->name; *c; ++c) name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    *os << name;
}

class HostileReader : public ::testing::TestWithParam<ReaderParam> {};

TEST_P(HostileReader, ReturnsItsFailureValueAndChangesNothing) {
    const std::string dir = testenv::MakeTempDir("hostile-reader");
    const std::string hostile = dir + "/hostile", other = dir + "/regular";
    ASSERT_TRUE(testenv::WriteFile(other, "regular content"));
    if (GetParam().hostile == Hostile::Fifo)
        ASSERT_EQ(mkfifo(hostile.c_str(), 0600), 0);
    else
        ASSERT_EQ(symlink("/dev/zero", hostile.c_str()), 0);
    // Taken after the fixture is complete, so any difference later comes from the operation.
    const auto before = Snapshot(dir);
    {
        // The inner scope limits the watchdog to the operation; it is destroyed before the second
        // snapshot is read.
        testenv::Watchdog watchdog(GetParam().reader->name);
        EXPECT_TRUE(GetParam().reader->fails(hostile, other));
    }
    // Comparing the whole folder also catches a stray ".copy" file, a changed regular file and a
    // hostile entry that was replaced by something else.
    EXPECT_EQ(before, Snapshot(dir));
}

// Crosses the two hostile kinds with the 11 rows of kReaders, which makes 22 tests. The loop
// variable is a reference, so &r is the address of the table's element and not of a temporary.
std::vector<ReaderParam> AllReaderParams() {
    std::vector<ReaderParam> params;
    for (Hostile h : {Hostile::Fifo, Hostile::LinkToDevZero})
        for (const ReaderCase& r : kReaders) params.push_back({h, &r});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Table, HostileReader, ::testing::ValuesIn(AllReaderParams()),
                         ::testing::PrintToStringParamName());

// --------------------------------------------------- recursive trees
//
//   base/outside/keep.txt          (must never change)
//   base/root/...                  (the tree under test)

class HostileTree : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = testenv::MakeTempDir("hostile-tree");
        root_ = base_ + "/root";
        outside_ = base_ + "/outside";
        ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside_.c_str(), 0755), 0);
        ASSERT_TRUE(testenv::WriteFile(outside_ + "/keep.txt", "outside"));
        // This file lies beside outside_, not in it, so a snapshot of outside_ does not cover it
        // and ExpectOutsideUnchanged reads it separately.
        outsideFile_ = base_ + "/outside.txt";
        ASSERT_TRUE(testenv::WriteFile(outsideFile_, "outside file"));
    }
    void MakeNonUtf8BesideCutLink() {
        // A real folder "sub\xE9" beside a link "sub" to the outside folder:
        // "sub" is what a decoder that stops at the bad byte makes of it.
        ASSERT_EQ(mkdir((root_ + "/sub\xE9").c_str(), 0755), 0);
        ASSERT_TRUE(testenv::WriteFile(root_ + "/sub\xE9/inner.txt", "inner"));
        // The same trap for a file: "f\xFF.txt" cut at its bad byte is "f", the link to
        // outside.txt made below.
        ASSERT_TRUE(testenv::WriteFile(root_ + "/f\xFF.txt", "bad name"));
        ASSERT_EQ(symlink(outside_.c_str(), (root_ + "/sub").c_str()), 0);
        ASSERT_EQ(symlink(outsideFile_.c_str(), (root_ + "/f").c_str()), 0);
    }
    HRESULT Copy(const std::string& from, const std::string& to, bool move) {
        testenv::Watchdog watchdog("RecursivelyCopyDirectory");
        return CDirectoryManipulator::RecursivelyCopyDirectory(COrnexDirectoryPath(A(from)), COrnexDirectoryPath(A(to)),
                                                                move);
    }
    bool RemoveAll(const std::string& dir) {
        testenv::Watchdog watchdog("RemoveAllFilesAndSubDirectories");
        return CDirectoryManipulator::RemoveAllFilesAndSubDirectories(COrnexDirectoryPath(A(dir)));
    }
    // Needs an earlier TakeOutside. Without it outsideBefore_ is empty and the comparison fails on
    // keep.txt.
    void ExpectOutsideUnchanged() {
        EXPECT_EQ(outsideBefore_, Snapshot(outside_));
        EXPECT_EQ(testenv::ReadFile(outsideFile_), "outside file");
    }
    std::string base_, root_, outside_, outsideFile_;
    std::map<std::string, std::string> outsideBefore_ = {};
    void TakeOutside() { outsideBefore_ = Snapshot(outside_); }
};

TEST_F(HostileTree, RemovalOfNamesThatAreNotUtf8NeverReachesTheLinkedFolder) {
    MakeNonUtf8BesideCutLink();
    TakeOutside();
    // Were "sub\xE9" shortened to "sub" on the way, the removal would enter the link and delete
    // keep.txt.
    EXPECT_TRUE(RemoveAll(root_));
    ExpectOutsideUnchanged();
    EXPECT_EQ(Snapshot(root_), (std::map<std::string, std::string>{}));
}

TEST_F(HostileTree, RemovalTakesAFifoAway) {
    // One FIFO directly in the root and one a level down, so both the top level and the recursion
    // have to remove it.
    ASSERT_EQ(mkfifo((root_ + "/pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((root_ + "/d").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((root_ + "/d/pipe").c_str(), 0600), 0);
    TakeOutside();
    EXPECT_TRUE(RemoveAll(root_));
    EXPECT_EQ(Snapshot(root_), (std::map<std::string, std::string>{}));
    ExpectOutsideUnchanged();
}

TEST_F(HostileTree, CopyKeepsNamesThatAreNotUtf8AndCopiesTheLinksAsLinks) {
    MakeNonUtf8BesideCutLink();
    TakeOutside();
    const std::string copy = base_ + "/copy";
    EXPECT_EQ(Copy(root_, copy, false), S_OK);
    // Read back under the raw bytes, so a name that was re-encoded or shortened in the copy gives
    // no content here.
    EXPECT_EQ(testenv::ReadFile(copy + "/sub\xE9/inner.txt"), "inner");
    EXPECT_EQ(testenv::ReadFile(copy + "/f\xFF.txt"), "bad name");
    EXPECT_TRUE(IsLink(copy + "/sub"));
    // The link's text is carried over as it is and still names the outside folder.
    EXPECT_EQ(LinkTarget(copy + "/sub"), outside_);
    EXPECT_TRUE(IsLink(copy + "/f"));
    ExpectOutsideUnchanged();
}

TEST_F(HostileTree, MoveKeepsNamesThatAreNotUtf8) {
    MakeNonUtf8BesideCutLink();
    TakeOutside();
    const std::string moved = base_ + "/moved";
    EXPECT_EQ(Copy(root_, moved, true), S_OK);
    EXPECT_EQ(testenv::ReadFile(moved + "/sub\xE9/inner.txt"), "inner");
    // The move has to take the file out of the source as well as create it in the destination.
    EXPECT_FALSE(Exists(root_ + "/sub\xE9/inner.txt"));
    EXPECT_TRUE(IsLink(moved + "/sub"));
    ExpectOutsideUnchanged();
}

TEST_F(HostileTree, CopyNeverWritesThroughLinksInTheDestination) {
    // The source has a folder "sub" and a file "f" exactly where the destination has links of
    // those names, one to the outside folder and one to the outside file. Following either link
    // would change something outside.
    ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(testenv::WriteFile(root_ + "/sub/f.txt", "from the source"));
    ASSERT_TRUE(testenv::WriteFile(root_ + "/f", "from the source"));
    ASSERT_TRUE(testenv::WriteFile(root_ + "/plain.txt", "new"));
    const std::string dest = base_ + "/dest";
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside_.c_str(), (dest + "/sub").c_str()), 0);
    ASSERT_EQ(symlink(outsideFile_.c_str(), (dest + "/f").c_str()), 0);
    ASSERT_TRUE(testenv::WriteFile(dest + "/plain.txt", "old"));  // a regular file is replaced
    TakeOutside();
    // The copy goes first because it leaves the source whole for the move.
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        // One refused entry makes the whole call fail, yet plain.txt is still replaced, as checked
        // below.
        EXPECT_EQ(Copy(root_, dest, move), E_FAIL);
        ExpectOutsideUnchanged();
        EXPECT_TRUE(IsLink(dest + "/sub"));
        EXPECT_EQ(testenv::ReadFile(dest + "/plain.txt"), "new");
        // A rename replaces a link at its target name instead of following it, so after a move a
        // regular file may stand here without outside.txt having been written.
        if (!move) {
            EXPECT_TRUE(IsLink(dest + "/f"));
        }
    }
}

TEST_F(HostileTree, CopyOrMoveIntoItsOwnSubfolderIsRefused) {
    ASSERT_EQ(mkdir((root_ + "/a").c_str(), 0755), 0);
    ASSERT_TRUE(testenv::WriteFile(root_ + "/a/f.txt", "f"));
    // The alias lies outside root_ but leads to root_/a, so "alias/x/y" is inside the source
    // although its text does not begin with the source's path.
    ASSERT_EQ(symlink((root_ + "/a").c_str(), (base_ + "/alias").c_str()), 0);
    const auto before = Snapshot(root_);
    TakeOutside();
    for (bool move : {false, true}) {
        for (const std::string& to : {root_ + "/a/inner", root_ + "/a", root_, base_ + "/alias/x/y"}) {
            SCOPED_TRACE(to + (move ? " (move)" : " (copy)"));
            EXPECT_EQ(Copy(root_, to, move), E_FAIL);
            // Also shows that no part of the destination was created before the refusal, since
            // each of the four targets resolves into root_.
            EXPECT_EQ(before, Snapshot(root_));
        }
    }
    ExpectOutsideUnchanged();
}

TEST_F(HostileTree, CopyOfATreeWithAFifoCopiesTheRestAndFails) {
    ASSERT_EQ(mkfifo((root_ + "/pipe").c_str(), 0600), 0);
    ASSERT_TRUE(testenv::WriteFile(root_ + "/a.txt", "a"));
    ASSERT_EQ(mkdir((root_ + "/d").c_str(), 0755), 0);
    ASSERT_TRUE(testenv::WriteFile(root_ + "/d/b.txt", "b"));
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        // Each pass gets its own destination, so files left by the copy cannot satisfy the checks
        // after the move.
        const std::string copy = base_ + (move ? "/moved" : "/copy");
        EXPECT_EQ(Copy(root_, copy, move), E_FAIL);
        EXPECT_EQ(testenv::ReadFile(copy + "/d/b.txt"), "b");
        EXPECT_EQ(testenv::ReadFile(copy + "/a.txt"), "a");
        EXPECT_FALSE(Exists(copy + "/pipe"));
        // Holds after the move too: an entry that could not be transferred stays in the source.
        EXPECT_TRUE(IsFifo(root_ + "/pipe"));
    }
}

}  // namespace
