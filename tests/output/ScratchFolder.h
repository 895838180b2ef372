// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of a test's own under /tmp, and environment variables that point
// into it while it lives: the destructor gives each variable its earlier
// value back and removes the folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lfgen::test {

class TScratchFolder {
 public:
  explicit TScratchFolder(const std::string& prefix) {
    std::string path = "/tmp/" + prefix + ".XXXXXX";
    if (mkdtemp(path.data()) != nullptr) dir_ = path;
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  ~TScratchFolder() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // False when the folder could not be made.
  bool ok() const { return !dir_.empty(); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name)) << text;
  }
  void SetVariable(const std::string& name, const std::string& value) {
    const char* before = getenv(name.c_str());
    saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::string dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace lfgen::test
