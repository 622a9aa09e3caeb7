// The C++ X starter's turn (testsupport/XvfbStart.h) follows no link and
// opens nothing but a regular file of root's or its own at the turn file's
// name, as the shell starter does (scripts/tests/xvfb-start-turn has the
// same rows). Each row runs in a child with a mount namespace of its own and
// a fresh tmpfs over /tmp: it plants something at the name as another user
// (nobody) would, takes and gives back the turn, and says what changed.
// Root only (skipped elsewhere).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "PrivateNamespaces.h"
#include "XvfbStart.h"

namespace {

constexpr const char* kLock = "/tmp/.suite-xvfb-start.lock";
constexpr const char* kTarget = "/tmp/root-only/target";

enum class EPlanted { Nothing, DanglingLink, FileLink, FolderLink, Folder, OwnFile, ForeignFile, ForeignFifo };

struct STurnCase {
    const char* pszName;
    EPlanted ePlanted;
};
// A failing row is named by its case, not by its bytes.
void PrintTo(const STurnCase& c, std::ostream* os) { *os << c.pszName; }

// Owner, kind and mode of a path (not followed), "absent" when nothing is there.
std::string Describe(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0) return "absent";
    const char* kind = S_ISLNK(st.st_mode)    ? "link"
                       : S_ISDIR(st.st_mode)  ? "folder"
                       : S_ISREG(st.st_mode)  ? "file"
                       : S_ISFIFO(st.st_mode) ? "pipe"
                                              : "other";
    char mode[8];
    snprintf(mode, sizeof(mode), "%o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string(kind) + " uid " + std::to_string(st.st_uid) + " mode " + mode + " size " +
           std::to_string(st.st_size);
}

// What a row leaves: the turn file's name and the folder only root may enter.
std::string Seen() {
    return std::string("lock: ") + Describe(kLock) + "; root-only: " + Describe("/tmp/root-only") +
           "; target: " + Describe(kTarget);
}

// The child's part; returns what it found wrong ("" for nothing), or "skip".
std::string RunRow(EPlanted planted, uid_t nobody) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
        return "skip";
    if (mkdir("/tmp/root-only", 0700) != 0) return "cannot make /tmp/root-only";
    int held = -1;
    switch (planted) {
        case EPlanted::Nothing:
            break;
        case EPlanted::DanglingLink:
            if (symlink(kTarget, kLock) != 0 || lchown(kLock, nobody, static_cast<gid_t>(-1)) != 0)
                return "cannot plant";
            break;
        case EPlanted::FileLink: {
            const int fd = open(kTarget, O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0 || write(fd, "keep\n", 5) != 5 || symlink(kTarget, kLock) != 0 ||
                lchown(kLock, nobody, static_cast<gid_t>(-1)) != 0)
                return "cannot plant";
            close(fd);
            break;
        }
        case EPlanted::FolderLink:
            if (symlink("/tmp/root-only", kLock) != 0 || lchown(kLock, nobody, static_cast<gid_t>(-1)) != 0)
                return "cannot plant";
            break;
        case EPlanted::Folder:
            if (mkdir(kLock, 0755) != 0 || chown(kLock, nobody, static_cast<gid_t>(-1)) != 0) return "cannot plant";
            break;
        case EPlanted::OwnFile: {
            const int fd = open(kLock, O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0 || write(fd, "mine\n", 5) != 5 || fchmod(fd, 0600) != 0) return "cannot plant";
            close(fd);
            break;
        }
        case EPlanted::ForeignFile: {
            // Held locked as its owner would: a starter that took it as its turn
            // would wait its 60 s, past the row's alarm.
            const int fd = open(kLock, O_RDWR | O_CREAT | O_EXCL, 0644);
            if (fd < 0 || write(fd, "theirs\n", 7) != 7 || fchown(fd, nobody, static_cast<gid_t>(-1)) != 0 ||
                flock(fd, LOCK_EX | LOCK_NB) != 0)
                return "cannot plant";
            held = fd;
            break;
        }
        case EPlanted::ForeignFifo:
            if (mkfifo(kLock, 0666) != 0 || chmod(kLock, 0666) != 0 ||
                chown(kLock, nobody, static_cast<gid_t>(-1)) != 0)
                return "cannot plant";
            break;
    }
    const std::string before = Seen();
    alarm(10);  // a starter that blocks or waits on what is there ends the row
    { const testenv::CXvfbStartTurn turn; }
    alarm(0);
    if (held >= 0) close(held);
    const std::string after = Seen();
    if (planted == EPlanted::Nothing || planted == EPlanted::OwnFile) {
        const std::string want = std::string("file uid 0 mode 666 size ") + (planted == EPlanted::Nothing ? "0" : "5");
        if (Describe(kLock) != want) return "the turn file is " + Describe(kLock) + ", not " + want;
        return "";
    }
    if (after != before) return "before: " + before + "\nafter:  " + after;
    return "";
}

class XvfbStartTurn : public ::testing::TestWithParam<STurnCase> {};

TEST_P(XvfbStartTurn, OnlyARegularFileOfRootsOrItsOwnIsTakenAndNothingElseIsChanged) {
    if (!testenv::MayActAsOtherUsers()) GTEST_SKIP() << "plants another user's files (needs root)";
    const struct passwd* pw = getpwnam("nobody");
    ASSERT_NE(pw, nullptr) << "no user nobody";
    const uid_t nobody = pw->pw_uid;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        const std::string found = RunRow(GetParam().ePlanted, nobody);
        if (!found.empty() && write(report[1], found.data(), found.size()) < 0) _exit(2);
        _exit(found.empty() ? 0 : 1);
    }
    close(report[1]);
    std::string found;
    char buffer[512];
    for (ssize_t n; (n = read(report[0], buffer, sizeof(buffer))) > 0;) found.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (found == "skip") GTEST_SKIP() << "no right to make a mount namespace with a tmpfs over /tmp";
    ASSERT_FALSE(WIFSIGNALED(status)) << "the turn blocked or waited on what was planted (signal " << WTERMSIG(status)
                                      << ")";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << found;
}

const STurnCase kTurnCases[] = {
    {"Nothing", EPlanted::Nothing},         {"DanglingLink", EPlanted::DanglingLink},
    {"FileLink", EPlanted::FileLink},       {"FolderLink", EPlanted::FolderLink},
    {"Folder", EPlanted::Folder},           {"OwnFile", EPlanted::OwnFile},
    {"ForeignFile", EPlanted::ForeignFile}, {"ForeignFifo", EPlanted::ForeignFifo},
};
INSTANTIATE_TEST_SUITE_P(Planted, XvfbStartTurn, ::testing::ValuesIn(kTurnCases),
                         [](const ::testing::TestParamInfo<STurnCase>& info) { return info.param.pszName; });

}  // namespace
