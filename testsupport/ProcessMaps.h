// What a running process has mapped, read from /proc/<pid>/maps.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testenv {

// The files of graphics drivers that `pid` has mapped, one entry each: the
// OpenGL vendor libraries (libGLX_mesa, libEGL_mesa), DRI drivers
// (swrast_dri.so and the others), Mesa's gallium core and LLVM. The GL
// dispatch libraries that Qt's Gui module links (libGL, libGLX,
// libGLdispatch) load no driver and are not listed. Empty when the process
// has none mapped, or cannot be read (check Mapped() for that).
std::vector<std::string> MappedGraphicsDrivers(pid_t pid);

// Whether `pid` has a file whose name contains `part` mapped.
bool Mapped(pid_t pid, const std::string& part);

}  // namespace testenv
