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

void FileReader::GetErrorDescription(std::int32_t& code, std::string& message) {
  code = error ? -1 : 0;
  message = error ? "open or read error" : "";
}

std::string FileReader::Read(std::int32_t count) {
  if (!bs) {
    throw platform::RuntimeException();
  }
  return bs->Read(count);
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
