// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform-audio calls over the in-memory device: the completion event,
// header states, reset, the volume word and stale handles.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "output/DefaultWaveDevice.h"
#include "output/Event.h"
#include "output/MemoryWaveDevice.h"
#include "output/Report.h"
#include "output/WaveOut.h"
#include "tests/common/SoundTestSupport.h"

namespace {

using lfgen::TEvent;
using lfgen::TMemoryWaveDevice;
using lfgen::test::StreamFormat;

class WaveOut : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_shared<TMemoryWaveDevice>();
    lfgen::SetWaveDevice(device_);
  }
  void TearDown() override {
    waveOutSetVolume(nullptr, 0xFFFFFFFFu);
    lfgen::SetWaveDevice(nullptr);
  }
  MMRESULT Open(HWAVEOUT* h, TEvent& event, const WAVEFORMATEX& f = StreamFormat()) {
    return waveOutOpen(h, 0, &f, reinterpret_cast<uintptr_t>(&event), 0, CALLBACK_EVENT);
  }
  std::shared_ptr<TMemoryWaveDevice> device_;
};

// The event is set once on open, once per finished buffer and once on
// close; reset returns every queued buffer as finished.
TEST_F(WaveOut, CompletionEventAndHeaderStatesFollowTheQueue) {
  TEvent event;
  HWAVEOUT h = nullptr;
  ASSERT_EQ(Open(&h, event), MMSYSERR_NOERROR);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(event.TryWait());
  EXPECT_FALSE(event.TryWait());

  std::vector<char> data[3] = {std::vector<char>(32768), std::vector<char>(32768),
                               std::vector<char>(32768)};
  WAVEHDR header[3] = {};
  for (int i = 0; i < 3; ++i) {
    header[i].lpData = data[i].data();
    header[i].dwBufferLength = 32768;
    EXPECT_EQ(waveOutPrepareHeader(h, &header[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(header[i].dwFlags, WHDR_PREPARED);
    EXPECT_EQ(waveOutWrite(h, &header[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(header[i].dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
  }
  EXPECT_FALSE(event.TryWait());
  EXPECT_EQ(waveOutUnprepareHeader(h, &header[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);

  ASSERT_TRUE(device_->FinishOldest());
  EXPECT_TRUE(event.TryWait());
  EXPECT_FALSE(event.TryWait());
  EXPECT_EQ(header[0].dwFlags, WHDR_PREPARED | WHDR_DONE);
  EXPECT_EQ(header[1].dwFlags, WHDR_PREPARED | WHDR_INQUEUE);

  // A finished buffer can be queued again.
  EXPECT_EQ(waveOutWrite(h, &header[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(header[0].dwFlags, WHDR_PREPARED | WHDR_INQUEUE);

  EXPECT_EQ(waveOutReset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(device_->Queued(), 0u);
  for (auto& hd : header) EXPECT_EQ(hd.dwFlags, WHDR_PREPARED | WHDR_DONE);
  EXPECT_TRUE(event.TryWait());

  for (auto& hd : header) {
    EXPECT_EQ(waveOutUnprepareHeader(h, &hd, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(hd.dwFlags, WHDR_DONE);
  }
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
  EXPECT_TRUE(event.TryWait());
  EXPECT_FALSE(device_->IsOpen());

  // The closed handle is refused, not followed (the window may still hold it).
  EXPECT_EQ(waveOutSetVolume(h, 0x80008000u), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutWrite(h, &header[0], sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_INVALHANDLE);
}

// A volume set with handle 0 addresses device 0 and holds for an open that
// comes later; a volume set through the open handle reaches the device.
TEST_F(WaveOut, VolumeWordReachesTheDeviceAndOutlivesIt) {
  EXPECT_EQ(waveOutSetVolume(nullptr, 0x40001234u), MMSYSERR_NOERROR);
  TEvent event;
  HWAVEOUT h = nullptr;
  ASSERT_EQ(Open(&h, event), MMSYSERR_NOERROR);
  EXPECT_EQ(device_->Volume(), 0x40001234u);
  EXPECT_EQ(waveOutSetVolume(h, 0x80008000u), MMSYSERR_NOERROR);
  EXPECT_EQ(device_->Volume(), 0x80008000u);
  EXPECT_EQ(waveOutSetVolume(nullptr, 0xFF00FF00u), MMSYSERR_NOERROR);
  EXPECT_EQ(device_->Volume(), 0xFF00FF00u);
  DWORD volume = 0;
  EXPECT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 0xFF00FF00u);
  EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
}

TEST_F(WaveOut, OnlyDeviceZeroInThisFormatWithAnEventOpens) {
  WAVEOUTCAPSA caps{};
  EXPECT_EQ(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutGetDevCapsA(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  device_->SetUsable(false);
  EXPECT_NE(waveOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_NOERROR);

  TEvent event;
  HWAVEOUT h = nullptr;
  WAVEFORMATEX eight_bit = StreamFormat();
  eight_bit.wBitsPerSample = 8;
  eight_bit.nBlockAlign = 2;
  EXPECT_EQ(Open(&h, event, eight_bit), WAVERR_BADFORMAT);
  const WAVEFORMATEX f = StreamFormat();
  EXPECT_EQ(waveOutOpen(&h, 1, &f, reinterpret_cast<uintptr_t>(&event), 0, CALLBACK_EVENT),
            MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutOpen(&h, 0, &f, 0, 0, CALLBACK_EVENT), MMSYSERR_INVALPARAM);
  device_->SetOpenResult(MMSYSERR_ALLOCATED);
  EXPECT_EQ(Open(&h, event), MMSYSERR_ALLOCATED);
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(event.TryWait());
}

}  // namespace

// Each device keeps the reason of its last failure until a call succeeds; the
// default device joins those of the devices it tried.
TEST(DeviceErrors, EachDeviceKeepsTheReasonOfItsLastFailure) {
  auto server = std::make_shared<TMemoryWaveDevice>("server");
  auto fallback = std::make_shared<TMemoryWaveDevice>("fallback");
  lfgen::TDefaultWaveDevice device({{"server", server}, {"fallback", fallback}});
  WAVEOUTCAPSA caps{};
  EXPECT_EQ(server->LastError(), "");

  server->SetUsable(false);
  EXPECT_TRUE(device.Query(caps));
  EXPECT_EQ(server->LastError(), "not usable");
  EXPECT_EQ(fallback->LastError(), "");
  EXPECT_EQ(device.LastError(), "server: not usable");

  fallback->SetUsable(false);
  EXPECT_FALSE(device.Query(caps));
  EXPECT_EQ(device.LastError(), "server: not usable; fallback: not usable");

  server->SetOpenResult(MMSYSERR_NODRIVER);
  fallback->SetOpenResult(MMSYSERR_ALLOCATED);
  EXPECT_EQ(device.Open(StreamFormat(), [](WAVEHDR*) {}), MMSYSERR_ALLOCATED);
  EXPECT_EQ(device.LastError(),
            "server: open refused (MMRESULT 6); fallback: open refused (MMRESULT 4)");

  // An open that falls back says so, with the server's reason.
  std::vector<std::string> said;
  lfgen::SetReportHook([&](lfgen::TReportLevel, const std::string& line) { said.push_back(line); });
  fallback->SetOpenResult(MMSYSERR_NOERROR);
  EXPECT_EQ(device.Open(StreamFormat(), [](WAVEHDR*) {}), MMSYSERR_NOERROR);
  lfgen::SetReportHook(nullptr);
  EXPECT_EQ(said, std::vector<std::string>{
                      "server: open refused (MMRESULT 6); playing through fallback instead"});
  device.Close();

  // A success clears the reason.
  server->SetUsable(true);
  server->SetOpenResult(MMSYSERR_NOERROR);
  EXPECT_EQ(device.Open(StreamFormat(), [](WAVEHDR*) {}), MMSYSERR_NOERROR);
  EXPECT_EQ(server->LastError(), "");
  EXPECT_EQ(device.LastError(), "");
  // Opened twice without a close: refused as already in use.
  EXPECT_EQ(server->Open(StreamFormat(), [](WAVEHDR*) {}), MMSYSERR_ALLOCATED);
  EXPECT_EQ(server->LastError(), "open refused (MMRESULT 4)");
  device.Close();
}

// The list is tried in its order, to its end: the first device that answers
// is used, the ones before it say why not, the ones after it are not asked,
// and every device keeps the volume word.
TEST(DeviceErrors, DevicesAreTriedInTurnToTheEndOfTheList) {
  auto first = std::make_shared<TMemoryWaveDevice>("first");
  auto second = std::make_shared<TMemoryWaveDevice>("second");
  auto third = std::make_shared<TMemoryWaveDevice>("third");
  lfgen::TDefaultWaveDevice device({{"a", first}, {"b", second}, {"c", third}});
  device.SetVolume(0x12345678u);
  for (const auto& each : {first, second, third}) EXPECT_EQ(each->Volume(), 0x12345678u);

  first->SetUsable(false);
  second->SetUsable(false);
  WAVEOUTCAPSA caps{};
  EXPECT_TRUE(device.Query(caps));
  EXPECT_EQ(device.Tried(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(device.LastError(), "first: not usable; second: not usable");
  first->SetUsable(true);
  EXPECT_TRUE(device.Query(caps));
  EXPECT_EQ(device.Tried(), std::vector<std::string>{"a"});

  first->SetOpenResult(MMSYSERR_NODRIVER);
  second->SetOpenResult(MMSYSERR_ALLOCATED);
  std::vector<std::string> said;
  lfgen::SetReportHook([&](lfgen::TReportLevel, const std::string& line) { said.push_back(line); });
  EXPECT_EQ(device.Open(StreamFormat(), [](WAVEHDR*) {}), MMSYSERR_NOERROR);
  lfgen::SetReportHook(nullptr);
  EXPECT_EQ(device.Tried(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(device.Active(), third);
  EXPECT_EQ(said, std::vector<std::string>{"first: open refused (MMRESULT 6); second: open "
                                           "refused (MMRESULT 4); playing through third instead"});
  device.Close();
  EXPECT_FALSE(third->IsOpen());

  // None opens: the last one's answer.
  third->SetOpenResult(MMSYSERR_BADDEVICEID);
  EXPECT_EQ(device.Open(StreamFormat(), [](WAVEHDR*) {}), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(device.Active(), nullptr);

  // An empty list has no device to offer.
  lfgen::TDefaultWaveDevice none({});
  EXPECT_FALSE(none.Query(caps));
  EXPECT_EQ(none.Open(StreamFormat(), [](WAVEHDR*) {}), MMSYSERR_NODRIVER);
  EXPECT_EQ(none.LastError(), "");
}

// A device with a rest (the program's PortAudio, whose look is costly) is
// left out of the opens for that long after it failed, a query or an open;
// a query, which says whether device 0 can be used now, asks it all the same.
TEST(DeviceErrors, ADeviceAtRestIsLeftOutOfOpensButNotOfQueries) {
  using namespace std::chrono_literals;
  auto server = std::make_shared<TMemoryWaveDevice>("server");
  auto fallback = std::make_shared<TMemoryWaveDevice>("fallback");
  lfgen::TDefaultWaveDevice device({{"server", server, {}}, {"fallback", fallback, 1h}});
  for (const auto& each : {server, fallback}) {
    each->SetUsable(false);
    each->SetOpenResult(MMSYSERR_NODRIVER);
  }
  WAVEOUTCAPSA caps{};
  EXPECT_FALSE(device.Query(caps));
  EXPECT_EQ(device.Tried(), (std::vector<std::string>{"server", "fallback"}));
  fallback->SetOpenResult(MMSYSERR_NOERROR);
  EXPECT_EQ(device.Open(StreamFormat(), [](WAVEHDR*) {}), MMSYSERR_NODRIVER);
  EXPECT_EQ(device.Tried(), std::vector<std::string>{"server"});
  EXPECT_EQ(device.LastError(), "server: open refused (MMRESULT 6)");
  EXPECT_FALSE(fallback->IsOpen());
  EXPECT_FALSE(device.Query(caps));
  EXPECT_EQ(device.Tried(), (std::vector<std::string>{"server", "fallback"}));

  // The server is there again: used at once.
  server->SetOpenResult(MMSYSERR_NOERROR);
  EXPECT_EQ(device.Open(StreamFormat(), [](WAVEHDR*) {}), MMSYSERR_NOERROR);
  EXPECT_EQ(device.Active(), server);
  device.Close();

  // Once its rest is over, a device is tried again.
  auto brief = std::make_shared<TMemoryWaveDevice>("brief");
  lfgen::TDefaultWaveDevice resting({{"brief", brief, 1ms}});
  brief->SetOpenResult(MMSYSERR_NODRIVER);
  EXPECT_EQ(resting.Open(StreamFormat(), [](WAVEHDR*) {}), MMSYSERR_NODRIVER);
  std::this_thread::sleep_for(20ms);
  brief->SetOpenResult(MMSYSERR_NOERROR);
  EXPECT_EQ(resting.Open(StreamFormat(), [](WAVEHDR*) {}), MMSYSERR_NOERROR);
  EXPECT_EQ(resting.Tried(), std::vector<std::string>{"brief"});
  resting.Close();
}
