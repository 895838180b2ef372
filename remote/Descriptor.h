// SPDX-License-Identifier: GPL-3.0-or-later
// A file descriptor (a socket, an eventfd), closed with its owner.
#pragma once

#include <unistd.h>

namespace lfgen::scpi {

class TDescriptor {
 public:
  explicit TDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~TDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return descriptor_; }

 private:
  const int descriptor_;
};

}  // namespace lfgen::scpi
