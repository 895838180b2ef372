// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/PulseDevice.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/Level.h"
#include "output/Report.h"

namespace lfgen {
namespace {

// How long a query or an open waits for a server to answer. A local server
// answers within milliseconds; a missing one fails at once.
constexpr pa_usec_t kAnswerTimeoutUs = 2 * PA_USEC_PER_SEC;
// How often a device that lost its server tries again.
constexpr pa_usec_t kRetryUs = 300 * PA_USEC_PER_MSEC;
// Timing is asked for no sooner than this after an answer that found the
// oldest buffer still in the queue, so a sink that reads in large steps is
// not asked again and again.
constexpr pa_usec_t kShortestPollUs = 10 * PA_USEC_PER_MSEC;
// Asked a little after a buffer is due, so one answer usually finds it gone.
constexpr pa_usec_t kPollMarginUs = 2 * PA_USEC_PER_MSEC;
// The server's write request (one buffer taken) usually asks first; the
// timer then only stands by.
constexpr pa_usec_t kStandbyUs = 30 * PA_USEC_PER_MSEC;
// Requests after an underflow notice or a flush that leave the reports to
// the timing information, until the server's count of what it asked for
// again matches what it holds.
constexpr int kDistrustedRequests = 3;
// The most of its own sound that a sink may say it holds ahead of ours
// before our sound counts as awaited. A sink mixes ahead as far as its
// clients let it: a null sink up to 2 s, an ALSA sink with timer scheduling
// up to its hardware buffer (2 s by default).
constexpr pa_usec_t kMostAheadUs = 2 * PA_USEC_PER_SEC;
// A timer of ours that fires this late means that this process did not run
// meanwhile (stopped, as by a debugger, or starved): the time is not the
// server's.
constexpr pa_usec_t kLateUs = 500 * PA_USEC_PER_MSEC;

// The program as the desktop's mixer shows it.
TPaProplist ApplicationProperties() {
  TPaProplist p(pa_proplist_new());
  pa_proplist_sets(p.get(), PA_PROP_APPLICATION_NAME, "lfgen");
  pa_proplist_sets(p.get(), PA_PROP_APPLICATION_ID, "lfgen");
  pa_proplist_sets(p.get(), PA_PROP_APPLICATION_ICON_NAME, "lfgen");
  return p;
}

TPaContext NewContext(pa_mainloop_api* api) {
  return TPaContext(pa_context_new_with_proplist(api, "lfgen", ApplicationProperties().get()));
}

std::chrono::steady_clock::time_point After(pa_usec_t usec) {
  return std::chrono::steady_clock::now() + std::chrono::microseconds(usec);
}

std::string ContextError(pa_context* c) {
  return pa_strerror(pa_context_errno(c));
}

pa_usec_t BytesToUs(uint64_t bytes, uint32_t rate_bytes) {
  return rate_bytes == 0 ? 0 : bytes * PA_USEC_PER_SEC / rate_bytes;
}

double UsToSeconds(pa_usec_t usec) {
  return static_cast<double>(usec) / PA_USEC_PER_SEC;
}

}  // namespace

TPulseDevice::TPulseDevice() = default;

TPulseDevice::~TPulseDevice() {
  Close();
}

void TPulseDevice::SetSettings(const TSettings& settings) {
  std::lock_guard lock(settings_mutex_);
  settings_ = settings;
}

TPulseDevice::TSettings TPulseDevice::Settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

std::string TPulseDevice::LastError() const {
  std::lock_guard lock(settings_mutex_);
  return error_;
}

std::string TPulseDevice::ServerName() const {
  std::lock_guard lock(settings_mutex_);
  return server_name_;
}

void TPulseDevice::SetError(const std::string& error) {
  std::lock_guard lock(settings_mutex_);
  error_ = error;
}

bool TPulseDevice::Query(WAVEOUTCAPSA& caps) {
  // The answer is awaited on this thread: the loop runs here.
  TPulseLoop loop;
  if (!loop.Valid()) {
    SetError("cannot make a libpulse main loop");
    return false;
  }
  struct TAnswer {
    bool done = false;
    std::string server;
    std::string sink;
  } answer;
  std::string error;
  const TPaContext context = NewContext(loop.Api());
  if (context == nullptr) {
    SetError("cannot make a libpulse context");
    return false;
  }
  pa_context* c = context.get();
  const auto settled = [c] {
    const pa_context_state_t state = pa_context_get_state(c);
    return !PA_CONTEXT_IS_GOOD(state) || state == PA_CONTEXT_READY;
  };
  if (pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    error = ContextError(c);
  } else if (!loop.RunUntil(After(kAnswerTimeoutUs), settled)) {
    error = "no answer from the sound server within 2 s";
  } else if (pa_context_get_state(c) != PA_CONTEXT_READY) {
    error = ContextError(c);
  } else {
    const TPaOperation op(pa_context_get_server_info(
        c,
        [](pa_context*, const pa_server_info* info, void* a) {
          auto* to = static_cast<TAnswer*>(a);
          if (info != nullptr) {
            to->server = std::string(info->server_name ? info->server_name : "") + " " +
                         (info->server_version ? info->server_version : "");
            to->sink = info->default_sink_name ? info->default_sink_name : "";
          }
          to->done = true;
        },
        &answer));
    if (op != nullptr) {
      loop.RunUntil(After(kAnswerTimeoutUs), [&] {
        return answer.done || pa_operation_get_state(op.get()) != PA_OPERATION_RUNNING;
      });
      pa_operation_cancel(op.get());
    }
    if (!answer.done) error = "the sound server did not describe itself";
  }

  SetError(error);
  if (!error.empty()) return false;
  {
    std::lock_guard lock(settings_mutex_);
    server_name_ = answer.server + ", sink " + answer.sink;
  }
  // Device 0 is the server's default sink; the record names it.
  std::memset(caps.szPname, 0, sizeof caps.szPname);
  std::strncpy(caps.szPname, answer.sink.c_str(), sizeof caps.szPname - 1);
  caps.wChannels = 2;
  return true;
}

MMRESULT TPulseDevice::Open(const WAVEFORMATEX& format, TBufferDone done) {
  if (loop_ != nullptr) return MMSYSERR_ALLOCATED;
  auto loop = std::make_unique<TPulseLoop>();
  if (!loop->Valid()) {
    SetError("cannot make a libpulse main loop");
    return MMSYSERR_NOMEM;
  }
  sample_rate_ = format.nSamplesPerSec;
  stall_us_ = pa_usec_t{Settings().stall_ms} * PA_USEC_PER_MSEC;
  channels_ = format.nChannels;
  rate_bytes_ = format.nSamplesPerSec * format.nBlockAlign;
  frame_bytes_ = format.nBlockAlign;
  done_ = std::move(done);
  queue_.clear();
  in_stream_ = 0;
  nowhere_end_us_ = 0;
  taken_base_ = 0;
  polling_ = false;
  poll_armed_ = false;
  closing_ = false;
  open_failed_ = false;
  ever_connected_ = false;
  suspended_ = false;
  waiting_ = false;
  reconnects_ = 0;
  underflows_ = 0;
  frames_taken_ = 0;
  loop->SetWakeHook([this] { OnWake(); });
  loop_ = std::move(loop);
  bool started = false;
  {
    std::lock_guard lock(*loop_);
    SetError("");
    started = StartContext();
  }
  // The connection is made on this thread: the loop runs here until then.
  bool up = false;
  if (started) {
    loop_->RunUntil(After(kAnswerTimeoutUs),
                    [this] { return connected_.load() || open_failed_.load(); });
    std::lock_guard lock(*loop_);
    up = connected_.load();
    if (!up && context_ != nullptr) {
      // The server took the connection and has not answered: stalled, not
      // gone (a missing server fails at once). It is waited for, as one
      // that stalls later is, and the buffers go into nowhere meanwhile.
      SetError("no answer from the sound server within 2 s");
      ever_connected_ = true;
      BeginOutage(pa_rtclock_now(), "the sound server does not answer");
      up = true;
    }
  }
  if (up && !loop_->StartThread("lfgen-pulse")) {
    SetError("cannot start the sound server connection's thread");
    up = false;
  }
  if (up) {
    {
      std::lock_guard life(volume_mutex_);
      volume_loop_ = loop_.get();
    }
    std::lock_guard lock(*loop_);
    ApplyVolume();  // a volume set while the stream was being made
    return MMSYSERR_NOERROR;
  }
  {
    std::lock_guard lock(*loop_);
    closing_ = true;
    DropConnection(LastError());
    FreeTimers();
  }
  loop_.reset();
  done_ = nullptr;
  return MMSYSERR_NODRIVER;
}

TEventDriver* TPulseDevice::TakeDriver() {
  if (loop_ == nullptr) return nullptr;
  loop_->StopThread();
  return loop_.get();
}

bool TPulseDevice::StartContext() {
  context_ = NewContext(loop_->Api());
  if (context_ == nullptr) {
    SetError("cannot make a libpulse context");
    open_failed_ = true;
    return false;
  }
  pa_context_set_state_callback(context_.get(), &TPulseDevice::ContextStateThunk, this);
  // A server that is not there fails the connect at once, through the state
  // callback: that failure is taken up here, once the call has returned.
  connecting_ = true;
  const bool connecting =
      pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
      PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()));
  connecting_ = false;
  if (!connecting) {
    if (!ever_connected_) open_failed_ = true;
    DropConnection(ContextError(context_.get()));
  }
  return connecting;
}

