// SPDX-License-Identifier: GPL-3.0-or-later
// A file descriptor (a socket, an eventfd), closed with its owner.
#pragma once

#include <unistd.h>

namespace lfgen::scpi {

class TDescriptor {
 public:
  explicit TDescriptor(int descriptor) : FDescriptor(descriptor) {}
  ~TDescriptor() {
    if (FDescriptor >= 0) ::close(FDescriptor);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return FDescriptor; }

 private:
  const int FDescriptor;
};

}  // namespace lfgen::scpi
