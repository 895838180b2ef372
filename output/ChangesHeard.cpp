// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/ChangesHeard.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace lfgen {
namespace {

std::atomic<uint64_t> g_counted{0};
std::atomic<uint64_t> g_heard{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// The watches; a wake runs with the lock held, so a watch that goes waits
// for a wake under way.
std::mutex g_watch_mutex;
std::vector<THeardWatch*>& Watches() {
  static auto* watches = new std::vector<THeardWatch*>;  // never destroyed: used at exit
  return *watches;
}

}  // namespace

uint64_t CountChange() {
  return g_counted.fetch_add(1) + 1;
}

uint64_t ChangesCounted() {
  return g_counted.load();
}

uint64_t ChangesHeard() {
  return g_heard.load();
}

void PublishHeard(uint64_t count) {
  uint64_t heard = g_heard.load();
  do {
    if (count <= heard) return;
  } while (!g_heard.compare_exchange_weak(heard, count));
  std::lock_guard lock(g_watch_mutex);
  for (THeardWatch* watch : Watches()) watch->wake_();
}

THeardWatch::THeardWatch(std::function<void()> wake) : wake_(std::move(wake)) {
  std::lock_guard lock(g_watch_mutex);
  Watches().push_back(this);
}

THeardWatch::~THeardWatch() {
  std::lock_guard lock(g_watch_mutex);
  std::erase(Watches(), this);
}

}  // namespace lfgen
