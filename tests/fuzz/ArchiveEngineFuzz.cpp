// Fuzz target of the archive engine: the input is taken as an archive and
// opened read-only from memory, once through its directory and once through
// the scan of its local headers. Every entry is read through its accessors and
// extracted into memory; the folder tree is built, walked, and extracted into
// a folder nested in a scratch folder, whose files are read back. Whatever the
// bytes, nothing may crash, hang or leak, and the extraction may change
// nothing outside the folder it extracts into: the rest of the scratch folder
// is compared with what it was, every link the extraction made must lead
// inside, and no file may have a second name (a hard link). Where the run
// may watch whole file systems (root, for fanotify), any change this process
// makes outside the scratch folder during an extraction aborts as well.
// Copies are also opened for writing, with Mac pairing off and on, and
// edited: given one more member (with a resource fork when pairing), compacted,
// and compacted after a removal before a member is added. Whatever the edit,
// and whether compaction succeeds or not, every member that read before must
// read the same afterwards (data, and with pairing its fork and Mac header;
// one that was refused may stay refused), and the member added must read as
// written.
//
// Built by script/fuzz with clang's libFuzzer under the sanitizers.

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/engine/ZipArchive.h"
#include "archive/engine/ZipFolderItem.h"
#include "archive/entries/ZipEntry.h"
#include "io/StringReader.h"
#include "io/StringWriter.h"
#include "platform/BinaryStream.h"
#include "platform/Date.h"
#include "platform/Exceptions.h"
#include "platform/FolderItem.h"
#include "platform/MemoryBlock.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Members larger than this are checked, not kept in memory or written out:
// a small input may claim gigabytes.
constexpr std::uint32_t kMaxExtracted = 4 * 1024 * 1024;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "archive_engine_fuzz: %s\n", what.c_str());
  std::abort();
}

bool Inside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// A private folder for the extractions, removed when the run ends. They go
// into a folder three levels down, among fences (a file at each level and a
// link), so that a name or link that climbs out of it lands on something the
// check looks at.
class ScratchFolder {
 public:
  ScratchFolder() : temp_("archive-fuzz", fs::temp_directory_path()), path_(fs::canonical(temp_.path())) {
    fs::path level = path_;
    for (const char* name : {"n1", "n2", "n3"}) {
      std::ofstream(level / "fence") << "fence of " << level.string();
      level /= name;
      fs::create_directory(level);
    }
    fs::create_symlink("..", level / "up");
    out_ = level / "out";
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& Path() const { return path_; }
  // Where extractions go; not there between them.
  const fs::path& Out() const { return out_; }

 private:
  testsupport::TempFolder temp_;
  fs::path path_;
  fs::path out_;
};

const ScratchFolder& Scratch() {
  static const ScratchFolder scratch;
  return scratch;
}

// Every item of the scratch folder but the extraction's own, with what a
// write would change: kind, mode, length, modification time, link target.
// Folders' times are left out, as the extraction's folder comes and goes in
// one of them.
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> items;
  const ScratchFolder& scratch = Scratch();
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(scratch.Path(), error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->path() == scratch.Out()) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat info {};
    if (lstat(it->path().c_str(), &info) != 0) Fail("cannot look at " + it->path().string());
    std::string state = std::to_string(info.st_mode);
    if (S_ISREG(info.st_mode)) {
      state += " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
               std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_nlink);
    } else if (S_ISLNK(info.st_mode)) {
      state += " -> " + fs::read_symlink(it->path()).string();
    }
    items[it->path().string()] = state;
  }
  if (error) Fail("cannot walk the scratch folder: " + error.message());
  return items;
}

// Every link below folder leads inside it, and no file there has a second
// name (a hard link could be one to a file outside).
void CheckLinksStayInside(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(folder, error)) return;
  const std::string root = fs::canonical(folder).string();
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    struct stat info {};
    if (lstat(it->path().c_str(), &info) != 0) Fail("cannot look at " + it->path().string());
    if (S_ISREG(info.st_mode) && info.st_nlink != 1) Fail("a second name of " + it->path().string());
    if (!S_ISLNK(info.st_mode)) continue;
    const fs::path target = fs::read_symlink(it->path());
    if (target.is_absolute()) Fail("a link to " + target.string() + " at " + it->path().string());
    std::error_code unresolved;
    const fs::path leads = fs::weakly_canonical(it->path().parent_path() / target, unresolved);
    // A loop of links inside leads nowhere at all.
    if (!unresolved && !Inside(leads.string(), root)) {
      Fail("a link to " + leads.string() + " at " + it->path().string());
    }
  }
}