void TPulseDevice::CreateStream() {
  const TSettings settings = Settings();
  pa_sample_spec sample_format{};
  sample_format.format = PA_SAMPLE_S16LE;
  sample_format.rate = sample_rate_;
  sample_format.channels = static_cast<uint8_t>(channels_);
  pa_channel_map map;
  pa_channel_map_init_auto(&map, channels_, PA_CHANNEL_MAP_DEFAULT);
  const TPaProplist p = ApplicationProperties();
  pa_proplist_sets(p.get(), PA_PROP_MEDIA_ROLE, "test");
  pa_proplist_sets(p.get(), PA_PROP_MEDIA_NAME, "Test signal");
  stream_.reset(
      pa_stream_new_with_proplist(context_.get(), "Test signal", &sample_format, &map, p.get()));
  if (stream_ == nullptr) {
    DropConnection("cannot make a stream: " + ContextError(context_.get()));
    return;
  }
  pa_stream* s = stream_.get();
  pa_stream_set_state_callback(s, &TPulseDevice::StreamStateThunk, this);
  pa_stream_set_underflow_callback(s, &TPulseDevice::UnderflowThunk, this);
  pa_stream_set_write_callback(s, &TPulseDevice::RequestThunk, this);
  // A move to another sink may change whether the sink sleeps.
  pa_stream_set_suspended_callback(s, &TPulseDevice::SuspendedThunk, this);
  pa_stream_set_moved_callback(s, &TPulseDevice::SuspendedThunk, this);

  // Two buffers queued, and beyond them the sink's own share: without
  // latency adjustment the server gives the sink tlength - 2 * minreq.
  // Playback starts with the first whole buffer and, after running dry,
  // waits for the next whole buffer instead of skipping ahead.
  const uint32_t sink_bytes =
      static_cast<uint32_t>(uint64_t{settings.sink_latency_ms} * rate_bytes_ / 1000) /
      frame_bytes_ * frame_bytes_;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = settings.target_bytes + sink_bytes;
  attr.minreq = settings.request_bytes;
  attr.prebuf = settings.request_bytes;
  attr.fragsize = static_cast<uint32_t>(-1);
  const pa_cvolume volume = Volume();
  if (pa_stream_connect_playback(s, nullptr, &attr, PA_STREAM_NOFLAGS, &volume, nullptr) < 0) {
    DropConnection("cannot connect the stream: " + ContextError(context_.get()));
  }
}

