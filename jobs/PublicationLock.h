#pragma once

#include <memory>
#include <string>

namespace jobs {

// One job's hold on a publication: while it lasts, no other job of that
// address (another row, another copy of the application) gets the
// publication's folders.
//
// Two means hold it, as each fails where the other works. The kernel's lock
// on the publication's folder (flock) goes however the process ends, but
// some file systems refuse it (an NFS home without a lock service answers
// "No locks available"); where they do, the job goes on without it. Besides,
// every job leaves a record in the publication's records folder that names
// its process: its id, its start time (so a reused id is told apart) and the
// boot it runs in. A record whose process has ended (or whose boot has) is
// taken over.
//
// Records are numbered, in decimal without leading zeros up to a highest
// number; an item of any other name in the records folder is no record, nor
// is an item of a record's name that is no regular file (it is read without
// waiting, and passed over as a record of no running job). A job claims the
// number after the highest one, only when the record there names no running
// process, by linking a record it wrote whole to that number: a link is made
// only where nothing is, on NFS too, so of two jobs that claim the same
// number one wins, and a reader never meets half a record. A job that finds
// a higher number than its own after its claim yields to it, removing its
// claim; so does one that cannot read the folder again to know. Once its
// claim stands, a job removes the records below it: none is held, as none
// is claimed past a held record, so they are of ended jobs or of claims
// that yield to it. A held record is never removed, only marked free when
// its job ends. When the highest number a record may have is free, its
// record goes and the numbers start again from the lowest; a claim that
// read the records before they started again finds the record it counted on
// gone, and yields. Where that record cannot go (it is no file of the
// lock's), the lock is refused with that reason and the folder to remove.
//
// Each job that gets the lock also clears the files that claims of ended
// processes left half placed in the records folder.
class PublicationLock {
 public:
  // The lock of the publication whose folder is at `publication`, with its
  // records in `records` (a folder of this user's, not a link); null when
  // it is not had: `conflict` then tells another job holding it from a
  // failure, whose reason is `failure`.
  static std::shared_ptr<PublicationLock> take(const std::string& publication, const std::string& records,
                                               bool& conflict, std::string& failure);

  PublicationLock(int descriptor, int records, std::string record);
  ~PublicationLock();
  PublicationLock(const PublicationLock&) = delete;
  PublicationLock& operator=(const PublicationLock&) = delete;

 private:
  int descriptor_;
  int records_;         // the records folder, open
  std::string record_;  // the path of this job's record
};

}  // namespace jobs
