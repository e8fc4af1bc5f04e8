#pragma once
// Writing a whole buffer to a descriptor, for the download file and its sealed copy.

#include <cstddef>
#include <cstdint>

#include "shell/result.h"

namespace fomel::update {

// Writes every byte, going on after interrupted and partial writes.
shell::Result<void> write_all(int fd, const std::uint8_t* data, std::size_t size);

}  // namespace fomel::update
