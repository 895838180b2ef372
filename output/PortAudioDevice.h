// SPDX-License-Identifier: GPL-3.0-or-later
// The fallback output device, for a machine without a sound server (ALSA
// straight to the hardware): PortAudio's default output device.
//
// Samples leave as 32-bit floats, sample / 32768 times the channel's gain
// (volume half-word / 65535), so the device volume costs no resolution of its
// own: the one rounding to 16 bits happens in the sound server or driver.
// The stream runs from the first queued buffer on; when the queue runs dry it
// plays silence and counts an underrun.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <portaudio.h>

#include "output/BufferRing.h"
#include "output/WaveDevice.h"

namespace lfgen {

class TPortAudioDevice : public TWaveDevice {
 public:
  // What the next Open asks of PortAudio. The latency is the device's own
  // buffer, in seconds: short for a quick response to a change, long enough
  // that the card does not run dry on a busy machine, and well below one
  // queued buffer (170.67 ms), which it takes whole at the start.
  struct TSettings {
    double suggested_latency = 0.030;
    bool realtime = true;  // real-time scheduling of the callback, where allowed
  };
  void SetSettings(const TSettings& settings);
  TSettings Settings() const;

  // Times the queue ran dry while the stream played (each dry spell counts
  // once), and output underflows that PortAudio reported, since the open.
  uint64_t Underruns() const { return underruns_.load(); }
  uint64_t HostUnderflows() const { return host_underflows_.load(); }
  // Frames handed to PortAudio since the open, silence included.
  uint64_t FramesOut() const { return frames_out_.load(); }
  // The output latency that PortAudio reported for the open stream, and the
  // largest distance from a callback to the time its first frame is heard.
  double StreamLatency() const { return stream_latency_.load(); }
  double MaxCallbackLatency() const { return max_callback_latency_.load(); }

  bool Query(WAVEOUTCAPSA& caps) override;
  MMRESULT Open(const WAVEFORMATEX& format, TBufferDone done) override;
  void Write(WAVEHDR& header) override;
  void Reset() override;
  void Close() override;
  void SetVolume(uint32_t volume) override { volume_.store(volume); }
  std::string LastError() const override;
  std::string Name() const override { return "PortAudio"; }

 private:
  static int Callback(const void* input, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                      void* self);
  int Fill(float* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
           PaStreamCallbackFlags flags);
  void StopAndReturnAll();

  void SetError(const std::string& error);

  mutable std::mutex settings_mutex_;  // settings_ and error_
  TSettings settings_;
  std::string error_;

  PaStream* stream_ = nullptr;  // output thread only
  bool started_ = false;        // output thread only
  int channels_ = 2;
  TBufferDone done_;

  // The queue: the caller fills it (Write), the callback empties it. Reset
  // and Close empty it themselves once the callback has stopped.
  static constexpr size_t kSlots = 16;
  TBufferRing<WAVEHDR*, kSlots> ring_;
  size_t offset_ = 0;  // bytes of the oldest buffer already played
  bool dry_ = false;

  std::atomic<uint32_t> volume_{0xFFFFFFFFu};
  std::atomic<uint64_t> underruns_{0};
  std::atomic<uint64_t> host_underflows_{0};
  std::atomic<uint64_t> frames_out_{0};
  std::atomic<double> stream_latency_{0.0};
  std::atomic<double> max_callback_latency_{0.0};
};

// The one PortAudio device, which stands behind device 0 unless a test chose
// another.
std::shared_ptr<TPortAudioDevice> PortAudioWaveDevice();

}  // namespace lfgen