// Changes this process makes anywhere on the file systems of / and of the
// scratch folder, reported by fanotify where the run may watch whole file
// systems; elsewhere the snapshot is the whole check.
class Watch {
 public:
  Watch() {
    fd_ = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_UNLIMITED_QUEUE | FAN_NONBLOCK |
                            FAN_CLOEXEC,
                        O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      Note("fanotify_init", errno);
      return;
    }
    const std::uint64_t events = FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO | FAN_ATTRIB |
                                 FAN_MODIFY | FAN_DELETE_SELF | FAN_ONDIR;
    for (const fs::path& where : {fs::path("/"), Scratch().Path()}) {
      if (fanotify_mark(fd_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, events, AT_FDCWD, where.c_str()) != 0) {
        Note("fanotify_mark", errno);
        close(fd_);
        fd_ = -1;
        return;
      }
      struct statfs info {};
      const int folder = open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder < 0 || fstatfs(folder, &info) != 0) Fail("cannot open " + where.string());
      mounts_[Key(info.f_fsid)] = folder;
    }
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Forgets what happened before: the fuzzer's own files.
  void Start() {
    if (fd_ >= 0) Read(nullptr);
  }
  // Aborts on any change since Start outside the scratch folder.
  void Check() {
    if (fd_ >= 0) Read(&Scratch().Path());
  }

 private:
  template <typename Fsid>
  static std::string Key(const Fsid& fsid) {
    return std::string(reinterpret_cast<const char*>(&fsid), sizeof fsid);
  }

  static void Note(const char* call, int error) {
    std::fprintf(stderr, "archive_engine_fuzz: no watch outside the scratch folder (%s: %s)\n", call,
                 platform::SystemErrorText(error).c_str());
  }

  // The kernel's records are copied out field by field: they need not be
  // aligned for the structures that describe them.
  void Read(const fs::path* allowed) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      const ssize_t length = read(fd_, buffer.data(), buffer.size());
      if (length < 0 && errno == EINTR) continue;
      if (length < 0 && errno == EAGAIN) return;
      if (length <= 0) Fail("fanotify read: " + platform::SystemErrorText(errno));
      if (allowed == nullptr) continue;
      const auto size = static_cast<std::size_t>(length);
      for (std::size_t at = 0; at + sizeof(struct fanotify_event_metadata) <= size;) {
        struct fanotify_event_metadata event {};
        std::memcpy(&event, buffer.data() + at, sizeof event);
        if (event.event_len < sizeof event || at + event.event_len > size) Fail("a cut fanotify event");
        if ((event.mask & FAN_Q_OVERFLOW) != 0) Fail("fanotify lost events");
        if (event.pid == getpid()) {
          Judge(buffer.data() + at + event.metadata_len, event.event_len - event.metadata_len, *allowed);
        }
        at += event.event_len;
      }
    }
  }

  void Judge(const char* records, std::size_t size, const fs::path& allowed) {
    for (std::size_t at = 0; at + sizeof(struct fanotify_event_info_header) <= size;) {
      struct fanotify_event_info_header header {};
      std::memcpy(&header, records + at, sizeof header);
      if (header.len == 0 || at + header.len > size) Fail("a cut fanotify record");
      if (header.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
        const std::size_t fsidAt = at + sizeof header;
        const std::size_t handleAt = fsidAt + sizeof(__kernel_fsid_t);
        __kernel_fsid_t fsid{};
        std::memcpy(&fsid, records + fsidAt, sizeof fsid);
        struct file_handle head {};
        std::memcpy(&head, records + handleAt, sizeof head);
        const std::size_t bytesAt = handleAt + sizeof head;
        if (head.handle_bytes > MAX_HANDLE_SZ || bytesAt + head.handle_bytes >= at + header.len) {
          Fail("a cut fanotify handle");
        }
        std::vector<std::uint64_t> storage((sizeof head + MAX_HANDLE_SZ) / sizeof(std::uint64_t) + 1);
        auto* handle = reinterpret_cast<struct file_handle*>(storage.data());
        std::memcpy(handle, records + handleAt, sizeof head + head.handle_bytes);
        const std::string name(records + bytesAt + head.handle_bytes);
        const auto mount = mounts_.find(Key(fsid));
        if (mount == mounts_.end()) Fail("an event on an unwatched file system");
        const int folder = open_by_handle_at(mount->second, handle, O_PATH | O_CLOEXEC);
        // A folder removed since is judged by its removal, seen in its parent.
        if (folder < 0) {
          if (errno == ESTALE) return;
          Fail("cannot open a changed folder: " + platform::SystemErrorText(errno));
        }
        std::error_code error;
        const fs::path where = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), error);
        close(folder);
        if (error) Fail("cannot name a changed folder: " + error.message());
        const std::string changed = name == "." ? where.string() : (where / name).string();
        if (!Inside(changed, allowed.string())) Fail("changed outside the scratch folder: " + changed);
        return;
      }
      at += header.len;
    }
  }

  int fd_ = -1;
  std::map<std::string, int> mounts_;
};

