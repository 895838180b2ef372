// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/PortAudioDevice.h"

#include <dlfcn.h>
#include <pa_linux_alsa.h>

#include <algorithm>
#include <cstring>

#include "engine/Level.h"

namespace lfgen {
namespace {

// PortAudio's set-up calls are not thread-safe; each Initialize is paired
// with a Terminate so that every query and open sees the sound system as it
// is now (a sound server that started or went away meanwhile).
std::mutex g_portaudio_mutex;

void AlsaQuiet(const char*, int, const char*, int, const char*, ...) {}
void JackQuiet(const char*) {}

// PortAudio looks at every ALSA device and at JACK on each initialisation, and
// both libraries print what they cannot find to stderr. The program reports
// sound trouble through its own message instead, so those lines are dropped.
// The libraries come with PortAudio; they are looked up, not linked.
void SilenceSoundLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetAlsaHandler = int (*)(AlsaHandler);
    if (auto set =
            reinterpret_cast<SetAlsaHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) {
      set(&AlsaQuiet);
    }
    using JackHandler = void (*)(const char*);
    using SetJackHandler = void (*)(JackHandler);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
      if (auto set = reinterpret_cast<SetJackHandler>(dlsym(RTLD_DEFAULT, name))) set(&JackQuiet);
    }
  });
}

// Pa_Initialize with the libraries' chatter silenced.
PaError Initialize() {
  SilenceSoundLibraries();
  return Pa_Initialize();
}

PaStreamParameters DefaultOutput(PaDeviceIndex device, int channels, double latency) {
  PaStreamParameters p{};
  p.device = device;
  p.channelCount = channels;
  p.sampleFormat = paFloat32;
  p.suggestedLatency = latency;
  p.hostApiSpecificStreamInfo = nullptr;
  return p;
}

}  // namespace

void TPortAudioDevice::SetSettings(const TSettings& settings) {
  std::lock_guard lock(settings_mutex_);
  settings_ = settings;
}

TPortAudioDevice::TSettings TPortAudioDevice::Settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

std::string TPortAudioDevice::LastError() const {
  std::lock_guard lock(settings_mutex_);
  return error_;
}

void TPortAudioDevice::SetError(const std::string& error) {
  std::lock_guard lock(settings_mutex_);
  error_ = error;
}

bool TPortAudioDevice::Query(WAVEOUTCAPSA& caps) {
  const TSettings settings = Settings();
  std::lock_guard lock(g_portaudio_mutex);
  if (const PaError e = Initialize(); e != paNoError) {
    SetError(Pa_GetErrorText(e));
    return false;
  }
  bool usable = false;
  SetError("no default output device with two channels");
  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
  if (info != nullptr && info->maxOutputChannels >= 2) {
    const PaStreamParameters out = DefaultOutput(device, 2, settings.suggested_latency);
    // Listing a device proves little (ALSA lists its default PCM even when
    // the sound server behind it is gone): open a stream for real.
    PaStream* probe = nullptr;
    PaError e = Pa_IsFormatSupported(nullptr, &out, 48000.0);
    if (e == paFormatIsSupported) {
      e = Pa_OpenStream(&probe, nullptr, &out, 48000.0, paFramesPerBufferUnspecified, paNoFlag,
                        nullptr, nullptr);
    }
    SetError(e == paNoError ? "" : Pa_GetErrorText(e));
    if (e == paNoError) {
      Pa_CloseStream(probe);
      usable = true;
      std::strncpy(caps.szPname, info->name, sizeof caps.szPname - 1);
      caps.wChannels = 2;
    }
  }
  Pa_Terminate();
  return usable;
}

MMRESULT TPortAudioDevice::Open(const WAVEFORMATEX& format, TBufferDone done) {
  if (stream_ != nullptr) return MMSYSERR_ALLOCATED;
  const TSettings settings = Settings();
  std::lock_guard lock(g_portaudio_mutex);
  if (const PaError e = Initialize(); e != paNoError) {
    SetError(Pa_GetErrorText(e));
    return MMSYSERR_NODRIVER;
  }
  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  if (device == paNoDevice) {
    Pa_Terminate();
    SetError("no default output device");
    return MMSYSERR_NODRIVER;
  }
  channels_ = format.nChannels;
  const PaStreamParameters out = DefaultOutput(device, channels_, settings.suggested_latency);
  ring_.Clear();
  offset_ = 0;
  dry_ = false;
  done_ = std::move(done);
  underruns_ = 0;
  host_underflows_ = 0;
  frames_out_ = 0;
  max_callback_latency_ = 0.0;
  if (const PaError e =
          Pa_OpenStream(&stream_, nullptr, &out, format.nSamplesPerSec,
                        paFramesPerBufferUnspecified, paClipOff, &TPortAudioDevice::Callback, this);
      e != paNoError) {
    stream_ = nullptr;
    Pa_Terminate();
    SetError(Pa_GetErrorText(e));
    return MMSYSERR_ALLOCATED;
  }
  SetError("");
  if (settings.realtime && Pa_GetHostApiInfo(Pa_GetDeviceInfo(device)->hostApi)->type == paALSA) {
    PaAlsa_EnableRealtimeScheduling(stream_, 1);
  }
  if (const PaStreamInfo* info = Pa_GetStreamInfo(stream_)) stream_latency_ = info->outputLatency;
  started_ = false;
  return MMSYSERR_NOERROR;
}

