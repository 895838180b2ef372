// SPDX-License-Identifier: GPL-3.0-or-later
// The inner side of the waveform-audio layer: one output device. The layer
// (WaveOut.h) keeps handles, header flags, the completion event and the
// volume word; a device only plays queued buffers and says when each is done.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "output/Event.h"
#include "output/MMSystem.h"

namespace lfgen {

// Called once for every buffer that the device has finished with (played, or
// returned by Reset), in queue order, from any thread.
using TBufferDone = std::function<void(WAVEHDR* header)>;

class TWaveDevice {
 public:
  virtual ~TWaveDevice() = default;

  // Whether the device can be opened now; fills the record when it can.
  virtual bool Query(WAVEOUTCAPSA& caps) = 0;
  // Opens the device for `format`. No buffer is played before the first Write.
  virtual MMRESULT Open(const WAVEFORMATEX& format, TBufferDone done) = 0;
  // Notices only: the layer marks headers itself.
  virtual void Prepare(WAVEHDR& /*header*/) {}
  virtual void Unprepare(WAVEHDR& /*header*/) {}
  // Appends a buffer to the queue; queued buffers play in order, without a
  // gap while the queue is not empty.
  virtual void Write(WAVEHDR& header) = 0;
  // Stops playing at once; every queued buffer is done before this returns.
  virtual void Reset() = 0;
  // Releases the device; buffers still queued are done before this returns.
  virtual void Close() = 0;
  // Low word: gain of the first sample of each frame, high word: the second;
  // 0 silent, 65535 full. Holds across Open and Close.
  virtual void SetVolume(uint32_t volume) = 0;
  // After a successful Open: the driver of the device's own work (its
  // server connection, its timers), which the caller then runs on the
  // thread that waits for the buffers, as the completion event's driver,
  // instead of a thread of the device's own; valid until Close. nullptr when
  // the device works without one (it keeps its own threads).
  virtual TEventDriver* TakeDriver() { return nullptr; }
  // Why the last query or open failed, or the stream was lost; "" when
  // nothing failed (or the device does not say).
  virtual std::string LastError() const { return {}; }
  // What the device is, as the report lines name it ("sound server").
  virtual std::string Name() const { return "sound device"; }
};

}  // namespace lfgen
