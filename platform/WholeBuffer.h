#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Whole buffers to and from a descriptor, under one rule for every caller:
// a call the kernel interrupted (EINTR) is made again, a short count goes on
// with the rest, and a write that takes none of a nonzero count and gives no
// reason fails with EIO. Retrying such a write could wait for ever, and a
// device that takes nothing is not known to be full.
namespace platform {

// 0 when every byte is written, else the errno of the failure; bytes before
// it may have been written.
int WriteWhole(int fd, std::string_view data);
int WriteWholeAt(int fd, std::string_view data, std::uint64_t offset);

// Reads until `size` bytes have come or the file ends and returns the count
// read; `error` is 0, or the errno that stopped the reading early.
std::size_t ReadWhole(int fd, char* buffer, std::size_t size, int& error);
std::size_t ReadWholeAt(int fd, char* buffer, std::size_t size, std::uint64_t offset, int& error);

}  // namespace platform