void TPortAudioDevice::Write(WAVEHDR& header) {
  if (!ring_.Push(&header)) {
    done_(&header);  // more buffers than the ring holds: refused as played
    return;
  }
  if (!started_ && stream_ != nullptr) {
    // A stream that does not start plays nothing: its buffers stay queued
    // (the next Write tries again) until the output thread gives the device
    // up, as it does a dead one, and the reason stays here.
    if (const PaError e = Pa_StartStream(stream_); e == paNoError) {
      started_ = true;
    } else {
      SetError(Pa_GetErrorText(e));
    }
  }
}

void TPortAudioDevice::Reset() {
  StopAndReturnAll();
}

void TPortAudioDevice::Close() {
  StopAndReturnAll();
  if (stream_ == nullptr) return;
  std::lock_guard lock(g_portaudio_mutex);
  Pa_CloseStream(stream_);
  stream_ = nullptr;
  Pa_Terminate();
}

void TPortAudioDevice::StopAndReturnAll() {
  if (started_) {
    Pa_AbortStream(stream_);  // at once: what PortAudio still holds is dropped
    started_ = false;
  }
  // The callback has stopped: the ring is this thread's alone.
  for (WAVEHDR* header = nullptr; ring_.Front(header);) {
    ring_.Pop();
    done_(header);
  }
  offset_ = 0;
  dry_ = false;
}

int TPortAudioDevice::Callback(const void* /*input*/, void* output, unsigned long frames,
                               const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags,
                               void* self) {
  return static_cast<TPortAudioDevice*>(self)->Fill(static_cast<float*>(output), frames, time,
                                                    flags);
}

int TPortAudioDevice::Fill(float* output, unsigned long frames,
                           const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags) {
  if (flags & paOutputUnderflow) host_underflows_.fetch_add(1);
  if (time != nullptr && time->outputBufferDacTime > 0.0) {
    const double latency = time->outputBufferDacTime - time->currentTime;
    if (latency > max_callback_latency_.load()) max_callback_latency_ = latency;
  }
  // Gains are taken once per callback; sample / 32768 * gain in one product,
  // so a 16-bit sample at full gain passes exactly.
  const uint32_t volume = volume_.load();
  const float gain[2] = {static_cast<float>(VolumeGain(volume, 0) / (65535.0 * 32768.0)),
                         static_cast<float>(VolumeGain(volume, 1) / (65535.0 * 32768.0))};
  const size_t channels = static_cast<size_t>(channels_);
  const size_t frame_bytes = channels * sizeof(int16_t);

  // Finished buffers are reported once the ring has moved on.
  WAVEHDR* finished[kSlots];
  size_t finished_count = 0;
  unsigned long filled = 0;
  {
    // Only the buffers queued when the callback began (at most kSlots).
    size_t queued = ring_.Size();
    WAVEHDR* header = nullptr;
    while (filled < frames && queued > 0 && ring_.Front(header)) {
      const size_t available = (header->dwBufferLength - offset_) / frame_bytes;
      const size_t n = std::min<size_t>(available, frames - filled);
      int16_t source[2];
      const char* from = header->lpData + offset_;
      float* to = output + filled * channels;
      for (size_t f = 0; f < n; ++f) {
        std::memcpy(source, from + f * frame_bytes, frame_bytes);
        for (size_t c = 0; c < channels; ++c) to[f * channels + c] = source[c] * gain[c];
      }
      filled += static_cast<unsigned long>(n);
      offset_ += n * frame_bytes;
      if (offset_ + frame_bytes > header->dwBufferLength) {
        ring_.Pop();
        --queued;
        offset_ = 0;
        finished[finished_count++] = header;
      }
    }
    if (filled < frames) {
      if (!dry_) underruns_.fetch_add(1);
      dry_ = true;
    } else {
      dry_ = false;
    }
  }
  std::fill(output + filled * channels, output + frames * channels, 0.0f);
  frames_out_.fetch_add(frames);
  for (size_t i = 0; i < finished_count; ++i) done_(finished[i]);
  return paContinue;
}

std::shared_ptr<TPortAudioDevice> PortAudioWaveDevice() {
  static const std::shared_ptr<TPortAudioDevice> device = std::make_shared<TPortAudioDevice>();
  return device;
}

}  // namespace lfgen