pa_cvolume TPulseDevice::Volume() const {
  const uint32_t word = volume_.load();
  pa_cvolume v;
  pa_cvolume_init(&v);
  v.channels = static_cast<uint8_t>(channels_);
  for (uint32_t c = 0; c < channels_ && c < 2; ++c) {
    v.values[c] = pa_sw_volume_from_linear(VolumeGain(word, static_cast<int>(c)) / 65535.0);
  }
  return v;
}

void TPulseDevice::ApplyVolume() {
  if (stream_ == nullptr || !connected_.load()) return;
  const pa_cvolume volume = Volume();
  const TPaOperation op(pa_context_set_sink_input_volume(
      context_.get(), pa_stream_get_index(stream_.get()), &volume, nullptr, nullptr));
}

void TPulseDevice::SetVolume(uint32_t volume) {
  volume_.store(volume);
  std::lock_guard life(volume_mutex_);
  if (volume_loop_ == nullptr) return;
  std::lock_guard lock(*volume_loop_);
  ApplyVolume();
}

void TPulseDevice::Disconnect(const std::string& why) {
  SetError(why);
  connected_ = false;
  suspended_ = false;
  stream_.reset();  // before its context, which it refers to
  context_.reset();
  polling_ = false;
  taken_base_ = frames_taken_.load();
}

