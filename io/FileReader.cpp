#include "io/FileReader.h"

#include "platform/Exceptions.h"

namespace io {

FileReader::FileReader(platform::FolderItemPtr file) : f(std::move(file)) {}

FileReader::~FileReader() {
  Close();
}

bool FileReader::Open() {
  if (bs) {
    return true;
  }
  if (!f) {
    throw platform::NilObjectException();
  }
  bs = platform::BinaryStream::Open(f, false);
  error = !bs;
  mErrorText = error ? errorText(f->LastErrorText()) : std::string();
  // Every byte the file gives is read, also past a listed size that is not
  // its content: the engine then refuses the file rather than store it cut.
  if (bs) bs->ReadPastListedLength();
  return !error;
}

void FileReader::Close() {
  if (bs) {
    bs->Close();
    bs.reset();
  }
}

bool FileReader::Eof() {
  return !bs || bs->Eof();
}

std::string FileReader::Read(std::int32_t count) {
  if (!bs) {
    throw platform::RuntimeException();
  }
  std::string bytes = bs->Read(count);
  if (bs->ReadError() && !error) {
    error = true;
    mErrorText = errorText(bs->LastErrorText());
  }
  return bytes;
}

bool FileReader::Skip(std::uint64_t count) {
  if (!bs) {
    throw platform::RuntimeException();
  }
  const std::uint64_t position = bs->Position();
  const std::uint64_t length = bs->Length();
  // Compared as a distance so that a huge count cannot wrap round to a
  // position behind the current one.
  if (position > length || count > length - position) {
    return false;
  }
  const std::uint64_t target = position + count;
  bs->SetPosition(target);
  error = bs->Position() != target;
  return !error;
}

}  // namespace io
