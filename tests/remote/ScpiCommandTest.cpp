// SPDX-License-Identifier: GPL-3.0-or-later
// SCPI commands against the real main window: each setting moves the same
// control and runs the same handler as the operator, the displays follow, a
// query reads what they show, and bad input is refused with its error code
// and changes nothing.
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <vector>

#include "controls/Edit.h"
#include "controls/RadioGroup.h"
#include "controls/ScrollBar.h"
#include "controls/SpeedButton.h"
#include "controls/SpeedButton2.h"
#include "controls/SpinEdit.h"
#include "controls/StaticText.h"
#include "output/WaveOut.h"
#include "tests/common/InstrumentFixture.h"

namespace {

using lfgen::scpi::TSession;
using lfgen::test::InstrumentFixture;
using lfgen::test::WaitUntil;

// Everything a command could change, the displays included.
struct Snapshot {
  double f_set, u_db, u0_db, fasa, swip_t;
  int kind0, kind1, ampl0, freq0, swip_fn, swip_fw, vol_l, vol_r;
  bool sig_on;
  int bar_f, bar_df, bar_umax, bar_l, bar_r, bar_fasa, radio, spin;
  bool df_down, on_down;
  QString ed_f10, ed_fn, ed_fw, st_ur, label1;
  auto Tie() const {
    return std::tie(f_set, u_db, u0_db, fasa, swip_t, kind0, kind1, ampl0, freq0, swip_fn, swip_fw,
                    vol_l, vol_r, sig_on, bar_f, bar_df, bar_umax, bar_l, bar_r, bar_fasa, radio,
                    spin, df_down, on_down, ed_f10, ed_fn, ed_fw, st_ur, label1);
  }
  bool operator==(const Snapshot& o) const { return Tie() == o.Tie(); }
};

class ScpiCommands : public InstrumentFixture {
 protected:
  Snapshot Take() const {
    return {F_Set,
            U_dB,
            U_0dB,
            Fasa,
            Swip_T,
            Ch_Kind[0],
            Ch_Kind[1],
            Ch_Ampl[0],
            Ch_Freq[0],
            Swip_Fn,
            Swip_Fw,
            Vol_L,
            Vol_R,
            Sig_On,
            ui_->ScrollBar_SetF1->Position(),
            ui_->ScrollBar_dF->Position(),
            ui_->ScrollBar_Umax->Position(),
            ui_->ScrollBar_UrLeft->Position(),
            ui_->ScrollBar_UrRight->Position(),
            ui_->ScrollBar_Fasa->Position(),
            ui_->RadioGroup_TipSignala->ItemIndex(),
            ui_->SpinEdit_Tkach->Value(),
            ui_->SB_dF->Down(),
            ui_->SB_On->Down(),
            ui_->Edit_F10->Text(),
            ui_->Edit_Fn->Text(),
            ui_->Edit_Fw->Text(),
            ui_->ST_Ur->Caption(),
            ui_->Label1->text()};
  }
};

TEST_F(ScpiCommands, IdentifiesAndReportsStatus) {
  EXPECT_EQ(Do("*IDN?"), "lfgen,lfgen,0,2.02");
  EXPECT_EQ(Do("*IDN?"), std::string("lfgen,lfgen,0,") + LFGEN_VERSION);
  EXPECT_EQ(Do("*opc?;*ESR?;SYST:VERS?"), "1;0;1999.0");
  EXPECT_EQ(Do("*STB?"), "0");
  EXPECT_EQ(Do("SYSTem:ERRor:NEXT?"), "0,\"No error\"");
  // An error shows in the status byte (queue not empty) and in the event
  // status register (command error), which *ESR? reads and clears.
  Do("FOO");
  EXPECT_EQ(Do("*STB?"), "4");
  Do("*ESE 32");
  // Summary bit and, with the answer before it waiting, message available.
  EXPECT_EQ(Do("*ESE?;*STB?"), "32;52");
  EXPECT_EQ(Do("*ESR?;*ESR?"), "32;0");
  Do("FREQ 99999");
  EXPECT_EQ(Do("*ESR?"), "16");
  Do("*CLS");
  EXPECT_EQ(Do("*STB?;SYST:ERR?"), "0;0,\"No error\"");
}

TEST_F(ScpiCommands, FrequencyGoesThroughTheDigitButtonsAndTheTick) {
  ASSERT_TRUE(Tick());
  EXPECT_EQ(Do("FREQ 1234"), "");
  // The handler ran at once: the setting and the bar; the engine and the
  // display wait for the refresh tick, as after a click.
  EXPECT_EQ(F_Set, 1234.0);
  EXPECT_EQ(ui_->ScrollBar_SetF1->Position(), -1234);
  EXPECT_EQ(Ch_Freq[0], 800);
  EXPECT_EQ(Do("FREQ?"), "1234");
  // *OPC? answers once the tick has handed the frequency on and the device
  // plays it.
  session_->Begin("*OPC?");
  EXPECT_EQ(session_->Run(), TSession::TRun::Waiting);
  ASSERT_TRUE(Tick());
  PlayAlong(true);
  ASSERT_TRUE(WaitUntil([&] { return session_->Run() == TSession::TRun::Done; }));
  PlayAlong(false);
  EXPECT_EQ(session_->Response(), "1");
  EXPECT_EQ(Ch_Freq[0], 1234);
  EXPECT_EQ(Ch_Freq[1], 1234);
  EXPECT_EQ(ui_->Edit_F10->Text(), " 1234");

  // Detune: the bar and the toggle, shown at the tick.
  Do("SOUR:FREQ 800;FREQ:DET -37;DET:STAT ON");
  ASSERT_TRUE(Tick());
  EXPECT_EQ(ui_->SB_dF->Caption(), " -37");
  EXPECT_TRUE(ui_->SB_dF->Down());
  EXPECT_EQ(ui_->Edit_F10->Text(), "  763");
  EXPECT_EQ(Ch_Freq[0], 763);
  EXPECT_EQ(Do("FREQ?;FREQ:DET?;DET:STAT?"), "763;-37;1");
  Do("FREQ:DET:STAT OFF");
  ASSERT_TRUE(Tick());
  EXPECT_EQ(Ch_Freq[0], 800);
  EXPECT_EQ(Do("FREQ?"), "800");
  // A query reads what plays at once, not what the tick has yet to show:
  // the ends of the range included.
  const std::tuple<const char*, const char*, int> playing[] = {
      {"FREQ 800;FREQ:DET -37;DET:STAT ON", "763", 763},
      {"FREQ 0;FREQ:DET -100", "-100", -100},
      {"FREQ 22000;FREQ:DET 100", "22100", 22100},
      {"FREQ:DET:STAT OFF", "22000", 22000},
  };
  for (const auto& [command, answer, hz] : playing) {
    SCOPED_TRACE(command);
    Do(command);
    EXPECT_EQ(Do("FREQ?"), answer);
    ASSERT_TRUE(Tick());
    EXPECT_EQ(Ch_Freq[0], hz);
    EXPECT_EQ(NextError(), 0);
  }

  // Every digit both ways, the ends, units and the long forms.
  const std::pair<const char*, int> cases[] = {
      {"FREQ 21999", 21999},
      {"FREQ 1", 1},
      {"FREQ MAX", 22000},
      {"FREQ 0", 0},
      {"FREQ 1.5 kHz", 1500},
      {"FREQ 440.5HZ", 440},
      {"source1:frequency:cw 441", 441},
      {"FREQ:FIX DEF", 800},
  };
  for (const auto& [command, hz] : cases) {
    SCOPED_TRACE(command);
    Do(command);
    EXPECT_EQ(F_Set, hz);
    EXPECT_EQ(ui_->ScrollBar_SetF1->Position(), -hz);
    EXPECT_EQ(NextError(), 0);
  }
  EXPECT_EQ(Do("FREQ? MIN;FREQ? MAX;FREQ:DET? MIN"), "0;22000;-100");
}

// One channel of a stereo buffer.
std::vector<int> Channel(const std::vector<int16_t>& buffer, int channel) {
  std::vector<int> samples;
  for (size_t i = static_cast<size_t>(channel); i < buffer.size(); i += 2)
    samples.push_back(buffer[i]);
  return samples;
}
int Peak(const std::vector<int>& samples) {
  int peak = 0;
  for (const int s : samples) peak = std::max(peak, std::abs(s));
  return peak;
}
int RisingCrossings(const std::vector<int>& samples) {
  int n = 0;
  for (size_t i = 1; i < samples.size(); ++i) n += samples[i - 1] < 0 && samples[i] >= 0;
  return n;
}
// RMS over peak: 0.71 for a sine, 0.83 for the band-limited square wave.
double Fullness(const std::vector<int>& samples) {
  const int peak = Peak(samples);
  if (peak == 0) return 0;
  double sum = 0;
  for (const int s : samples) sum += double(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size())) / peak;
}