Watch& Watcher() {
  static Watch watch;
  return watch;
}

void WalkEntries(archive::ZipArchive& zar) {
  for (std::int32_t i = 1; i <= zar.EntryCount(); ++i) {
    const auto entry = zar.Entry(i);
    if (!entry) continue;
    std::vector<platform::Text> path;
    entry->GetPath(path);
    (void)entry->Name().ToUTF8();
    (void)entry->RawPath().ToUTF8();
    (void)entry->Comment().ToUTF8();
    (void)entry->Time();
    (void)entry->IsDirectory();
    (void)entry->IsTextFile();
    platform::MemoryBlockPtr header;
    (void)entry->GetMacBinaryHeader(header);
    if (!entry->CanExtract()) continue;
    if (entry->Size() <= kMaxExtracted && entry->CompressedSize() <= kMaxExtracted) {
      (void)entry->Extract(true);
    } else {
      (void)entry->Extract(false, nullptr, nullptr, header);
    }
  }
}

// The node count of the tree, walked through the public queries (with a list
// of its own: a deep name makes a deep tree).
std::int64_t WalkTree(const std::shared_ptr<archive::ZipFolderItem>& root) {
  std::int64_t nodes = 0;
  std::vector<std::shared_ptr<archive::ZipFolderItem>> pending{root};
  while (!pending.empty()) {
    const auto node = pending.back();
    pending.pop_back();
    ++nodes;
    (void)node->Name();
    (void)node->Length();
    (void)node->ModificationDate();
    // All children, folder or not: only a folder may have any, which the
    // count checks against the tree's own.
    for (const auto& child : node->Children()) pending.push_back(child);
  }
  return nodes;
}