void TPulseDevice::DropConnection(const std::string& why) {
  Disconnect(why);
  if (closing_ || !ever_connected_) return;
  const bool first = !waiting_;
  BeginOutage(pa_rtclock_now(), "lost the sound server (" + why + ")");
  // What the server held is lost with it.
  PlayIntoNowhere(0);
  ArmRetry(first);
}

void TPulseDevice::ArmRetry(bool at_once) {
  // The first try right after the loss (a server restarting may answer
  // already); then every few hundred milliseconds.
  ArmTimer(retry_timer_, at_once ? 0 : kRetryUs, &TPulseDevice::RetryTimerThunk);
}

void TPulseDevice::PlayIntoNowhere(pa_usec_t silent_since_us) {
  // What the stream held, and whatever comes next, is done at the pace of
  // real time until a server plays again, from when the sound stopped: a
  // stall found late is caught up at once, so the running time moves on
  // with the clock through any outage.
  const pa_usec_t from = silent_since_us != 0 ? silent_since_us : pa_rtclock_now();
  nowhere_end_us_ = std::max(nowhere_end_us_, from);
  for (TQueued& q : queue_) {
    if (q.nowhere) continue;
    q.nowhere = true;
    nowhere_end_us_ += BytesToUs(q.bytes, rate_bytes_);
    q.due_us = nowhere_end_us_;
  }
  in_stream_ = 0;
  poll_armed_ = false;
  DisarmTimer(poll_timer_);
  DisarmTimer(stall_timer_);
  ArmNowhere();
}

void TPulseDevice::BeginOutage(pa_usec_t silent_since_us, const std::string& why) {
  if (waiting_) {
    Report(TReportLevel::rlDebug, "still waiting for the sound server: " + why);
    return;
  }
  waiting_ = true;
  outage_since_us_ = silent_since_us;
  Report(TReportLevel::rlWarning, why + "; waiting for it");
}

void TPulseDevice::EndOutage() {
  if (!waiting_) return;
  waiting_ = false;
  const pa_usec_t now = pa_rtclock_now();
  Report(TReportLevel::rlInfo,
         "sound back after " +
             SecondsText(UsToSeconds(now > outage_since_us_ ? now - outage_since_us_ : 0)) +
             SinkText());
}

std::string TPulseDevice::SinkText() const {
  const char* sink = stream_ != nullptr ? pa_stream_get_device_name(stream_.get()) : nullptr;
  return sink != nullptr ? std::string(" (") + sink + ")" : std::string();
}

pa_usec_t TPulseDevice::StallAt() const {
  return std::max(progress_us_, ahead_due_us_) + stall_us_;
}

void TPulseDevice::ArmStall() {
  const pa_usec_t now = pa_rtclock_now();
  const pa_usec_t at = StallAt();
  stall_due_us_ = std::max(at, now);
  ArmTimer(stall_timer_, at > now ? at - now : 0, &TPulseDevice::StallTimerThunk);
}

