// SPDX-License-Identifier: GPL-3.0-or-later
// What stands behind device 0 unless a test chose otherwise: the first of an
// ordered list of devices that can be used now. The program's list is the
// sound server's default sink first, then the fallback device (PortAudio,
// ALSA straight to the hardware). The choice is made again at every query
// and open, so a server that started or went away meanwhile counts; once
// open, the device stays until it is closed. A device whose look is costly
// may rest for a while after a failed query or open: opens meanwhile leave
// it out (a query, which says whether device 0 can be used, never does). An
// open that falls back says so, with the reasons of the devices before it
// (Report.h).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/WaveDevice.h"

namespace lfgen {

class TDefaultWaveDevice : public TWaveDevice {
 public:
  // One device of the list, and the name that Tried() gives it; after a
  // failed query or open it is left out of the tries for `rest`.
  struct TChoice {
    std::string name;
    std::shared_ptr<TWaveDevice> device;
    std::chrono::steady_clock::duration rest{};
  };
  // Tried in this order.
  explicit TDefaultWaveDevice(std::vector<TChoice> choices);

  // The devices the last query or open tried, by their names in the list,
  // in order ("server", "fallback"); and the one in use since the last
  // successful open.
  std::vector<std::string> Tried() const;
  std::shared_ptr<TWaveDevice> Active() const;

  bool Query(WAVEOUTCAPSA& caps) override;
  MMRESULT Open(const WAVEFORMATEX& format, TBufferDone done) override;
  void Prepare(WAVEHDR& header) override;
  void Unprepare(WAVEHDR& header) override;
  void Write(WAVEHDR& header) override;
  void Reset() override;
  void Close() override;
  void SetVolume(uint32_t volume) override;
  TEventDriver* TakeDriver() override;
  // The errors of the devices tried last, by the devices' own names: "sound
  // server: ...; PortAudio: ...".
  std::string LastError() const override;
  // The name of the device in use while one is open.
  std::string Name() const override;

 private:
  // Each device of the list, first to last, until `use` accepts one, those
  // resting left out when `rested`; its index, or choices_.size() when none
  // was accepted. Tried() follows.
  size_t TryInTurn(bool rested, const std::function<bool(TWaveDevice&)>& use);
  // "name: reason" of the devices in `tried`, by their own names, joined by
  // "; "; devices without a reason are left out unless `silent_too`.
  std::string Reasons(const std::vector<size_t>& tried, bool silent_too) const;

  const std::vector<TChoice> choices_;
  mutable std::mutex mutex_;
  std::vector<size_t> tried_;  // indices into choices_, in the order tried
  // When each device last failed; a device with a rest rests until then + rest.
  std::vector<std::chrono::steady_clock::time_point> failed_at_;
  std::shared_ptr<TWaveDevice> active_;  // set by Open, cleared by Close
};

// The program's own: the server device, PortAudio behind it. PortAudio
// rests kFallbackRest after a failure: its look at the cards costs some 27 ms
// of CPU time and, in ALSA, 12 KB of memory that is never given back, so
// while no device answers the server alone is looked for every few hundred
// milliseconds.
inline constexpr std::chrono::minutes kFallbackRest{5};
std::shared_ptr<TDefaultWaveDevice> DefaultWaveDevice();

}  // namespace lfgen
