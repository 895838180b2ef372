// SPDX-License-Identifier: GPL-3.0-or-later
// Device 0 on a desktop: a playback stream on the sound server's default sink
// through libpulse (PulseAudio itself, or PipeWire's PulseAudio front end).
//
// The queue lives in the server: Write hands each whole buffer over at once,
// so a stall of this process (or of the whole machine) shorter than the
// queued sound costs nothing. A buffer is done when the server has taken it
// out of its queue: the server's request for more (one buffer's worth was
// taken) proves it, or, when the request cannot, the stream's timing
// information (its read index), also asked for by a timer when the oldest
// buffer is due, until it has passed.
// Done reports are made with the loop's lock held, so none can follow a
// Reset or Close. The loop runs on a thread of its own after Open, or, once
// the waveform layer has taken the device's driver, on the output thread
// while it waits for its next buffer: then the server's request, the report,
// and the hand-over of the next buffer are one wake-up of one thread.
//
// The volume word is the stream's own per-channel volume, applied by the
// server from the next period on, not behind the queued buffers.
//
// Only Close ends the stream. When the server goes away, or holds our sound
// and takes none of it for stall_ms (stopped, hung), the connection goes
// (time that the sink said it still had to play of what it had mixed ahead
// of our sound, and time in which this process itself did not run, are not
// counted);
// queued and later buffers are done at the pace of real time, as if played
// into nowhere, from when the sound stopped, while the device tries to
// connect again every few hundred milliseconds; once a server answers, the
// next written buffer plays there. The running time therefore moves on with
// the clock through an outage of any length. While the server says that
// the stream's sink is suspended (another audio system has the card), the
// stream is emptied and the buffers go into nowhere the same way until the
// sink wakes. Each outage is said once on the report hook (Report.h), and
// the sound's return when the server takes a buffer again.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "output/PulseLoop.h"
#include "output/PulseObjects.h"
#include "output/WaveDevice.h"

#include <pulse/pulseaudio.h>

namespace lfgen {

class TPulseDevice : public TWaveDevice {
 public:
  // What the next Open asks of the server. The server keeps up to two
  // buffers queued and, beyond them, about `sink_latency_ms` in the sink.
  struct TSettings {
    uint32_t target_bytes = 2 * 32768;  // tlength beyond the sink's share
    uint32_t request_bytes = 32768;     // minreq: one buffer
    uint32_t sink_latency_ms = 20;
    // How long the server may hold our sound and take none of it, beyond
    // what its sink said it had mixed ahead, before the device takes it for
    // stalled and connects anew.
    uint32_t stall_ms = 2000;
  };

  TPulseDevice();
  ~TPulseDevice() override;
  TPulseDevice(const TPulseDevice&) = delete;
  TPulseDevice& operator=(const TPulseDevice&) = delete;

  void SetSettings(const TSettings& settings);
  TSettings Settings() const;

  std::string LastError() const override;
  std::string Name() const override { return "sound server"; }
  // The server's name and its default sink, as the last query or open found.
  std::string ServerName() const;
  // Whether the stream is up now; how often it came back after a loss;
  // underflows the server reported since the open; frames the server has
  // surely taken out of the queue since the open (a lower bound, moved on at
  // the server's requests and timing answers, so up to a buffer behind); the
  // sink's latency and the whole device latency that the server reported.
  bool Connected() const { return connected_.load(); }
  uint64_t Reconnects() const { return reconnects_.load(); }
  uint64_t Underflows() const { return underflows_.load(); }
  uint64_t FramesTaken() const { return frames_taken_.load(); }
  double SinkLatency() const { return sink_latency_.load(); }

  bool Query(WAVEOUTCAPSA& caps) override;
  MMRESULT Open(const WAVEFORMATEX& format, TBufferDone done) override;
  void Write(WAVEHDR& header) override;
  void Reset() override;
  void Close() override;
  void SetVolume(uint32_t volume) override;
  // The loop's own thread stops; the taker runs the loop from now on.
  TEventDriver* TakeDriver() override;

 private:
  struct TQueued {
    WAVEHDR* header;
    uint32_t bytes;
    bool nowhere;     // no server holds it: done at the pace of real time
    uint64_t due_us;  // when a nowhere buffer is done (pa_rtclock_now time)
  };
  using TTimerCallback = void (*)(pa_mainloop_api*, pa_time_event*, const struct timeval*, void*);

