/*
 * Collects output in one MemoryBlock whose size serves as capacity while open. Write and Skip grow
 * the block through allocSpace ahead of mWritten, and Close shrinks it to mWritten. Open only
 * resets the offset, so reopening overwrites from byte 0.
 */
#include "io/StringWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/MemoryBlock.h"

namespace io {

namespace {

constexpr std::int64_t kMaxBlockSize = platform::MemoryBlock::kMaxSize;
constexpr std::int64_t kMinGrowth = 65636;

}  // namespace

StringWriter::StringWriter() : mBuffer(std::make_shared<platform::MemoryBlock>(0)) {}

StringWriter::~StringWriter() {
  Close();
}

bool StringWriter::Open() {
  mWritten = 0;
  mOpened = true;
  return true;
}

bool StringWriter::Close() {
  if (mOpened) {
    // allocSpace keeps mWritten at or below kMaxBlockSize, so the 32-bit cast cannot wrap.
    if (static_cast<std::uint64_t>(mBuffer->Size()) != mWritten) {
      mBuffer->SetSize(static_cast<std::int32_t>(mWritten));
    }
    mOpened = false;
  }
  return true;
}

void StringWriter::GetErrorDescription(std::int32_t& code, std::string& message) {
  code = 0;
  message.clear();
}

bool StringWriter::Write(const std::string& data) {
  if (!mOpened) {
    throw platform::RuntimeException();
  }
  const std::uint64_t end = mWritten + data.size();
  // Capping at kMaxBlockSize + 1 keeps the conversion in range, while any end past the limit still
  // makes allocSpace raise.
  allocSpace(static_cast<std::int64_t>(std::min<std::uint64_t>(end, kMaxBlockSize + 1)));
  if (!data.empty()) {
    std::memcpy(mBuffer->Data() + mWritten, data.data(), data.size());
  }
  mWritten = end;
  return true;
}

bool StringWriter::Skip(std::uint64_t count) {
  if (!mOpened) {
    throw platform::RuntimeException();
  }
  // The clamp stops mWritten from wrapping. This code writes nothing into the gap.
  const std::uint64_t end = mWritten + std::min<std::uint64_t>(count, kMaxBlockSize + 1);
  allocSpace(static_cast<std::int64_t>(std::min<std::uint64_t>(end, kMaxBlockSize + 1)));
  mWritten = end;
  return true;
}

void StringWriter::PreAllocate(std::uint64_t size) {
  // For example, an announced 100 MiB reserves only 64 MiB.
  const auto capped = static_cast<std::int32_t>(std::min(size, kMaxPreAllocation));
  if (mBuffer->Size() < capped) {
    mBuffer->SetSize(capped);
  }
}

// Geometric growth: half the capacity, at least kMinGrowth bytes, or the
// needed end when that is more. The block's size is a signed 32-bit number,
// so an end beyond it cannot be held.
void StringWriter::allocSpace(std::int64_t needed) {
  const std::int64_t capacity = mBuffer->Size();
  if (capacity >= needed) {
    return;
  }
  if (needed > kMaxBlockSize) {
    throw platform::OutOfMemoryException(platform::MemoryBlock::TooLargeText());
  }
  // For example, capacity 0 and needed 10 gives 65636; capacity 200000 and needed 200001 gives
  // 300000.
  const std::int64_t grown = std::max(capacity + std::max(capacity / 2, kMinGrowth), needed);
  mBuffer->SetSize(static_cast<std::int32_t>(std::min(grown, kMaxBlockSize)));
}

}  // namespace io