void TPulseDevice::OnStall() {
  if (closing_ || in_stream_ == 0 || !connected_.load()) return;
  // The limit may have moved on since the timer was armed.
  if (pa_rtclock_now() < StallAt()) {
    ArmStall();
    return;
  }
  // The server holds our sound and takes none of it: stopped, hung, or its
  // output gone without a word. A new connection is the one way to learn
  // that it plays again; until then the sound goes on into nowhere.
  const pa_usec_t quiet = pa_rtclock_now() - progress_us_;
  const std::string why =
      "the sound server has taken no sound for " + SecondsText(UsToSeconds(quiet));
  const bool first = !waiting_;
  Disconnect(why);
  BeginOutage(progress_us_, why);
  PlayIntoNowhere(progress_us_);
  ArmRetry(first);
}

void TPulseDevice::NoteLate(pa_usec_t due_us) {
  if (closing_ || !connected_.load() || suspended_ || in_stream_ == 0) return;
  // The monotonic clock, unlike the timers' wall clock, does not jump.
  const pa_usec_t now = pa_rtclock_now();
  const pa_usec_t late = now > due_us ? now - due_us : 0;
  if (late < kLateUs) return;
  // This process did not run for at least `late`: the server was not
  // waited for meanwhile, so the stall limit counts from now. This runs
  // before the server's messages of the meantime are read, which will tell
  // what the server took.
  const pa_usec_t held = BytesToUs(in_stream_, rate_bytes_) +
                         static_cast<pa_usec_t>(sink_latency_.load() * PA_USEC_PER_SEC);
  progress_us_ = now;
  ahead_due_us_ = 0;
  ArmStall();
  poll_due_us_ = std::max(poll_due_us_, now);  // told once, not again when it fires
  // Beyond what the server held of ours, the sound stopped: said once, and
  // its return when the server takes a buffer again.
  if (late > held && !waiting_) {
    waiting_ = true;
    outage_since_us_ = now > late - held ? now - (late - held) : now;
    Report(TReportLevel::rlWarning, "the sound stopped: the program itself did not run for " +
                                        SecondsText(UsToSeconds(late)) +
                                        " (stopped, or the machine too busy)");
  }
}

void TPulseDevice::OnWake() {
  // While the server holds our sound the stall timer runs, and the poll
  // timer unless a timing answer is awaited.
  if (in_stream_ == 0) return;
  NoteLate(poll_armed_ ? std::min(poll_due_us_, stall_due_us_) : stall_due_us_);
}

void TPulseDevice::OnSuspended() {
  const bool suspended = pa_stream_is_suspended(stream_.get()) == 1;
  if (suspended == suspended_ || !connected_.load()) return;
  suspended_ = suspended;
  if (suspended) {
    BeginOutage(pa_rtclock_now(), "the sound server suspended its output" + SinkText());
    // What the stream holds would play stale when the output resumes; it
    // stopped playing with the oldest buffer, which began at the last report.
    const TPaOperation op(pa_stream_flush(stream_.get(), nullptr, nullptr));
    distrust_requests_ = kDistrustedRequests;
    PlayIntoNowhere(in_stream_ > 0 ? progress_us_ : 0);
  } else {
    FinishAllNowhere();
  }
}

