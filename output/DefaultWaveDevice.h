// SPDX-License-Identifier: GPL-3.0-or-later
// What stands behind device 0 unless a test chose otherwise: the first of an
// ordered list of devices that can be used now. The program's list is the
// sound server's default sink first, then the fallback device (PortAudio,
// ALSA straight to the hardware). The choice is made again at every query
// and open, so a server that started or went away meanwhile counts; once
// open, the device stays until it is closed. An open that falls back says
// so, with the reasons of the devices before it (Report.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/WaveDevice.h"

namespace lfgen {

class TDefaultWaveDevice : public TWaveDevice {
 public:
  // One device of the list, and the name that Tried() gives it.
  struct TChoice {
    std::string name;
    std::shared_ptr<TWaveDevice> device;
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

 private:
  // Each device of the list, first to last, until `use` accepts one; its
  // index, or choices_.size() when none was accepted. Tried() follows.
  size_t TryInTurn(const std::function<bool(TWaveDevice&)>& use);
  // "name: reason" of the first `count` devices, by their own names, joined
  // by "; "; devices without a reason are left out unless `silent_too`.
  std::string Reasons(size_t count, bool silent_too) const;

  const std::vector<TChoice> choices_;
  mutable std::mutex mutex_;
  size_t tried_ = 0;                     // the first devices of choices_
  std::shared_ptr<TWaveDevice> active_;  // set by Open, cleared by Close
};

// The program's own: the server device, PortAudio behind it.
std::shared_ptr<TDefaultWaveDevice> DefaultWaveDevice();

}  // namespace lfgen
