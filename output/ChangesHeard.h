// SPDX-License-Identifier: GPL-3.0-or-later
// Which settings are heard. Whoever changes the settings that reach the
// sound counts the change once it has written them (CountChange); the output
// thread notes the count before it synthesizes a block and publishes it once
// the device reports that the block's first frame is heard (PublishHeard).
// A change is heard when ChangesHeard() has reached its number. Both counts
// only grow and are read and written whole.
#pragma once

#include <cstdint>
#include <functional>

namespace lfgen {

// A change of the settings has been written: its number, from 1 on.
uint64_t CountChange();
// The number of the last change written (0: none yet): what a block made now
// is made with.
uint64_t ChangesCounted();
// The number of the last change whose first frame has been heard (0: none).
uint64_t ChangesHeard();
// The first frame of a block made with the changes up to `count` is heard.
void PublishHeard(uint64_t count);

// While it lives, `wake` runs each time ChangesHeard moves on, on the thread
// that publishes (the output thread): it must be short and never wait for
// the thread that made the watch (it posts a message, say). When the watch
// has gone, `wake` runs no more, nor is it still running.
class THeardWatch {
 public:
  explicit THeardWatch(std::function<void()> wake);
  ~THeardWatch();
  THeardWatch(const THeardWatch&) = delete;
  THeardWatch& operator=(const THeardWatch&) = delete;

 private:
  friend void PublishHeard(uint64_t count);
  std::function<void()> wake_;
};

}  // namespace lfgen
