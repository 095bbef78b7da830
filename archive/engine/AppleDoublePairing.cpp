// Archives in Apple's ditto format keep a file's resource fork and Finder
// information in a companion entry named "._" + the file's name, beside the
// file or below the top folder "__MACOSX/". Pairing attaches each companion to
// its file and takes the companions and the "__MACOSX/" folders out of the
// list, so that the list shows the data entries alone. What is taken out of
// the list stays a member of the file: the directory written back holds it
// as long as the entry it belongs to is listed.

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/engine/ZipArchiveData.h"
#include "archive/entries/AppleDoubleHeader.h"
#include "archive/entries/MacBinaryHeader.h"
#include "archive/entries/ZipEntry.h"
#include "archive/entries/ZipRecords.h"
#include "io/ZLibInflator.h"
#include "io/ZipBinaryStreamReader.h"
#include "platform/AsciiText.h"
#include "platform/BinaryStream.h"
#include "platform/MemoryBlock.h"

namespace archive {

namespace {

constexpr std::string_view kMacOSXFolder = "__MACOSX/";

namespace ad = appledouble;

// The first bytes of a member's data (at most ad::kHeaderRead), read from the
// archive; empty when the member cannot be read: encrypted, another method,
// or records that do not agree.
std::string FirstBytes(platform::BinaryStream& stream, const std::shared_ptr<platform::BinaryStream>& shared,
                       const platform::MemoryBlock& record) {
  const std::uint16_t flags = record.UInt16Value(zip::central::kFlags);
  const std::uint16_t method = record.UInt16Value(zip::central::kMethod);
  const std::uint64_t size = record.UInt32Value(zip::central::kSize);
  const std::uint64_t compressed = record.UInt32Value(zip::central::kCompressedSize);
  if ((flags & zip::kFlagEncrypted) != 0) return {};
  if (method != zip::kMethodStored && method != zip::kMethodDeflated) return {};
  stream.SetPosition(record.UInt32Value(zip::central::kLocalHeaderOffset));
  const std::string local = stream.Read(zip::kLocalHeaderSize);
  if (local.size() != static_cast<std::size_t>(zip::kLocalHeaderSize) ||
      zip::GetUInt32(local, zip::local::kSignature) != zip::kLocalHeaderSignature ||
      zip::GetUInt16(local, zip::local::kMethod) != method ||
      (zip::GetUInt16(local, zip::local::kFlags) & zip::kFlagEncrypted) != 0)
    return {};
  stream.SetPosition(stream.Position() + zip::GetUInt16(local, zip::local::kNameLength) +
                     zip::GetUInt16(local, zip::local::kExtraLength));
  const auto wanted = static_cast<std::int32_t>(std::min<std::uint64_t>(size, ad::kHeaderRead));
  if (method == zip::kMethodStored) {
    if (compressed != size) return {};
    return stream.Read(wanted);
  }
  auto reader = std::make_shared<io::ZipBinaryStreamReader>(
      shared, static_cast<std::int64_t>(compressed), std::string("\x78\x9C", 2), std::string());
  io::ZLibInflator inflater(reader);
  return inflater.Read(wanted);
}

// A companion only when extraction can deliver it whole, judged by the rule
// extraction reads it by; any other "._" member is an ordinary file.
bool IsAppleDoubleCompanion(ZipArchiveData& d, ZipEntry& member) {
  const auto record = member.z_Header();
  if (!record || !d.zipStream) return false;
  std::string bytes;
  try {
    bytes = FirstBytes(*d.zipStream, d.zipStream, *record);
  } catch (const std::exception&) {
    return false;  // damaged data: an ordinary member, whose reading reports it
  }
  std::string why;
  return ad::ReadLayout(bytes, record->UInt32Value(zip::central::kSize), why).has_value();
}

}  // namespace

void ZipArchiveData::mergeDittoEntries(NameDictionary& names) {
  // Taken-out entries are only marked during the walk and dropped from the
  // list in one pass afterwards: erasing each on the spot would cost a move
  // of the whole list per companion. The walk runs downwards, so that of two
  // companions of one file the later one is attached.
  const std::size_t count = entries_1.size();
  std::vector<bool> taken(count, false);
  std::vector<EntryPtr> owners(count);
  for (std::size_t i = count - 1; i >= 1; --i) {
    const EntryPtr& companion = entries_1[i];
    if (!companion->z_hasDittoName) continue;
    std::string name = companion->z_origEncodedName();
    const bool underMacOSX = platform::AsciiStartsWithIgnoringCase(name, kMacOSXFolder);
    if (underMacOSX) {
      name.erase(0, kMacOSXFolder.size());
      if (name.empty() || name.back() == '/') {
        taken[i] = true;
        continue;
      }
    }
    const std::int32_t at = lastInStr("/" + name, "/._");
    if (at == 0) continue;
    // "/" + name has the "/._" at 1-based position at, so "._" starts at
    // index at - 1 of name.
    std::string partnerName = name;
    partnerName.erase(static_cast<std::size_t>(at) - 1, 2);
    if (!partnerName.empty() && partnerName.back() == '/') partnerName.pop_back();
    const auto found = names.find(partnerName);
    if (found == names.end()) continue;
    if (!IsAppleDoubleCompanion(*this, *companion)) continue;
    const EntryPtr partner = found->second;
    names.erase(found);
    taken[i] = true;
    owners[i] = partner;
    partner->z_setAppleDoubleEntry(companion);
    dittoFormat = true;
  }

  // The taken-out members stay members of the file: each is remembered with
  // its owner and the listed entry it stood before.
  std::vector<UnlistedMember> found;
  EntryPtr next;
  for (std::size_t i = count - 1; i >= 1; --i) {
    if (taken[i])
      found.push_back({entries_1[i], owners[i], next});
    else
      next = entries_1[i];
  }
  if (found.empty()) return;
  unlisted.insert(unlisted.end(), found.rbegin(), found.rend());
  std::size_t kept = 1;
  for (std::size_t i = 1; i < count; ++i)
    if (!taken[i]) entries_1[kept++] = std::move(entries_1[i]);
  entries_1.resize(kept);
}

std::vector<bool> ZipArchiveData::liveUnlisted() const {
  std::unordered_set<const ZipEntry*> listed;
  listed.reserve(entries_1.size());
  for (std::size_t i = 1; i < entries_1.size(); ++i) listed.insert(entries_1[i].get());
  std::unordered_map<const ZipEntry*, std::size_t> unlistedAt;
  unlistedAt.reserve(unlisted.size());
  for (std::size_t u = 0; u < unlisted.size(); ++u) unlistedAt.emplace(unlisted[u].entry.get(), u);

  // Companions of companions form chains; each member is settled once, and
  // the whole chain that led to an answer takes it, so the work stays linear.
  enum State : std::uint8_t { kUnknown,
                              kVisiting,
                              kLive,
                              kDead };
  std::vector<State> state(unlisted.size(), kUnknown);
  std::vector<std::size_t> chain;
  for (std::size_t u = 0; u < unlisted.size(); ++u) {
    std::size_t at = u;
    State result = kDead;
    for (;;) {
      if (state[at] != kUnknown) {
        result = state[at] == kLive ? kLive : kDead;
        break;
      }
      state[at] = kVisiting;
      chain.push_back(at);
      const ZipEntry* owner = unlisted[at].owner.get();
      if (owner == nullptr || listed.count(owner) != 0) {
        result = kLive;
        break;
      }
      const auto up = unlistedAt.find(owner);
      if (up == unlistedAt.end()) break;
      at = up->second;
    }
    for (const std::size_t c : chain) state[c] = result;
    chain.clear();
  }
  std::vector<bool> live(unlisted.size());
  for (std::size_t u = 0; u < unlisted.size(); ++u) live[u] = state[u] == kLive;
  return live;
}

std::vector<ZipArchiveData::EntryPtr> ZipArchiveData::directoryMembers() const {
  std::vector<EntryPtr> members(entries_1.begin() + 1, entries_1.end());
  if (unlisted.empty()) return members;
  const std::vector<bool> live = liveUnlisted();
  std::unordered_map<const ZipEntry*, std::vector<std::size_t>> before;
  for (std::size_t u = 0; u < unlisted.size(); ++u)
    if (live[u]) before[unlisted[u].next.get()].push_back(u);

  members.clear();
  members.reserve(entries_1.size() - 1 + unlisted.size());
  for (std::size_t i = 1; i < entries_1.size(); ++i) {
    // Erased once written, so an entry listed twice does not repeat them.
    const auto found = before.find(entries_1[i].get());
    if (found != before.end()) {
      for (const std::size_t u : found->second) members.push_back(unlisted[u].entry);
      before.erase(found);
    }
    members.push_back(entries_1[i]);
  }
  // Those that stood at the end, or before an entry no longer listed, go
  // last, in the order they had.
  std::vector<std::size_t> rest;
  for (const auto& [next, list] : before) rest.insert(rest.end(), list.begin(), list.end());
  std::sort(rest.begin(), rest.end());
  for (const std::size_t u : rest) members.push_back(unlisted[u].entry);
  return members;
}

}  // namespace archive