  // All below run with the loop's lock held.
  bool StartContext();  // a new context, connecting; false when it cannot start
  void Disconnect(const std::string& why);
  // The connection is lost: said, its sound goes into nowhere, a new one
  // is tried soon.
  void DropConnection(const std::string& why);
  void ArmRetry(bool at_once);
  // The sound stopped at `silent_since_us` (0: now).
  void PlayIntoNowhere(pa_usec_t silent_since_us);
  void FinishAllNowhere();
  // The sound stopped, said once however long it lasts; it is back.
  void BeginOutage(pa_usec_t silent_since_us, const std::string& why);
  void EndOutage();
  std::string SinkText() const;  // " (sink name)" while a stream is up
  pa_usec_t StallAt() const;     // when the server counts as stalled
  void ArmStall();
  void OnStall();
  // A timer of ours due at `due_us` fires now: when late, this process did
  // not run meanwhile.
  void NoteLate(pa_usec_t due_us);
  // The loop woke: when a timer of ours is long overdue, this process did
  // not run, and the server's messages of the meantime are not read yet.
  void OnWake();
  void OnSuspended();
  void CreateStream();
  pa_cvolume Volume() const;
  void ApplyVolume();
  uint32_t OldestInStream() const;
  void ArmTimer(pa_time_event*& event, uint64_t usec, TTimerCallback callback);
  void DisarmTimer(pa_time_event* event);
  void ArmPoll(uint64_t usec);
  void ArmNowhere();
  void FreeTimers();
  void Poll();  // asks for timing information unless an answer is pending
  void FinishNowhere();
  void Retry();
  void ReturnAll();
  void OnContextState();
  void OnStreamState();
  void OnRequest(size_t writable);
  bool ReportTaken(uint64_t taken);  // false when no buffer was done
  void OnTiming(int success);
  void SetError(const std::string& error);  // any thread

  static void ContextStateThunk(pa_context* c, void* self);
  static void StreamStateThunk(pa_stream* s, void* self);
  static void UnderflowThunk(pa_stream* s, void* self);
  static void RequestThunk(pa_stream* s, size_t bytes, void* self);
  static void TimingThunk(pa_stream* s, int success, void* self);
  static void PollTimerThunk(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void NowhereTimerThunk(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                void* self);
  static void RetryTimerThunk(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void SuspendedThunk(pa_stream* s, void* self);
  static void StallTimerThunk(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

  mutable std::mutex settings_mutex_;  // settings_, error_, server_name_
  TSettings settings_;
  std::string error_;
  std::string server_name_;

  // Open, Write, Reset and Close come from one thread (the output thread);
  // the volume from any, through volume_loop_, set while the device is open.
  std::unique_ptr<TPulseLoop> loop_;  // while open
  // Lock order: waveOutSetVolume's mutex (WaveOut.cpp), this, the loop's lock (PulseLoop.h).
  std::mutex volume_mutex_;
  TPulseLoop* volume_loop_ = nullptr;
  TPaContext context_;
  TPaStream stream_;
  pa_time_event* poll_timer_ = nullptr;
  pa_time_event* nowhere_timer_ = nullptr;
  pa_time_event* retry_timer_ = nullptr;
  pa_time_event* stall_timer_ = nullptr;
  bool polling_ = false;     // a timing answer is awaited
  bool poll_armed_ = false;  // the poll timer runs
  bool closing_ = false;
  bool connecting_ = false;  // inside pa_context_connect
  bool suspended_ = false;   // the stream's sink sleeps: nothing is written to it
  bool waiting_ = false;     // the sound stopped, said so, and is not back yet
  pa_usec_t outage_since_us_ = 0;
  pa_usec_t progress_us_ = 0;  // the server last took a buffer of ours
  // When the sink said it would have played what it had mixed ahead of our
  // sound (0: not said since the last progress).
  pa_usec_t ahead_due_us_ = 0;
  pa_usec_t poll_due_us_ = 0;             // when the poll timer is due
  pa_usec_t stall_due_us_ = 0;            // when the stall timer is due
  std::atomic<bool> open_failed_{false};  // asked without the lock
  bool ever_connected_ = false;           // since the open
  uint32_t sample_rate_ = 48000;          // of the open format
  pa_usec_t stall_us_ = 0;                // the stall limit of the open
  uint32_t channels_ = 2;
  uint32_t frame_bytes_ = 4;
  uint32_t rate_bytes_ = 192000;
  TBufferDone done_;
  std::deque<TQueued> queue_;    // written, not done yet; oldest first
  uint64_t in_stream_ = 0;       // bytes of the queue handed to the server
  uint64_t nowhere_end_us_ = 0;  // when the last nowhere buffer is done
  uint64_t taken_base_ = 0;      // frames taken by streams before this one
  uint64_t stream_written_ = 0;  // bytes written to this stream
  uint32_t server_tlength_ = 0;  // the stream's target length, as granted
  int distrust_requests_ = 0;    // requests left to the timing information

  std::atomic<uint32_t> volume_{0xFFFFFFFFu};
  std::atomic<bool> connected_{false};
  std::atomic<uint64_t> reconnects_{0};
  std::atomic<uint64_t> underflows_{0};
  std::atomic<uint64_t> frames_taken_{0};
  std::atomic<double> sink_latency_{0.0};
};

// The one server device, which stands behind device 0 when a server answers.
std::shared_ptr<TPulseDevice> PulseWaveDevice();

}  // namespace lfgen
