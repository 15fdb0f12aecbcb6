// processors.hpp: how many processors a Linux process may use under a cgroup v2 CPU quota,
// read from the texts of the kernel's files. Pure functions, so that they are tested on every
// platform; platform.cpp reads the files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness::processors {

// Where the cgroup v2 hierarchy is mounted, from the text of /proc/self/mounts (the mount
// point of the first "cgroup2" line); none when it is not mounted.
[[nodiscard]] std::optional<std::string> cgroup2_mount(std::string_view mounts);

// The process's cgroup v2 path, from the text of /proc/self/cgroup (its "0::PATH" line);
// none on a system with cgroup v1 alone.
[[nodiscard]] std::optional<std::string> cgroup2_path(std::string_view self_cgroup);

// The cpu.max files that limit a process in cgroup `path` under the hierarchy mounted at
// `mount`: its own cgroup's and each parent's, up to the root, innermost first.
[[nodiscard]] std::vector<std::string> cpu_max_files(std::string_view mount, std::string_view path);

// The processors a cpu.max text ("QUOTA PERIOD", in microseconds) allows, rounded up:
// "150000 100000" allows 2. None for "max" (no quota) and for text not in that form. A
// missing PERIOD is the kernel's default, 100000.
[[nodiscard]] std::optional<unsigned> cpu_max_limit(std::string_view cpu_max);

}  // namespace harness::processors
