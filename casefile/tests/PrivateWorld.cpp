#include "PrivateWorld.h"

#include "PrivateNamespaces.h"

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// The per-user temporary folder the programs use: /tmp/<login name>.
std::string UserTempFolder() {
    const passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_name && *entry->pw_name ? std::string("/tmp/") + entry->pw_name : std::string();
}

// In the namespace: empty memory file systems over the machine-wide
// settings folder and the per-user temporary folder; they go with it.
bool MountPrivateFolders() {
    const std::string userTemp = UserTempFolder();
    struct stat st;
    if (userTemp.empty() || (mkdir(userTemp.c_str(), 0700) != 0 && errno != EEXIST) ||
        lstat(userTemp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return mount("tmpfs", "/etc/xdg", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0 &&
           mount("tmpfs", userTemp.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") == 0;
}

const bool inPrivateWorld_G = testenv::EnterPrivateProcessList(&MountPrivateFolders);

}  // namespace

bool casefiletest::InPrivateWorld() { return inPrivateWorld_G; }
