#pragma once

// What an archive file holds that readers find it by: the bytes of its
// directory and end record, where they stand, and the file's length. An edit
// writes its members over the old directory and writes a new one only when it
// closes, so between the two the file has no directory of its own; when a
// write fails on the way, putting these bytes back makes the file again the
// archive it was. Overwriting bytes the file already holds takes no new room
// where a file system writes in place (ext4, xfs, tmpfs), so there this works
// on a full file system. One that copies on write (btrfs, or any whose
// snapshots or reflinked copies share the file's blocks) gives each
// overwritten block a new one: full, it can refuse the put-back too, which
// then fails with its reason and leaves the file as the failed write did.
//
// Only bytes at or behind the point where the edit's writes begin are kept:
// those before it are never written by adding or by the directory writer.
// Compaction moves members, after which these bytes describe a file that no
// longer is; it forgets them until it has written its own directory.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class BinaryStream;
}  // namespace platform

namespace archive {

class StandingDirectory {
 public:
  // Nothing to put back: the file's bytes no longer match any directory kept.
  void Forget();
  // A file of length bytes whose readers need the given pieces of it.
  void Keep(std::int64_t fileLength);
  void KeepPiece(std::int64_t at, std::string bytes);
  // Reads the piece [at, at + length) of the file; false when it cannot.
  bool ReadPiece(platform::BinaryStream& stream, std::int64_t at, std::int64_t length);
  bool Known() const { return known_; }
  // Writes every piece back where it stood and cuts the file to its length.
  // False, with the stream's error, when any write failed.
  bool PutBack(platform::BinaryStream& stream) const;

 private:
  struct Piece {
    std::int64_t at;
    std::string bytes;
  };
  bool known_ = false;
  std::int64_t fileLength_ = 0;
  std::vector<Piece> pieces_;
};

}  // namespace archive