TEST_F(ScpiCommands, OpcWaitsUntilTheFirstBufferWithTheChangePlays) {
  // The memory device plays a buffer only when told: while the answer
  // waits, the buffer playing (the oldest queued) lacks the change; once it
  // comes, the buffer playing holds it.
  auto playing = [&] {
    const auto buffers = device_->Buffers();
    return buffers[buffers.size() - device_->Queued()];
  };
  auto settle = [&] {
    PlayAlong(true);
    session_->Begin("*OPC?");
    const bool settled = WaitUntil(
        [&] { return session_->Run() == TSession::TRun::Done && device_->Queued() == 2; });
    PlayAlong(false);
    return settled;
  };
  struct Case {
    const char* line;
    const char* answer;
    bool tick;  // the frequency waits for the refresh tick first
    std::function<bool(const std::vector<int16_t>&)> holds;
  };
  const Case cases[] = {
      {"FREQ 1234;*OPC?", "1", true,
       [](const auto& b) { return std::abs(RisingCrossings(Channel(b, 1)) - 211) <= 2; }},
      {"VOLT -20 DB;*OPC;*ESR?", "1", false,
       [](const auto& b) { return Peak(Channel(b, 1)) < 4000; }},
      {"FUNC SQU;*WAI;FUNC?", "SQU", false,
       [](const auto& b) { return Fullness(Channel(b, 0)) > 0.78; }},
      {"OUTP OFF;*OPC?", "1", false, [](const auto& b) { return Peak(Channel(b, 0)) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Do("*RST;OUTP ON;*CLS");
    ASSERT_TRUE(settle());
    ASSERT_FALSE(c.holds(playing()));
    session_->Begin(c.line);
    if (c.tick) {
      ASSERT_EQ(session_->Run(), TSession::TRun::Waiting);
      ASSERT_TRUE(Tick());
    }
    int played = 0;
    while (session_->Run() == TSession::TRun::Waiting) {
      ASSERT_LT(played, 3) << "no answer after three buffers";
      EXPECT_FALSE(c.holds(playing())) << "the change plays, the answer waits";
      // The output thread says what plays before it writes the next buffer.
      const size_t written = device_->Buffers().size();
      ASSERT_TRUE(device_->FinishOldest());
      ASSERT_TRUE(WaitUntil([&] { return device_->Buffers().size() > written; }));
      ++played;
    }
    EXPECT_EQ(session_->Response(), c.answer);
    EXPECT_GE(played, 1);
    EXPECT_TRUE(c.holds(playing())) << "answered before the change plays";
  }

  // With the output off a change is in effect once taken: at once, the
  // frequency at the tick; the device plays nothing meanwhile.
  Do("OUTP OFF");
  ASSERT_TRUE(settle());
  EXPECT_EQ(Do("VOLT -10 DB;FUNC TRI;*OPC?"), "1");
  session_->Begin("FREQ 1000;*OPC?");
  EXPECT_EQ(session_->Run(), TSession::TRun::Waiting);
  ASSERT_TRUE(Tick());
  EXPECT_EQ(session_->Run(), TSession::TRun::Done);
  EXPECT_EQ(session_->Response(), "1");
  // A gain is the device's, in effect at once.
  Do("OUTP ON");
  ASSERT_TRUE(settle());
  EXPECT_EQ(Do("OUTP1:GAIN 9;*OPC?"), "1");
  // No device plays: the output thread has ended.
  ASSERT_TRUE(lfgen::test::EndOutputThread(*device_));
  EXPECT_EQ(Do("VOLT -3 DB;FUNC SQU;*OPC?"), "1");
}

TEST_F(ScpiCommands, SettingsRunTheHandlersAndQueriesReadTheDisplays) {
  Do("FUNC SQU");
  EXPECT_EQ(ui_->RadioGroup_TipSignala->ItemIndex(), 1);
  EXPECT_EQ(Ch_Kind[0], 2);
  EXPECT_EQ(Ch_Kind[1], 1);
  EXPECT_EQ(Do("FUNC?;:SOUR2:FUNC?"), "SQU;SIN");
  const std::pair<const char*, int> kinds[] = {
      {"FUNCtion:SHAPe UNIForm", 3}, {"func gaus", 4}, {"FUNC SWEEP", 5}, {"FUNC SIN", 1}};
  for (const auto& [command, kind] : kinds) {
    SCOPED_TRACE(command);
    Do(command);
    EXPECT_EQ(Ch_Kind[0], kind);
  }

  // Level against the reference: the operator's example, through the bar
  // and the "0dB" button.
  Do("VOLT:UNIT DB;:VOLT -20;VOLT:REF;:VOLT 10");
  EXPECT_EQ(U_0dB, -20.0);
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), -100);
  EXPECT_EQ(ui_->ST_Ur->Caption(), " 10.0 dB");
  EXPECT_EQ(Ch_Ampl[0], 5192);
  EXPECT_EQ(ui_->Label_Nrazr->text(), " 13.3 ");
  EXPECT_EQ(Do("VOLT?;VOLT:REF?;:VOLT? MAX;VOLT? MIN"), "10.0;-20.0;26.0;-60.0");
  Do("VOLT MAX");
  EXPECT_EQ(Ch_Ampl[0], 32762);
  Do("VOLT -6 DB");  // against the reference: -26 dB on the bar
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), -260);

  // The signal switch, as a click.
  Do("OUTP OFF");
  EXPECT_FALSE(ui_->SB_On->Down());
  EXPECT_EQ(ui_->SB_On->Caption(), "off");
  EXPECT_FALSE(Sig_On);
  EXPECT_EQ(Do("OUTP?;OUTPut1:STATe?"), "0;0");
  Do("OUTP:STAT 1");
  EXPECT_TRUE(Sig_On);
  EXPECT_EQ(ui_->SB_On->Caption(), "on");

  // Gains: output 1 is the bar labelled "R", output 2 the one labelled "L".
  // The device holds the volume word once the output thread has opened it
  // (on a busy machine that may come after the commands above).
  ASSERT_TRUE(lfgen::test::WaitUntil([] { return HWaveOut.load() != nullptr; }));
  Do("OUTP1:GAIN 255;:OUTP2:GAIN 0");
  EXPECT_EQ(ui_->ScrollBar_UrRight->Position(), 255);
  EXPECT_EQ(ui_->ScrollBar_UrLeft->Position(), 0);
  EXPECT_EQ(Vol_LR, 0x0000FF00u);
  EXPECT_EQ(device_->Volume(), 0x0000FF00u);
  EXPECT_EQ(ui_->Label1->text(), "0000FF00");
  EXPECT_EQ(Do("OUTP2:GAIN 7;GAIN?;:OUTP:GAIN?"), "7;255");

  // Sweep: both edits, then "*"; the period through the spin edit.
  Ch_Time[0].Store(1.5);
  Do("FREQ:STAR 500;STOP 2000");
  EXPECT_EQ(Swip_Fn, 500);
  EXPECT_EQ(Swip_Fw, 2000);
  EXPECT_EQ(ui_->Edit_Fn->Text(), "500");
  EXPECT_EQ(ui_->Edit_Fw->Text(), "2000");
  EXPECT_EQ(Ch_Time[0].Load(), 0.0);
  // An operator's invalid text in the other edit gives way to what plays.
  ui_->Edit_Fw->SetText("12a");
  ASSERT_FALSE(ui_->BitBtn_EnterSwip->isEnabled());
  Do("FREQ:STAR 700");
  EXPECT_EQ(Swip_Fn, 700);
  EXPECT_EQ(Swip_Fw, 2000);
  EXPECT_TRUE(ui_->BitBtn_EnterSwip->isEnabled());
  Do("SWE:TIME 5");
  EXPECT_EQ(ui_->SpinEdit_Tkach->Text(), "5");
  EXPECT_EQ(Swip_T, 5.0);
  EXPECT_EQ(Do("FREQ:STAR?;STOP?;:SWE:TIME?;TIME? MAX"), "700;2000;5;50");
  Do("SWE:TIME 1500 MS");
  EXPECT_EQ(Swip_T, 2.0);  // rounded to whole seconds, halves to even

  // Phase bar, shown in Label1 until the next tick.
  Do("PHAS -45");
  EXPECT_EQ(ui_->ScrollBar_Fasa->Position(), -45);
  EXPECT_EQ(Fasa, -0.45);
  EXPECT_EQ(ui_->Label1->text(), "-0.450");
  EXPECT_EQ(Do("PHASe:ADJust?"), "-45");
  EXPECT_EQ(NextError(), 0);
}

