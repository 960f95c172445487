// A file's permission bits as the four octal digits chmod takes ("0644"),
// for messages that name a mode.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace merix::platform {

inline std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace merix::platform
