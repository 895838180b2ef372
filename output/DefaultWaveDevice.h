// SPDX-License-Identifier: GPL-3.0-or-later
// What stands behind device 0 unless a test chose otherwise: the sound
// server's default sink when a server answers, else the fallback device
// (PortAudio, ALSA straight to the hardware). The choice is made again at
// every query and open, so a server that started or went away meanwhile
// counts; once open, the device stays until it is closed. An open that
// falls back says so, with the server's reason (Report.h).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "output/WaveDevice.h"

namespace lfgen {

class TDefaultWaveDevice : public TWaveDevice {
 public:
  TDefaultWaveDevice(std::shared_ptr<TWaveDevice> server, std::shared_ptr<TWaveDevice> fallback);

  // The devices the last query or open tried, in order: "server",
  // "fallback"; and the one in use since the last successful open.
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
  // The errors of the devices tried last, by their names: "sound server:
  // ...; PortAudio: ...".
  std::string LastError() const override;

 private:
  const std::shared_ptr<TWaveDevice> server_;
  const std::shared_ptr<TWaveDevice> fallback_;
  mutable std::mutex mutex_;
  std::vector<std::string> tried_;
  std::shared_ptr<TWaveDevice> active_;  // set by Open, cleared by Close
};

// The program's own: the server device, PortAudio behind it.
std::shared_ptr<TDefaultWaveDevice> DefaultWaveDevice();

}  // namespace lfgen