TEST_F(ScpiCommands, HeaderPathFollowsTheRules) {
  // A unit without ":" continues at the level of the one before it.
  EXPECT_EQ(Do("SOUR:FREQ:STAR 300;STOP 400;:FUNC SQU;FREQ?"), "800");
  EXPECT_EQ(Swip_Fn, 300);
  EXPECT_EQ(Swip_Fw, 400);
  EXPECT_EQ(Ch_Kind[0], 2);
  EXPECT_EQ(NextError(), 0);
  // FUNC is not below FREQ: the start is set, then the error ends the line.
  Do("FREQ:STAR 350;FUNC SIN;FREQ 900");
  EXPECT_EQ(Swip_Fn, 350);
  EXPECT_EQ(Ch_Kind[0], 2);
  EXPECT_EQ(F_Set, 800.0);
  EXPECT_EQ(NextError(), -113);
  // Common commands leave the path alone; an out-of-range value does not
  // stop the units after it.
  EXPECT_EQ(DoHeard("OUTP2:GAIN 9;*OPC?;GAIN?"), "1;9");
  Do("VOLT:UNIT DB");
  EXPECT_EQ(Do("FREQ 99999;VOLT -6;VOLT?"), "-6.0");
  EXPECT_EQ(NextError(), -222);
}

