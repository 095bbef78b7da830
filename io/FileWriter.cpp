#include "io/FileWriter.h"

#include <limits>

#include "platform/Exceptions.h"

namespace io {

namespace {

constexpr std::uint64_t kLargestUnreserved = 64 * 1024;

void requireOpen(const platform::BinaryStreamPtr& stream) {
  if (!stream) {
    throw platform::RuntimeException();
  }
}

}  // namespace

FileWriter::FileWriter(platform::FolderItemPtr file) : f(std::move(file)) {}

FileWriter::~FileWriter() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; Close has already cut and closed what it could.
  }
}

void FileWriter::fail(const std::string& systemText) {
  if (!error || mSystemError.empty()) {
    mSystemError = systemText;
  }
  error = true;
}

void FileWriter::ClearError() {
  error = false;
  mSystemError.clear();
}

void FileWriter::GetErrorDescription(std::int32_t& code, std::string& message) {
  code = error ? -1 : 0;
  message = error ? "open or write error" : "";
}

// Creating and opening refuse a symbolic link or a non-regular item (the
// binary stream opens with O_NOFOLLOW), so extraction never writes through a
// link planted in the destination.
bool FileWriter::Open() {
  return open(false, 0666);
}

bool FileWriter::OpenNew(std::uint16_t mode) {
  return open(true, mode);
}

// Whichever stream a writer is opened on, it starts with no error and
// nothing written or set aside.
void FileWriter::startWriting() {
  ClearError();
  mPreAllocated = 0;
  written = 0;
}

bool FileWriter::open(bool mustBeNew, std::uint16_t mode) {
  if (bs) {
    return true;
  }
  if (!f) {
    throw platform::NilObjectException();
  }
  startWriting();
  const bool existing = !mustBeNew && f->Exists();
  bs = existing ? platform::BinaryStream::Open(f, true) : platform::BinaryStream::Create(f, false, mode);
  if (!bs) {
    fail(f->LastErrorText());
    return false;
  }
  if (existing) {
    bs->SetLength(0);
  }
  if (bs->WriteError() || bs->Length() > 0) {
    fail(bs->LastErrorText());
    bs->Close();
    bs.reset();
    return false;
  }
  return true;
}

bool FileWriter::OpenOn(platform::BinaryStreamPtr stream) {
  if (bs) {
    return true;
  }
  if (!stream) {
    throw platform::NilObjectException();
  }
  startWriting();
  bs = std::move(stream);
  return true;
}

bool FileWriter::Write(const std::string& data) {
  requireOpen(bs);
  written += data.size();
  bs->Write(data);
  if (bs->WriteError()) {
    fail(bs->LastErrorText());
    return false;
  }
  return true;
}

bool FileWriter::Skip(std::uint64_t count) {
  requireOpen(bs);
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - written) {
    fail("File too large");
    return false;
  }
  written += count;
  if (bs->Length() < written) {
    bs->SetLength(written);
  }
  bs->SetPosition(written);
  if (bs->WriteError()) {
    fail(bs->LastErrorText());
    return false;
  }
  return true;
}

// Only a hint: a reservation the file system refuses is dropped, and the
// file then simply grows with the writes. Buffered bytes go out first and
// their failure is kept, so dropping a refused reservation can never hide
// bytes that did not land.
void FileWriter::PreAllocate(std::uint64_t size) {
  requireOpen(bs);
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw platform::RuntimeException();
  }
  mPreAllocated = static_cast<std::int64_t>(size);
  // What fits the stream's buffer reaches the file in one write anyway;
  // growing it first would only cost the file system one more change of
  // length for every small file.
  if (size <= kLargestUnreserved) {
    return;
  }
  if (bs->Length() < size) {
    bs->Flush();
    if (bs->WriteError()) {
      fail(bs->LastErrorText());
      mPreAllocated = 0;
      return;
    }
    bs->SetLength(size);
    if (bs->WriteError()) {
      bs->ClearErrors();
      mPreAllocated = 0;
    }
  }
}

bool FileWriter::Flush() {
  requireOpen(bs);
  bs->Flush();
  if (bs->WriteError()) {
    fail(bs->LastErrorText());
  }
  const std::uint64_t length = bs->Length();
  if (length != written && length != static_cast<std::uint64_t>(mPreAllocated)) {
    fail("The file's length does not match the bytes written");
  }
  return !error;
}

bool FileWriter::Close() {
  if (!bs) {
    return true;
  }
  const std::uint64_t length = bs->Length();
  if (length != written) {
    if (length != static_cast<std::uint64_t>(mPreAllocated)) {
      fail("The file's length does not match the bytes written");
    }
    bs->SetLength(written);
  }
  if (bs->WriteError()) {
    fail(bs->LastErrorText());
  }
  if (!bs->Close()) {
    fail(bs->LastErrorText());
  }
  bs.reset();
  return !error;
}

}  // namespace io
