// SPDX-License-Identifier: GPL-3.0-or-later
// The private sound servers: each records what a client plays into it and
// goes away with its fixture.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/common/PrivatePulse.h"

namespace {

class PrivateServer : public ::testing::TestWithParam<lfgen::test::TServerKind> {};

TEST_P(PrivateServer, RecordsWhatAClientPlaysAndStopsTheDaemon) {
  const char* before = std::getenv("PULSE_SERVER");
  const std::string before_value = before ? before : "";
  std::string server;
  {
    lfgen::test::PrivatePulse pulse(10, GetParam());
    ASSERT_TRUE(pulse.ok()) << pulse.error();
    server = pulse.server();
    EXPECT_EQ(std::string(std::getenv("PULSE_SERVER")), server);
    pulse.StartRecording();
    // A child process plays 0.5 s of a constant frame into the default sink.
    std::string cmd =
        "sox -q -n -t raw -r 48000 -c 2 -e signed -b 16 - synth 0.5 sine 1000 vol 0.5 2>/dev/null"
        " | pacat --raw --format=s16le --rate=48000 --channels=2 --latency-msec=20";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(pulse.WaitForFrames(24000, std::chrono::seconds(10)));
    std::vector<int16_t> rec = pulse.StopRecording();
    int peak = 0;
    for (int16_t s : rec) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_NEAR(peak, 16384, 40);
  }
  const char* after = std::getenv("PULSE_SERVER");
  EXPECT_EQ(after ? std::string(after) : std::string(), before_value);
  // The socket is gone with the daemon.
  EXPECT_NE(access(server.substr(5).c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, PrivateServer,
                         ::testing::Values(lfgen::test::TServerKind::PulseAudio,
                                           lfgen::test::TServerKind::PipeWire),
                         [](const ::testing::TestParamInfo<lfgen::test::TServerKind>& kind) {
                           return lfgen::test::ServerName(kind.param);
                         });

}  // namespace
