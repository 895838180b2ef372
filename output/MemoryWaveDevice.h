// SPDX-License-Identifier: GPL-3.0-or-later
// An output device in memory, for tests: it keeps a copy of every buffer it
// is given and a log of every call, and a buffer finishes only when the test
// says so (FinishOldest).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "output/WaveDevice.h"

namespace lfgen {

class TMemoryWaveDevice : public TWaveDevice {
 public:
  // `name` is what the report lines call it (Name()).
  explicit TMemoryWaveDevice(std::string name = "memory device") : name_(std::move(name)) {}

  // What the next queries and opens answer.
  void SetUsable(bool usable);
  void SetOpenResult(MMRESULT result);
  // While held, Open logs "Open" and then waits until released: a test can
  // act at a known point of a thread's start.
  void HoldOpen(bool hold);

  // Finishes the oldest queued buffer; false when none is queued. Safe from
  // any thread, also while Reset or Close runs: they return only after the
  // report.
  bool FinishOldest();

  // Adds a line to the log (a test's own trace, kept in order with the calls).
  void Note(const std::string& line);
  // One line per call: "Query", "Open", "Prepare#i", "Write#i", "Reset",
  // "Unprepare#i", "Close", where i numbers the headers in the order of their
  // first Prepare; and the notes.
  std::vector<std::string> Log() const;
  // Waits until `done` holds for the log; false on timeout.
  bool WaitForLog(const std::function<bool(const std::vector<std::string>&)>& done,
                  std::chrono::milliseconds timeout) const;
  // Waits until the log holds `line`.
  bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout) const;

  // A copy of each written buffer, in the order of writing, and the address
  // of its data.
  std::vector<std::vector<int16_t>> Buffers() const;
  std::vector<const char*> BufferAddresses() const;
  size_t Queued() const;
  bool IsOpen() const;
  uint32_t Volume() const;
  WAVEFORMATEX Format() const;

  bool Query(WAVEOUTCAPSA& caps) override;
  MMRESULT Open(const WAVEFORMATEX& format, TBufferDone done) override;
  void Prepare(WAVEHDR& header) override;
  void Unprepare(WAVEHDR& header) override;
  void Write(WAVEHDR& header) override;
  void Reset() override;
  void Close() override;
  void SetVolume(uint32_t volume) override;
  // "not usable" or "open refused (MMRESULT n)" after a refused query or
  // open, as a real device would say why; "" after a successful one.
  std::string LastError() const override;
  std::string Name() const override { return name_; }

 private:
  void Add(const std::string& line);  // with mutex_ held
  std::string Name(WAVEHDR& header);  // with mutex_ held
  void ReturnAll();

  const std::string name_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool usable_ = true;
  MMRESULT open_result_ = MMSYSERR_NOERROR;
  bool open_ = false;
  bool hold_open_ = false;
  TBufferDone done_;
  std::deque<WAVEHDR*> queue_;
  int reporting_ = 0;  // buffers taken off the queue, not yet reported done
  std::vector<std::string> log_;
  std::map<WAVEHDR*, int> names_;
  std::vector<std::vector<int16_t>> buffers_;
  std::vector<const char*> addresses_;
  uint32_t volume_ = 0;
  WAVEFORMATEX format_{};
  std::string error_;
};

}  // namespace lfgen
