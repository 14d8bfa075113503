// Other users for the tests of shared directories, run as root: links they
// have planted, and the ids to plant them as.
#pragma once

#include <filesystem>
#include <sys/types.h>

namespace support {

constexpr uid_t NOBODY = 65534;
constexpr uid_t OTHER = 65533; // a user of no name, as good as any other

// Makes name a symbolic link to target, made by a child that has become
// user uid: the link is that user's as if planted by them. Takes root.
bool plant(uid_t uid, const std::filesystem::path &target, const std::filesystem::path &name);

} // namespace support