TEST_F(ScpiCommands, BadInputIsRefusedAndChangesNothing) {
  ASSERT_TRUE(Tick());
  struct Case {
    const char* line;
    int error;
  };
  const Case cases[] = {
      {"FREQ 22001", -222},
      {"FREQ -1", -222},
      {"FREQ 1e400", -222},
      {"FREQ:DET 101", -222},
      {"FREQ:STAR 22001", -222},
      {"FREQ:STOP -5", -222},
      {"VOLT 6.1 DB", -222},
      {"VOLT -80.1 DB", -222},
      {"OUTP:GAIN 256", -222},
      {"OUTP2:GAIN -1", -222},
      {"PHAS 181", -222},
      {"SWE:TIME 0", -222},
      {"SWE:TIME 51", -222},
      {"*ESE 256", -222},
      {"FUNC TRIANGL", -224},
      {"FUNC SAWTOOTH", -224},
      {"FUNC 1", -224},
      {"OUTP MAYBE", -224},
      {"FREQ ABC", -224},
      {"FREQ? 5", -224},
      {"FREQ", -109},
      {"OUTP", -109},
      {"FREQ 1,2", -108},
      {"*IDN? 1", -108},
      {"OUTP? ON", -108},
      {"VOLT:REF 3", -108},
      {"FREQU 100", -113},
      {"FRE 100", -113},
      {"FOO?", -113},
      {"SYST:ERR", -113},
      {"SYST", -113},
      {"*XYZ", -113},
      {"*IDN", -113},
      {"*RST?", -113},
      {"OUTP3 ON", -114},
      {"OUTP2 ON", -114},
      {"SOUR2:FREQ 100", -114},
      {"SOUR2:FUNC SQU", -114},
      {"SOUR0:FREQ 100", -114},
      {"FREQ 100 V", -131},
      {"FREQ 100 DB", -131},
      {"OUTP 1 HZ", -131},
      {"FREQ 1 MV", -131},
      {"PHAS 1 HZ", -131},
      {"PHAS 1 DB", -131},
      {"FREQ \"100\"", -104},
      {"FUNC 'SQU'", -104},
      {"FREQ 1$", -102},
      {"FREQ:", -102},
      {"FREQ 12a3", -102},
      {":*IDN?", -102},
      {"FREQ 1,", -102},
      {"FREQ #H10", -102},
      {"FREQ \"100", -102},
      {"FREQ-5", -102},
      {"\xff\xfe", -102},
      {"VOLT 1 VPP", -221},
      {"VOLT 5.000000", -221},
      {"APPL:SIN 1000,0.5", -221},
      {"VOLT:UNIT VRMS", -221},
      {"APPL:SIN 1000,-10 DBV", -221},
      {"APPL:SIN 30000", -222},
      {"APPL:SQU 1000,7 DB", -222},
      {"CAL:VOLT 0", -222},
      {"STAT:OPER:ENAB 32768", -222},
      {"SWE:SPAC EXP", -224},
      {"SWE:SPAC 'LOG'", -104},
      {"SWE:STAT MAYBE", -224},
      {"*OPT? 1", -108},
      {"SYST:REM?", -113},
      {"SYST:ERR:COUN", -113},
      {"STAT:PRES?", -113},
  };
  const Snapshot before = Take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Do(c.line), "");
    EXPECT_EQ(NextError(), c.error);
    EXPECT_EQ(NextError(), 0);
    EXPECT_TRUE(Take() == before);
  }
}