void TPulseDevice::Write(WAVEHDR& header) {
  if (loop_ == nullptr) return;
  std::lock_guard lock(*loop_);
  const uint32_t bytes = header.dwBufferLength / frame_bytes_ * frame_bytes_;
  bool written = false;
  if (stream_ != nullptr && connected_.load() && !suspended_) {
    // The server copies the buffer now: the caller may refill it as soon as
    // it is done.
    if (pa_stream_write(stream_.get(), header.lpData, bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0) {
      written = true;
      stream_written_ += bytes;
    } else {
      DropConnection("write refused: " + ContextError(context_.get()));
    }
  }
  if (written) {
    if (in_stream_ == 0) {
      // A stall is counted from when the server holds something of ours.
      progress_us_ = pa_rtclock_now();
      ahead_due_us_ = 0;
      ArmStall();
    }
    queue_.push_back({&header, bytes, false, 0});
    in_stream_ += bytes;
    if (!polling_ && !poll_armed_) {
      ArmPoll(BytesToUs(OldestInStream(), rate_bytes_) + kStandbyUs);
    }
  } else {
    // Behind the buffers still due, or from now when none are.
    const pa_usec_t from = nowhere_end_us_ != 0 ? nowhere_end_us_ : pa_rtclock_now();
    nowhere_end_us_ = from + BytesToUs(bytes, rate_bytes_);
    queue_.push_back({&header, bytes, true, nowhere_end_us_});
    ArmNowhere();
  }
}

uint32_t TPulseDevice::OldestInStream() const {
  for (const TQueued& q : queue_) {
    if (!q.nowhere) return q.bytes;
  }
  return 0;
}

void TPulseDevice::ArmTimer(pa_time_event*& event, uint64_t usec, TTimerCallback callback) {
  pa_mainloop_api* api = loop_->Api();
  timeval tv;
  pa_timeval_add(pa_gettimeofday(&tv), usec);
  if (event == nullptr) {
    event = api->time_new(api, &tv, callback, this);
  } else {
    api->time_restart(event, &tv);
  }
}

void TPulseDevice::DisarmTimer(pa_time_event* event) {
  if (event != nullptr) loop_->Api()->time_restart(event, nullptr);
}

void TPulseDevice::ArmPoll(uint64_t usec) {
  poll_armed_ = true;
  poll_due_us_ = pa_rtclock_now() + usec + kPollMarginUs;
  ArmTimer(poll_timer_, usec + kPollMarginUs, &TPulseDevice::PollTimerThunk);
}

void TPulseDevice::ArmNowhere() {
  if (queue_.empty() || !queue_.front().nowhere) return;
  const pa_usec_t now = pa_rtclock_now();
  const pa_usec_t due = queue_.front().due_us;
  ArmTimer(nowhere_timer_, due > now ? due - now : 0, &TPulseDevice::NowhereTimerThunk);
}

void TPulseDevice::FreeTimers() {
  pa_mainloop_api* api = loop_->Api();
  for (pa_time_event** e : {&poll_timer_, &nowhere_timer_, &retry_timer_, &stall_timer_}) {
    if (*e != nullptr) api->time_free(*e);
    *e = nullptr;
  }
}

void TPulseDevice::Poll() {
  poll_armed_ = false;
  if (polling_ || stream_ == nullptr || !connected_.load() || in_stream_ == 0) return;
  const TPaOperation op(
      pa_stream_update_timing_info(stream_.get(), &TPulseDevice::TimingThunk, this));
  if (op == nullptr) {
    ArmPoll(kShortestPollUs);
    return;
  }
  polling_ = true;
  DisarmTimer(poll_timer_);  // the answer sets it again
}

void TPulseDevice::OnRequest(size_t writable) {
  // libpulse's writable size is what the server asked for and was not
  // written yet. The server asks only for what it has taken (or dropped) from
  // its queue, so it holds at most tlength - writable of what was written:
  // at least the rest of our bytes have left its queue. That proves the
  // oldest buffer gone without a timing round trip. When the request does
  // not prove it, or may count more than the queue lost (PipeWire counts the
  // time of an underrun, and a flush changes the server's count), the timing
  // information decides.
  if (stream_ == nullptr || !connected_.load() || in_stream_ == 0) return;
  if (distrust_requests_ > 0 || polling_ || writable == 0 || writable > server_tlength_) {
    if (distrust_requests_ > 0) --distrust_requests_;
    Poll();
    return;
  }
  const uint64_t held = server_tlength_ - writable;
  if (stream_written_ > held) {
    frames_taken_ = std::max<uint64_t>(frames_taken_.load(),
                                       taken_base_ + (stream_written_ - held) / frame_bytes_);
  }
  if (!ReportTaken(in_stream_ > held ? in_stream_ - held : 0)) Poll();
}

bool TPulseDevice::ReportTaken(uint64_t taken) {
  bool reported = false;
  while (!queue_.empty() && !queue_.front().nowhere && queue_.front().bytes <= taken) {
    const TQueued q = queue_.front();
    queue_.pop_front();
    taken -= q.bytes;
    in_stream_ -= q.bytes;
    done_(q.header);
    reported = true;
  }
  if (reported) {
    progress_us_ = pa_rtclock_now();
    ahead_due_us_ = 0;
    EndOutage();
  }
  if (in_stream_ == 0) {
    DisarmTimer(stall_timer_);
    return reported;
  }
  if (reported) ArmStall();
  // The minimum request is one buffer, and the server counts what it takes
  // from the start of the stream: it asks for more as the oldest buffer's
  // last byte is taken. The timer only stands by for a request that does
  // not come.
  const uint32_t oldest = OldestInStream();
  const uint64_t left = oldest > taken ? oldest - taken : 0;
  ArmPoll(std::max<uint64_t>(BytesToUs(left, rate_bytes_), kShortestPollUs) + kStandbyUs);
  return reported;
}

void TPulseDevice::OnTiming(int success) {
  polling_ = false;
  const pa_timing_info* t = success ? pa_stream_get_timing_info(stream_.get()) : nullptr;
  if (t == nullptr || t->write_index_corrupt || t->read_index_corrupt) {
    if (in_stream_ > 0) ArmPoll(kShortestPollUs);
    return;
  }
  if (t->read_index >= 0) frames_taken_ = taken_base_ + uint64_t(t->read_index) / frame_bytes_;
  sink_latency_ = static_cast<double>(t->sink_usec) / PA_USEC_PER_SEC;
  // The bytes of our queue that the server still holds; the rest of what
  // the queue handed over has been taken out of the server's queue.
  const int64_t held = std::max<int64_t>(0, t->write_index - t->read_index);
  ReportTaken(in_stream_ > uint64_t(held) ? in_stream_ - uint64_t(held) : 0);
  if (in_stream_ > 0 && ahead_due_us_ == 0) {
    // The sink plays what it has mixed before it takes more of ours. A sink
    // that has only us may have mixed far ahead: a null sink alone renders
    // up to 2 s of silence at once, and a lower latency that a new stream
    // asks for does not take it back (module-null-sink neither rewinds nor
    // wakes sooner). The answer proves the server alive; the stall limit
    // counts from when the sink will have played what it holds, once per
    // report, so a sink that answers and never plays is still given up.
    ahead_due_us_ = pa_rtclock_now() + std::min<pa_usec_t>(t->sink_usec, kMostAheadUs);
    ArmStall();
  }
}

void TPulseDevice::FinishNowhere() {
  const pa_usec_t now = pa_rtclock_now();
  while (!queue_.empty() && queue_.front().nowhere && queue_.front().due_us <= now + 500) {
    const TQueued q = queue_.front();
    queue_.pop_front();
    done_(q.header);
  }
  ArmNowhere();
  // Buffers behind those may already have left the server's queue.
  if (in_stream_ > 0 && !polling_ && !poll_armed_) ArmPoll(0);
}

void TPulseDevice::Retry() {
  if (closing_ || context_ != nullptr) return;
  if (!StartContext()) ArmRetry(false);
}

void TPulseDevice::OnContextState() {
  const pa_context_state_t state = pa_context_get_state(context_.get());
  if (state == PA_CONTEXT_READY) {
    CreateStream();
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    const std::string why = ContextError(context_.get());
    if (!ever_connected_) open_failed_ = true;  // Open sees it and gives up
    DropConnection(why);
  }
}

void TPulseDevice::OnStreamState() {
  const pa_stream_state_t state = pa_stream_get_state(stream_.get());
  if (state == PA_STREAM_READY) {
    // A stream made while its sink sleeps (another audio system has the
    // card) waits, as one whose sink falls asleep later does.
    suspended_ = pa_stream_is_suspended(stream_.get()) == 1;
    if (ever_connected_) reconnects_.fetch_add(1);
    if (ever_connected_ && !suspended_) FinishAllNowhere();
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_.get());
    server_tlength_ = attr != nullptr ? attr->tlength : 0;
    stream_written_ = 0;
    // The first report comes from the timing information, which also tells
    // the sink's latency.
    distrust_requests_ = 1;
    ever_connected_ = true;
    connected_ = true;
    SetError("");
    ApplyVolume();
    if (suspended_) {
      BeginOutage(pa_rtclock_now(), "the sound server's output is suspended" + SinkText());
      PlayIntoNowhere(0);
    }
  } else if (!PA_STREAM_IS_GOOD(state)) {
    const std::string why = "stream: " + ContextError(context_.get());
    if (!ever_connected_) open_failed_ = true;
    DropConnection(why);
  }
}

