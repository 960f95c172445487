// System: environment variables and the free-memory measure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace merix::platform {

class System {
 public:
  virtual ~System() = default;
  virtual std::optional<std::string> GetEnv(std::string_view name) = 0;
  // Bytes the program may still allocate. Any measure serves that lets the
  // download tree stop cleanly before allocation fails.
  virtual std::uint64_t FreeMemoryBytes() = 0;
  // Processors this process may run on (at least 1).
  virtual unsigned ProcessorCount() = 0;
};

System& HostSystem();

}  // namespace merix::platform