TEST_F(ScpiCommands, ErrorQueueHoldsTenThenOverflows) {
  for (int i = 0; i < 12; ++i) Do(i % 2 == 0 ? "FOO" : "FREQ 99999");
  std::vector<int> codes;
  for (int i = 0; i < 11; ++i) codes.push_back(NextError());
  const std::vector<int> expected = {-113, -222, -113, -222, -113, -222, -113, -222, -113, -350, 0};
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(Do("SYST:ERR?"), "0,\"No error\"");
  Do("FREQ 99999");
  EXPECT_EQ(Do("SYST:ERR?"), "-222,\"Data out of range\"");
  Do("*CLS;FOO;FREQ 1$");  // the line ends at the first command error
  EXPECT_EQ(Do("SYST:ERR?;ERR?"), "-113,\"Undefined header\";0,\"No error\"");
}

TEST_F(ScpiCommands, ResetBringsTheWindowsStartPositions) {
  const Snapshot start = Take();
  Do("FREQ 12345;FREQ:DET 50;DET:STAT ON;:FUNC GAUS;VOLT -30 DB;VOLT:REF;:VOLT 3 DB;:OUTP OFF;"
     "OUTP1:GAIN 10;:OUTP2:GAIN 20;:FREQ:STAR 100;STOP 200;:SWE:TIME 9;:PHAS 90");
  ASSERT_EQ(NextError(), 0);
  ASSERT_TRUE(Tick());
  Do("*RST");
  EXPECT_EQ(NextError(), 0);
  ASSERT_TRUE(Tick());
  EXPECT_EQ(F_Set, 800.0);
  EXPECT_EQ(Ch_Freq[0], 800);
  EXPECT_EQ(ui_->Edit_F10->Text(), "  800");
  EXPECT_EQ(ui_->ScrollBar_SetF1->Position(), start.bar_f);
  EXPECT_EQ(ui_->ScrollBar_dF->Position(), 0);
  EXPECT_FALSE(ui_->SB_dF->Down());
  EXPECT_EQ(Ch_Kind[0], 1);
  EXPECT_EQ(U_0dB, 0.0);
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), 1);
  EXPECT_EQ(ui_->ST_Ur->Caption(), "  0.1 dB");
  EXPECT_EQ(Ch_Ampl[0], 16610);
  // The one control that does not go back: a reset leaves the output off.
  EXPECT_FALSE(Sig_On);
  EXPECT_FALSE(ui_->SB_On->Down());
  EXPECT_EQ(ui_->SB_On->Caption(), "off");
  EXPECT_EQ(ui_->ScrollBar_UrLeft->Position(), 100);
  EXPECT_EQ(ui_->ScrollBar_UrRight->Position(), 100);
  EXPECT_EQ(Swip_Fn, 800);
  EXPECT_EQ(Swip_Fw, 1000);
  EXPECT_EQ(ui_->Edit_Fn->Text(), "800");
  EXPECT_EQ(ui_->Edit_Fw->Text(), "1000");
  EXPECT_EQ(Swip_T, 1.0);
  EXPECT_EQ(ui_->ScrollBar_Fasa->Position(), 0);
  EXPECT_EQ(Do("FREQ?;FUNC?;VOLT:UNIT?;REF?;:OUTP?;OUTP1:GAIN?;:OUTP2:GAIN?;:SWE:TIME?;:PHAS?"),
            "800;SIN;VPP;0.0;0;100;100;1;0");
  // From the start state too, and even while the output is on.
  Do("*RST;:OUTP ON");
  ASSERT_TRUE(Sig_On);
  Do("*RST");
  EXPECT_FALSE(Sig_On);
  EXPECT_EQ(NextError(), 0);
}

