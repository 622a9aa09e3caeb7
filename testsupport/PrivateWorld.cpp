#include "PrivateWorld.h"

#include "PrivateNamespaces.h"

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace {

// The per-user temporary folder the programs use: /tmp/<login name>.
std::string UserTempFolder() {
    const passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_name && *entry->pw_name ? std::string("/tmp/") + entry->pw_name : std::string();
}

// Brings the folder at path (opened before /tmp was covered) back to the
// same path on the new /tmp.
bool BindBack(int fd, const std::string& path) {
    if (fd < 0) return true;
    const std::string source = "/proc/self/fd/" + std::to_string(fd);
    const bool ok = (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) &&
                    mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    close(fd);
    return ok;
}

// When the machine's per-user path is taken by something that is not a
// folder, the whole of /tmp is covered by a memory file system instead; the
// X server's socket folder and the X authority file's folder stay reachable.
bool CoverTmp() {
    const char* authority = getenv("XAUTHORITY");
    std::string authorityDir;
    if (authority && strncmp(authority, "/tmp/", 5) == 0 && strchr(authority + 5, '/'))
        authorityDir = std::string(authority, strchr(authority + 5, '/') - authority);
    const int x11 = open("/tmp/.X11-unix", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int auth = authorityDir.empty() ? -1 : open(authorityDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        if (x11 >= 0) close(x11);
        if (auth >= 0) close(auth);
        return false;
    }
    const bool x11Back = BindBack(x11, "/tmp/.X11-unix");
    return BindBack(auth, authorityDir) && x11Back;
}

// In the namespace: empty memory file systems over the machine-wide
// settings folder and the per-user temporary folder; they go with it.
bool MountPrivateFolders() {
    const std::string userTemp = UserTempFolder();
    struct stat st;
    if (userTemp.empty()) return false;
    if ((mkdir(userTemp.c_str(), 0700) != 0 && errno != EEXIST) || lstat(userTemp.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        if (!CoverTmp() || mkdir(userTemp.c_str(), 0700) != 0) return false;
    }
    return mount("tmpfs", "/etc/xdg", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0 &&
           mount("tmpfs", userTemp.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") == 0;
}

const bool inPrivateWorld_G = testenv::EnterPrivateProcessList(&MountPrivateFolders);

}  // namespace

bool testenv::InPrivateWorld() { return inPrivateWorld_G; }
