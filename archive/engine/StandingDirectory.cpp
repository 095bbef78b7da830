/*
 * Keeps copies of the bytes that make an archive's directory and end record, together with the
 * file's length. Keep starts a fresh record, and KeepPiece or ReadPiece add pieces to it. If a
 * later write fails, PutBack writes each piece back where it stood and restores the file's length.
 */
#include "archive/engine/StandingDirectory.h"

#include "platform/BinaryStream.h"

namespace archive {

void StandingDirectory::Forget() {
  known_ = false;
  fileLength_ = 0;
  pieces_.clear();
}

void StandingDirectory::Keep(std::int64_t fileLength) {
  Forget();
  known_ = true;
  fileLength_ = fileLength;
}

void StandingDirectory::KeepPiece(std::int64_t at, std::string bytes) {
  // Empty pieces are dropped, since writing them back would change nothing.
  if (!bytes.empty()) pieces_.push_back({at, std::move(bytes)});
}

bool StandingDirectory::ReadPiece(platform::BinaryStream& stream, std::int64_t at,
                                  std::int64_t length) {
  if (length <= 0) return true;
  stream.SetPosition(static_cast<std::uint64_t>(at));
  std::string bytes = stream.Read(length);
  // A failed or short read keeps nothing, so a partial piece can never be put back.
  if (stream.ReadError() || static_cast<std::int64_t>(bytes.size()) != length) return false;
  KeepPiece(at, std::move(bytes));
  return true;
}

bool StandingDirectory::PutBack(platform::BinaryStream& stream) const {
  // When nothing is known, nothing is written, so the file is never cut to the zero length that
  // Forget leaves.
  if (!known_) return false;
  stream.ClearErrors();
  for (const Piece& piece : pieces_) {
    stream.SetPosition(static_cast<std::uint64_t>(piece.at));
    stream.Write(piece.bytes);
  }
  // Written out before the cut, so that a failure leaves the longer file.
  stream.Flush();
  if (stream.WriteError()) return false;
  stream.SetLength(static_cast<std::uint64_t>(fileLength_));
  return !stream.WriteError();
}

}  // namespace archive