// The level that plays, in every unit: the start state's peak of 20000
// (+1.7 dB) before the bar has moved; and after *RST, whatever came before,
// the bar's start position through its handler (+0.1 dB, a peak of 16610).
TEST_F(ScpiCommands, LevelQueriesAnswerWhatPlaysAndResetIsOneState) {
  Do("CAL:VOLT 1");  // a full-scale sine is 1 V RMS
  // 20 log10 of 20000/16420 and of 20000/32768; 20000/32768 V RMS; its
  // peak-to-peak value; dBV; dBu (against 0.7746 V).
  const std::pair<const char*, const char*> start[] = {
      {"DB", "1.7"},     {"DBFS", "-4.29"}, {"VRMS", "0.61035"},
      {"VPP", "1.7263"}, {"DBV", "-4.29"},  {"DBU", "-2.07"},
  };
  for (const auto& [unit, answer] : start) {
    SCOPED_TRACE(unit);
    EXPECT_EQ(Do(std::string("VOLT:UNIT ") + unit + ";:VOLT?"), answer);
    EXPECT_EQ(Do("APPL?"), std::string("\"SIN 800,") + answer + "\"");
  }
  EXPECT_EQ(Ch_Ampl[0], 20000);
  EXPECT_EQ(ui_->ST_Ur->Caption(), "уровень");

  const char* const before[] = {"", "VOLT -30 DB", "VOLT:UNIT DB;:VOLT -20;VOLT:REF;:VOLT 3", ""};
  for (const char* line : before) {
    SCOPED_TRACE(line);
    Do(line);
    Do("*RST");
    EXPECT_EQ(Ch_Ampl[0], 16610);
    EXPECT_EQ(U_dB, 0.1);
    EXPECT_EQ(ui_->ST_Ur->Caption(), "  0.1 dB");
    EXPECT_EQ(ui_->Label_Nrazr->text(), " 15.0 ");
    EXPECT_EQ(Do("VOLT:UNIT?;:VOLT?;:VOLT:UNIT DB;:VOLT?;:VOLT:UNIT DBFS;:VOLT?"),
              "VPP;1.4337;0.1;-5.90");
    EXPECT_EQ(NextError(), 0);
  }
}