void TPulseDevice::FinishAllNowhere() {
  // Buffers still being played into nowhere are done now, so the output
  // thread fills the stream with two buffers at once instead of one buffer
  // each time a nowhere buffer falls due, which would leave the stream no
  // margin.
  while (!queue_.empty() && queue_.front().nowhere) {
    const TQueued q = queue_.front();
    queue_.pop_front();
    done_(q.header);
  }
  nowhere_end_us_ = 0;
  DisarmTimer(nowhere_timer_);
}

void TPulseDevice::ReturnAll() {
  while (!queue_.empty()) {
    const TQueued q = queue_.front();
    queue_.pop_front();
    if (done_) done_(q.header);
  }
  in_stream_ = 0;
  nowhere_end_us_ = 0;
  poll_armed_ = false;
  DisarmTimer(poll_timer_);
  DisarmTimer(nowhere_timer_);
  DisarmTimer(stall_timer_);
}

void TPulseDevice::Reset() {
  if (loop_ == nullptr) return;
  std::lock_guard lock(*loop_);
  if (stream_ != nullptr && connected_.load()) {
    const TPaOperation op(pa_stream_flush(stream_.get(), nullptr, nullptr));
    distrust_requests_ = kDistrustedRequests;
  }
  // Done with the lock held: no timing answer can report a buffer after this.
  ReturnAll();
}