void ReadBack(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error)) {
      std::ifstream in(it->path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
}

void OpenAndUse(const std::string& bytes, bool scan) {
  auto zar = std::make_shared<archive::ZipArchive>();
  auto stream = std::make_shared<platform::BinaryStream>(bytes);
  if (!zar->Open(stream, false, std::nullopt, scan, true)) return;
  WalkEntries(*zar);
  auto root = zar->Tree(false);
  const std::int64_t nodes = WalkTree(root);
  if (nodes != root->TotalItemCount()) std::abort();
  if (root->TotalItemLength() <= kMaxExtracted) {
    const fs::path& out = Scratch().Out();
    const auto before = Snapshot();
    Watcher().Start();
    (void)root->ExtractInto(platform::FolderItem::FromPath(out.string()));
    Watcher().Check();
    if (Snapshot() != before) Fail("the extraction changed the scratch folder outside its own");
    CheckLinksStayInside(out);
    ReadBack(out);
    std::error_code error;
    fs::remove_all(out, error);
  }
  zar->Close();
}

// What each entry of the archive in bytes extracts to (nothing for one that
// fails or is too large to keep), in entry order. With pairing, an entry is
// its data, its resource fork and its Mac header, each led by its length.
std::vector<std::optional<std::string>> MemberData(const std::string& bytes, bool pairing) {
  std::vector<std::optional<std::string>> data;
  auto zar = std::make_shared<archive::ZipArchive>();
  if (!zar->Open(std::make_shared<platform::BinaryStream>(bytes), false, std::nullopt, false,
                 pairing))
    return data;
  for (std::int32_t i = 1; i <= zar->EntryCount(); ++i) {
    const auto entry = zar->Entry(i);
    std::optional<std::string> extracted;
    if (entry->CanExtract() && entry->Size() <= kMaxExtracted &&
        entry->CompressedSize() <= kMaxExtracted) {
      if (!pairing) {
        if (const auto block = entry->Extract(false)) extracted = block->ToString();
      } else {
        auto dataOut = std::make_shared<io::StringWriter>();
        auto rsrcOut = std::make_shared<io::StringWriter>();
        platform::MemoryBlockPtr header;
        if (entry->Extract(true, dataOut, rsrcOut, header)) {
          std::string all;
          for (const auto& part : {dataOut->WrittenData(), rsrcOut->WrittenData(), header}) {
            const std::string piece = part ? part->ToString() : std::string();
            all += std::to_string(piece.size()) + ":" + piece;
          }
          extracted = std::move(all);
        }
      }
    }
    data.push_back(std::move(extracted));
  }
  zar->Close();
  return data;
}

// One edit of a copy opened for writing: whether to remove the first entry,
// whether to compact, whether to add a member.
struct Edit {
  bool removeFirst;
  bool compact;
  bool add;
};

void EditAndCompare(const std::string& bytes, const std::vector<std::optional<std::string>>& before,
                    const Edit& edit, bool pairing) {
  auto zar = std::make_shared<archive::ZipArchive>();
  auto stream = std::make_shared<platform::BinaryStream>(bytes);
  // Either way the new member is the last entry: without pairing every
  // record is an entry, with pairing its companion goes with it.
  if (!zar->Open(stream, true, std::nullopt, false, pairing)) return;
  const std::size_t removed = edit.removeFirst ? 1 : 0;
  if (edit.removeFirst && (zar->EntryCount() < 1 || !zar->RemoveEntry(1))) return;
  // A compaction may refuse a damaged archive; it must lose nothing either way.
  if (edit.compact) (void)zar->Compact();
  const std::string added = "added by the fuzz target";
  const std::string fork = pairing ? "fork of the added member" : "";
  if (edit.add) {
    std::int32_t index = 0;
    if (!pairing) {
      index = zar->AddItemByStreams(std::make_shared<io::StringReader>(added),
                                    static_cast<std::int32_t>(added.size()), nullptr, 0, nullptr,
                                    "fuzz-added", nullptr, std::make_shared<platform::Date>());
    } else {
      const auto header = zar->MakeMacBinaryHeader(added.size(), static_cast<std::int32_t>(fork.size()),
                                                   "fuzz-added", "TEXT", "fuzz", nullptr, nullptr);
      index = zar->AddItemByStreams(std::make_shared<io::StringReader>(added),
                                    static_cast<std::int32_t>(added.size()),
                                    std::make_shared<io::StringReader>(fork),
                                    static_cast<std::int32_t>(fork.size()), header, "fuzz-added",
                                    nullptr, std::make_shared<platform::Date>());
    }
    if (index < 1) return;
  }
  if (!zar->Close()) return;
  const auto after = MemberData(stream->Contents(), pairing);
  for (std::size_t i = removed; i < before.size(); ++i) {
    const std::size_t now = i - removed;
    if (before[i] && (now >= after.size() || after[now] != before[i])) {
      Fail("entry " + std::to_string(i + 1) + " reads otherwise after the edit" +
           (pairing ? " (pairing on)" : ""));
    }
  }
  if (edit.add) {
    const std::size_t at = before.size() - removed;
    // With pairing, the data and the fork; the Mac header is the writer's.
    const std::string wanted =
        pairing ? std::to_string(added.size()) + ":" + added + std::to_string(fork.size()) + ":" + fork
                : added;
    const bool same = at < after.size() && after[at] &&
                      (pairing ? after[at]->compare(0, wanted.size(), wanted) == 0 : *after[at] == wanted);
    if (!same) Fail(std::string("the added member reads otherwise") + (pairing ? " (pairing on)" : ""));
  }
}

void EditAndCompare(const std::string& bytes) {
  for (const bool pairing : {false, true}) {
    const auto before = MemberData(bytes, pairing);
    if (before.empty()) continue;
    for (const Edit& edit : {Edit{false, false, true}, Edit{false, true, false},
                             Edit{true, true, true}}) {
      EditAndCompare(bytes, before, edit, pairing);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  OpenAndUse(bytes, false);
  OpenAndUse(bytes, true);
  EditAndCompare(bytes);
  return 0;
}