// Numbers carry SCPI's multipliers before their units; before HZ, M is
// mega. The phase bar's positions are degrees.
TEST_F(ScpiCommands, SuffixesCarryTheirMultipliers) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"FREQ 0.02 MHZ", "FREQ?", "20000"},
      {"FREQ 0.015 MAHZ", "FREQ?", "15000"},
      {"FREQ 1.5 KHZ", "FREQ?", "1500"},
      {"FREQ 2000000 UHZ", "FREQ?", "2"},
      {"FREQ:DET -0.05 KHZ", "FREQ:DET?", "-50"},
      {"SWE:TIME 3000 MS", "SWE:TIME?", "3"},
      {"SWE:TIME 4E6 US", "SWE:TIME?", "4"},
      {"CAL:VOLT 500 MV", "CAL:VOLT?", "0.5"},
      {"PHAS 90 DEG", "PHAS?", "90"},
      {"PHAS -3.14159265 RAD", "PHAS?", "-180"},
      {"PHAS 1.5707963 RAD", "PHAS?", "90"},
      {"PHAS 500 MRAD", "PHAS?", "29"},
      {"PHAS -45", "PHAS?", "-45"},
  };
  for (const auto& [set, query, answer] : cases) {
    SCOPED_TRACE(set);
    Do(set);
    EXPECT_EQ(Do(query), answer);
    EXPECT_EQ(NextError(), 0);
  }
  EXPECT_EQ(ui_->ScrollBar_Fasa->Position(), -45);
  Do("FREQ 0.03 MHZ");  // 30 kHz
  EXPECT_EQ(NextError(), -222);
}

}  // namespace
