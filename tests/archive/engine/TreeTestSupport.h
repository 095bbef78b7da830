#pragma once

// Fixture of the folder tree and disk adder tests: new archives on files in
// the scratch folder, a one-line picture of a tree, and disk items.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "archive/engine/ZipFolderItem.h"

namespace enginetest {

class TreeTest : public EngineTest {
 protected:
  using NodePtr = std::shared_ptr<archive::ZipFolderItem>;

  // A new archive file opened for writing.
  std::shared_ptr<archive::ZipArchive> Create(const std::string& name = "t.zip") {
    auto zar = std::make_shared<archive::ZipArchive>();
    EXPECT_TRUE(zar->Open(Item(name), true)) << zar->ErrorMessage();
    return zar;
  }

  // A new archive holding members named names (each holding its own name's
  // bytes, folders empty), in this order.
  std::shared_ptr<archive::ZipArchive> CreateWith(const std::vector<std::string>& names,
                                                  const std::string& file = "t.zip") {
    auto zar = Create(file);
    for (const auto& name : names) {
      const std::string data = name.ends_with("/") ? "" : name;
      EXPECT_GT(Add(*zar, {name, data}), 0) << name << ": " << zar->ErrorMessage();
    }
    return zar;
  }

  // The tree below node on one line. Each node is its name, "/" when it is a
  // folder, "=i" with its entry's index, "<i" for each previous version, and
  // its children in parentheses.
  static std::string Dump(archive::ZipArchive& zar, const archive::ZipFolderItem& node) {
    std::string text = node.Name() + (node.Directory() ? "/" : "");
    if (node.Entry()) text += "=" + std::to_string(zar.IndexOfEntry(node.Entry()));
    for (const auto& previous : node.PreviousVersions()) {
      text += "<" + std::to_string(zar.IndexOfEntry(previous));
    }
    if (node.HasChildren()) {
      text += "(";
      for (const auto& child : node.Children()) {
        if (text.back() != '(') text += " ";
        text += Dump(zar, *child);
      }
      text += ")";
    }
    return text;
  }

  static std::vector<std::string> Listing(archive::ZipArchive& zar) {
    std::vector<std::string> names;
    for (const auto& path : zar.AllEntriesAsRawPaths()) names.push_back(path.Bytes());
    return names;
  }

  // A file below the scratch folder (folders on the way made) with a mode.
  std::filesystem::path File(const std::string& relative, const std::string& data,
                             mode_t mode = 0644) {
    const auto path = dir / relative;
    std::filesystem::create_directories(path.parent_path());
    WriteFile(path, data);
    chmod(path.c_str(), mode);
    return path;
  }

  std::filesystem::path Folder(const std::string& relative, mode_t mode = 0755) {
    const auto path = dir / relative;
    std::filesystem::create_directories(path);
    chmod(path.c_str(), mode);
    return path;
  }

  static platform::FolderItemPtr At(const std::filesystem::path& path) {
    return platform::FolderItem::FromPath(path.string());
  }
};

}  // namespace enginetest