void TPulseDevice::Close() {
  if (loop_ == nullptr) return;
  {
    std::lock_guard life(volume_mutex_);
    volume_loop_ = nullptr;
  }
  loop_->StopThread();
  {
    std::lock_guard lock(*loop_);
    closing_ = true;
    ReturnAll();
    done_ = nullptr;
    DropConnection("");
    FreeTimers();
  }
  loop_.reset();
}

void TPulseDevice::ContextStateThunk(pa_context* c, void* self) {
  auto* d = static_cast<TPulseDevice*>(self);
  if (c == d->context_.get() && !d->connecting_) d->OnContextState();
}

void TPulseDevice::StreamStateThunk(pa_stream* s, void* self) {
  auto* d = static_cast<TPulseDevice*>(self);
  if (s == d->stream_.get()) d->OnStreamState();
}

void TPulseDevice::UnderflowThunk(pa_stream* s, void* self) {
  auto* d = static_cast<TPulseDevice*>(self);
  d->underflows_.fetch_add(1);
  // Requests around an underrun may count its time: the next reports come
  // from the timing information.
  if (s == d->stream_.get()) d->distrust_requests_ = kDistrustedRequests;
}

void TPulseDevice::RequestThunk(pa_stream* s, size_t bytes, void* self) {
  auto* d = static_cast<TPulseDevice*>(self);
  if (s == d->stream_.get()) d->OnRequest(bytes);
}

void TPulseDevice::TimingThunk(pa_stream* s, int success, void* self) {
  auto* d = static_cast<TPulseDevice*>(self);
  if (s == d->stream_.get()) d->OnTiming(success);
}

void TPulseDevice::PollTimerThunk(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                  void* self) {
  auto* d = static_cast<TPulseDevice*>(self);
  d->NoteLate(d->poll_due_us_);
  d->Poll();
}

void TPulseDevice::NowhereTimerThunk(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                     void* self) {
  static_cast<TPulseDevice*>(self)->FinishNowhere();
}

void TPulseDevice::SuspendedThunk(pa_stream* s, void* self) {
  auto* d = static_cast<TPulseDevice*>(self);
  if (s == d->stream_.get()) d->OnSuspended();
}

void TPulseDevice::StallTimerThunk(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                   void* self) {
  auto* d = static_cast<TPulseDevice*>(self);
  d->NoteLate(d->stall_due_us_);
  d->OnStall();
}

void TPulseDevice::RetryTimerThunk(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                   void* self) {
  static_cast<TPulseDevice*>(self)->Retry();
}

std::shared_ptr<TPulseDevice> PulseWaveDevice() {
  static const std::shared_ptr<TPulseDevice> device = std::make_shared<TPulseDevice>();
  return device;
}

}  // namespace lfgen
