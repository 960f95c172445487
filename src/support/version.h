// The version text as the banner, the caller log and the bulletin show it,
// in code page 437: "MERIX Ver ", the project version from CMakeLists.txt
// and the beta mark 0xE1 ("ß"). --version prints its UTF-8 form.
#pragma once

#include <string_view>

#ifndef MERIX_VERSION
#error "MERIX_VERSION is the project version, defined by CMakeLists.txt"
#endif

namespace merix::support {

inline constexpr std::string_view kVersionText = "MERIX Ver " MERIX_VERSION "\xE1";

}  // namespace merix::support
