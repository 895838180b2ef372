// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that lab scripts written for bench generators send, against
// the real main window: level units and the calibration that volts need,
// APPLy, the sweep's state, SYSTem's error queue and remote state, and the
// STATus registers with the conditions they report.
#include <QFile>
#include <QRadioButton>
#include <QRegularExpression>
#include <set>
#include <tuple>

#include "controls/RadioGroup.h"
#include "controls/ScrollBar.h"
#include "controls/SpeedButton2.h"
#include "output/WaveOut.h"
#include "tests/common/InstrumentFixture.h"

using lfgen::Ch_Renew;

namespace {

using lfgen::test::InstrumentFixture;
using lfgen::test::WaitUntil;

class ScpiScriptCommands : public InstrumentFixture {};

TEST_F(ScpiScriptCommands, LevelUnitsNeedACalibrationForVolts) {
  // Bare numbers are volts peak to peak, as on bench generators. Before the
  // calibration they are refused with what to do, volt units named too,
  // and nothing changes: a script that means volts never plays decibels.
  const std::string bare = "-221,\"Settings conflict;set CAL:VOLT or VOLT:UNIT DB\"";
  const std::string volts = "-221,\"Settings conflict;set CAL:VOLT first\"";
  EXPECT_EQ(Do("VOLT:UNIT?"), "VPP");
  const std::tuple<const char*, const char*, std::string> refused[] = {
      {"VOLT 0.1", "", bare},
      {"VOLT 5.000000", "", bare},
      {"APPL:SIN 1000,0.5", "", bare},
      {"VOLT?", "9.91E37", bare},
      {"APPL?", "\"SIN 800,9.91E37\"", bare},
      {"VOLT:UNIT VRMS;:VOLT 0.1", "", volts + "," + bare},
      {"VOLT:UNIT VPP", "", volts},
      {"VOLT:UNIT DBV", "", volts},
      {"VOLT:UNIT DBU", "", volts},
      {"VOLT 1 VPP", "", volts},
      {"VOLT 0.5 VRMS", "", volts},
      {"VOLT 100 MVPP", "", volts},
      {"VOLT -10 DBV", "", volts},
      {"VOLT 0 DBU", "", volts},
      {"APPL:SIN 1000,1 VPP", "", volts},
  };
  for (const auto& [line, answer, errors] : refused) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Do(line), answer);
    EXPECT_EQ(Do("SYST:ERR:ALL?"), errors);
    EXPECT_EQ(Do("VOLT:UNIT?;:FREQ?"), "VPP;800");
    EXPECT_EQ(ui_->ScrollBar_Umax->Position(), 1);
    EXPECT_EQ(Ch_Ampl[0], 20000);
  }
  EXPECT_EQ(Do("CAL:VOLT?"), "0");

  // A number with its unit means what it says, whatever the level unit.
  Do("VOLT -20 DB");
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), -200);
  Do("VOLT -6 DBFS");  // 16423 of 32768: the bar's 0.0 dB
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), 0);
  // A unit makes bare numbers mean it until *RST; a refused change (the
  // volts, and the 33500's DBM) leaves it as it was.
  Do("VOLT:UNIT DB;:VOLT -10");
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), -100);
  Do("VOLT:UNIT VRMS");
  Do("VOLT:UNIT DBM");
  EXPECT_EQ(Do("SYST:ERR:ALL?"), volts + ",-224,\"Illegal parameter value\"");
  Do("VOLT -12");
  EXPECT_EQ(Do("VOLT:UNIT?;:VOLT?"), "DB;-12.0");
  Do("*RST;:VOLT -3");
  EXPECT_EQ(Do("VOLT:UNIT?;:SYST:ERR?"), "VPP;" + bare);
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), 1);

  // Full scale needs no calibration: -20 dBFS is the bar's -14.0 dB, and
  // the answer is what plays (a peak of 3276 of 32768).
  Do("VOLT:UNIT DBFS;:VOLT -20");
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), -140);
  EXPECT_EQ(Ch_Ampl[0], 3276);
  EXPECT_EQ(Do("VOLT?;:VOLT? MAX;:VOLT? MIN;:VOLT:UNIT?"), "-20.00;0.00;-84.29;DBFS");
  EXPECT_EQ(NextError(), 0);

  // 0.5 V RMS at full scale. Every unit names the same level, as a unit of
  // the instrument and as a number's suffix.
  Do("CAL:VOLT 500 MV");
  EXPECT_EQ(Do("CAL:VOLT?"), "0.5");
  const std::tuple<const char*, const char*, const char*> units[] = {
      {"VRMS", "0.05", "0.049988"}, {"VPP", "0.141421", "0.14139"}, {"DBV", "-26.02", "-26.02"},
      {"DBU", "-23.80", "-23.80"},  {"DBFS", "-20", "-20.00"},      {"DB", "-14", "-14.0"},
  };
  for (const auto& [unit, value, answer] : units) {
    SCOPED_TRACE(unit);
    Do(std::string("VOLT:UNIT ") + unit + ";:VOLT MIN");
    EXPECT_EQ(Do("VOLT:UNIT?"), unit);
    Do(std::string("VOLT ") + value);
    EXPECT_EQ(ui_->ScrollBar_Umax->Position(), -140);
    EXPECT_EQ(Do("VOLT?"), answer);
    Do("VOLT:UNIT DB;:VOLT MIN");
    Do(std::string("VOLT ") + value + " " + unit);
    EXPECT_EQ(ui_->ScrollBar_Umax->Position(), -140);
    EXPECT_EQ(NextError(), 0);
  }
  // Milli and the other units of the 33500: 100 mVpp is the bar's -17.0 dB.
  Do("VOLT 100 MVPP");
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), -170);
  Do("VOLT MIN;:VOLT 100000 UVPP");
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), -170);
  // Beyond the bar is out of range, whatever the unit.
  for (const char* line : {"VOLT 0.6 VRMS", "VOLT 0 VRMS", "VOLT -1 VPP", "VOLT 1 DBFS",
                           "VOLT -90 DBFS", "VOLT 30 DBU"}) {
    SCOPED_TRACE(line);
    Do(line);
    EXPECT_EQ(NextError(), -222);
    EXPECT_EQ(ui_->ScrollBar_Umax->Position(), -170);
  }

  // The reference still counts for DB alone.
  Do("VOLT -20 DBFS;VOLT:REF;:VOLT:UNIT DB");
  EXPECT_EQ(Do("VOLT?;:VOLT:UNIT DBFS;:VOLT?"), "0.0;-20.00");

  // A reset brings VPP back; the calibration stays until the program ends.
  Do("VOLT:UNIT DBFS;*RST");
  EXPECT_EQ(Do("VOLT:UNIT?;:CAL:VOLT?"), "VPP;0.5");
  EXPECT_EQ(NextError(), 0);

  const std::pair<const char*, int> bad[] = {
      {"CAL:VOLT 0", -222},     {"CAL:VOLT -1", -222},    {"CAL:VOLT 1001", -222},
      {"CAL:VOLT MAX", -224},   {"CAL:VOLT 1 HZ", -131},  {"CAL:VOLT", -109},
      {"VOLT:UNIT MVPP", -224}, {"VOLT:UNIT 'DB'", -104}, {"VOLT:UNIT W", -224},
      {"VOLT 1 W", -131},
  };
  for (const auto& [line, error] : bad) {
    SCOPED_TRACE(line);
    Do(line);
    EXPECT_EQ(NextError(), error);
    EXPECT_EQ(Do("CAL:VOLT?;:VOLT:UNIT?"), "0.5;VPP");
  }
}

TEST_F(ScpiScriptCommands, ApplySetsKindFrequencyLevelAndSwitchesOn) {
  Do("VOLT:UNIT DB;:OUTP OFF");
  Do("APPL:SIN 1 KHZ");
  EXPECT_EQ(Ch_Kind[0], 1);
  EXPECT_EQ(F_Set, 1000.0);
  EXPECT_TRUE(Sig_On);
  EXPECT_EQ(ui_->SB_On->Caption(), "on");

  Do("OUTP OFF;:APPLy:SQUare 2000,-10");
  EXPECT_EQ(Ch_Kind[0], 2);
  EXPECT_EQ(F_Set, 2000.0);
  EXPECT_EQ(ui_->ScrollBar_Umax->Position(), -100);
  EXPECT_TRUE(Sig_On);
  EXPECT_EQ(Do("APPL?"), "\"SQU 2000,-10.0\"");

  // Noise is the Gaussian noise; what is left out stays as it was.
  Do("APPL:NOIS");
  EXPECT_EQ(Ch_Kind[0], 4);
  EXPECT_EQ(F_Set, 2000.0);
  EXPECT_EQ(Do("APPL?;:FUNC?"), "\"GAUS 2000,-10.0\";GAUS");
  // The other kinds by their FUNCtion names; DEF is the start value.
  Do("APPL:UNIF DEF,DEF");
  EXPECT_EQ(Ch_Kind[0], 3);
  EXPECT_EQ(Do("APPL?"), "\"UNIF 800,0.1\"");
  EXPECT_EQ(NextError(), 0);

  // What plays: with the detune pressed in, in the instrument's unit.
  Do("APPL:SIN 1000;:FREQ:DET -37;DET:STAT ON;:VOLT:UNIT DBFS");
  EXPECT_EQ(Do("APPL?"), "\"SIN 963,-5.90\"");  // a peak of 16610

  // A refused APPLy changes nothing, not even the switch.
  Do("VOLT:UNIT DB;:OUTP OFF");
  const std::pair<const char*, int> bad[] = {
      {"APPL:SQU 30000", -222}, {"APPL:SQU 1000,7", -222}, {"APPL:SQU 1000,-6,1", -108},
      {"APPL:SQU 'x'", -104},   {"APPL 1000", -113},       {"APPL:SQU?", -113},
      {"APPL:SAWT 1000", -113}, {"SOUR2:APPL?", -114},     {"APPL? 1", -108},
  };
  for (const auto& [line, error] : bad) {
    SCOPED_TRACE(line);
    Do(line);
    EXPECT_EQ(NextError(), error);
    EXPECT_EQ(Ch_Kind[0], 1);
    EXPECT_FALSE(Sig_On);
    EXPECT_EQ(F_Set, 1000.0);
  }
}

TEST_F(ScpiScriptCommands, KindsWithoutARadioItemPlayWithNoItemChecked) {
  Do("VOLT:UNIT DB;:FUNC PINK");
  EXPECT_EQ(Ch_Kind[0], skNoisePink);
  EXPECT_EQ(Ch_Kind[1], skSine);
  EXPECT_EQ(ui_->RadioGroup_TipSignala->ItemIndex(), -1);
  // Chosen again, the playing kind changes nothing: its memory goes on.
  const uint32_t renew = Ch_Renew[0];
  Do("FUNC PINK");
  EXPECT_EQ(Ch_Renew[0], renew);
  Do("FUNCtion:SHAPe BROWN");
  EXPECT_EQ(Ch_Renew[0], renew + 1);
  EXPECT_EQ(Do("FUNC?;:APPL?;:SOUR2:FUNC?"), "BROW;\"BROW 800,1.7\";SIN");
  // A kind with an item checks it again; NOISe is the Gaussian noise.
  Do("FUNC NOISE");
  EXPECT_EQ(ui_->RadioGroup_TipSignala->ItemIndex(), 3);
  EXPECT_EQ(Do("FUNC?"), "GAUS");
  Do("APPL:SMPT DEF,-6");
  EXPECT_EQ(Ch_Kind[0], skTwinSmpte);
  EXPECT_EQ(ui_->RadioGroup_TipSignala->ItemIndex(), -1);
  // A reset brings the sine and its item back.
  Do("*RST");
  EXPECT_EQ(Ch_Kind[0], skSine);
  EXPECT_EQ(ui_->RadioGroup_TipSignala->ItemIndex(), 0);
  EXPECT_EQ(NextError(), 0);
}

// The README's lines that play the other kinds live do, each its own kind.
TEST_F(ScpiScriptCommands, ReadmeLinesPlayTheOtherKinds) {
  QFile readme(QString(LFGEN_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(readme.readAll());
  const qsizetype section = text.indexOf("### Other signal kinds");
  ASSERT_GE(section, 0);
  const QString part = text.mid(section, text.indexOf("\n## ", section) - section);
  const QRegularExpression line("^echo '([^']*)' \\| nc -N 127\\.0\\.0\\.1 5025$",
                                QRegularExpression::MultilineOption);
  std::set<TSignalKind> played;
  for (auto match = line.globalMatch(part); match.hasNext();) {
    const std::string command = match.next().captured(1).toStdString();
    SCOPED_TRACE(command);
    Do("*RST");
    EXPECT_EQ(Do(command + ";:SYST:ERR?;:OUTP?"), "0,\"No error\";1");
    EXPECT_TRUE(played.insert(Ch_Kind[0]).second);
  }
  std::set<TSignalKind> others;
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    if (k.radio_item < 0) others.insert(k.code);
  }
  EXPECT_EQ(played, others);
}

TEST_F(ScpiScriptCommands, SweepStateSpacingAndSystemCommands) {
  Do("SWE:STAT ON");
  EXPECT_EQ(Ch_Kind[0], 5);
  EXPECT_EQ(ui_->RadioGroup_TipSignala->ItemIndex(), 4);
  EXPECT_EQ(Do("SWE:STAT?;:FUNC?"), "1;SWE");
  Do("SWE:STAT OFF");
  EXPECT_EQ(Ch_Kind[0], 1);
  // Off leaves another kind as it is.
  Do("FUNC SQU;:SWE:STAT OFF");
  EXPECT_EQ(Do("SWE:STAT?;:FUNC?"), "0;SQU");
  Do("SWE:SPAC LIN;SPAC LINear");
  EXPECT_EQ(Do("SWE:SPAC?"), "LIN");
  EXPECT_EQ(NextError(), 0);

  // The spacing: LOG while the linear sweep plays changes to the
  // logarithmic one at once, LIN back; both are sweeping.
  Do("FUNC SWE;:SWE:SPAC LOG");
  EXPECT_EQ(Ch_Kind[0], skLogSweep);
  EXPECT_EQ(ui_->RadioGroup_TipSignala->ItemIndex(), -1);
  EXPECT_EQ(Do("SWE:SPAC?;STAT?;:FUNC?;:STAT:OPER:COND?"), "LOG;1;LSW;8");
  Do("SWE:SPACing LINear");
  EXPECT_EQ(Ch_Kind[0], skSweep);
  EXPECT_EQ(ui_->RadioGroup_TipSignala->ItemIndex(), 4);
  Do("SWE:SPAC LOGARITHMIC");
  EXPECT_EQ(Ch_Kind[0], skLogSweep);
  // Off, then on again: the sweep of the chosen spacing; a spacing chosen
  // while no sweep plays is kept for the next.
  Do("SWE:STAT OFF");
  EXPECT_EQ(Do("SWE:STAT?;SPAC?;:FUNC?"), "0;LOG;SIN");
  Do("SWE:STAT ON");
  EXPECT_EQ(Ch_Kind[0], skLogSweep);
  Do("FUNC SQU;:SWE:SPAC LIN");
  EXPECT_EQ(Ch_Kind[0], skMeander);
  Do("SWE:STAT ON");
  EXPECT_EQ(Ch_Kind[0], skSweep);
  // Chosen by FUNCtion or APPLy, or by the window's item: the spacing of
  // what played last.
  Do("FUNC LSW;:FUNC SIN;:SWE:STAT ON");
  EXPECT_EQ(Ch_Kind[0], skLogSweep);
  ui_->RadioGroup_TipSignala->Button(4)->click();
  EXPECT_EQ(Do("SWE:SPAC?"), "LIN");
  Do("APPL:LSW;:FUNC SIN;:SWE:STAT ON");
  EXPECT_EQ(Ch_Kind[0], skLogSweep);
  EXPECT_EQ(NextError(), 0);
  // Anything else is refused and changes nothing; a reset is linear again.
  const std::pair<const char*, int> bad[] = {
      {"SWE:SPAC EXP", -224}, {"SWE:SPAC LOGARITHM", -224}, {"SWE:SPAC 'LOG'", -104},
      {"SWE:SPAC", -109},     {"SWE:SPAC LIN,LOG", -108},   {"SWE:SPAC? LOG", -108}};
  for (const auto& [line, error] : bad) {
    SCOPED_TRACE(line);
    Do(line);
    EXPECT_EQ(NextError(), error);
    EXPECT_EQ(Ch_Kind[0], skLogSweep);
  }
  Do("*RST");
  EXPECT_EQ(Do("SWE:SPAC?;STAT?"), "LIN;0");
  Do("SWE:STAT ON");
  EXPECT_EQ(Ch_Kind[0], skSweep);

  // Remote or local, the window stays usable.
  Do("SYST:REM;:SYST:RWL;:SYSTem:LOCal");
  EXPECT_EQ(NextError(), 0);
  EXPECT_TRUE(ui_->ScrollBar_Umax->isEnabled());
  EXPECT_EQ(Do("*OPT?"), "0");

  // The error queue: its count, then all of it at once.
  EXPECT_EQ(Do("SYST:ERR:COUN?"), "0");
  Do("FOO");
  Do("FREQ 99999");
  Do("SWE:SPAC EXP");
  EXPECT_EQ(Do("SYST:ERR:COUN?"), "3");
  EXPECT_EQ(Do("SYST:ERR:ALL?"),
            "-113,\"Undefined header\",-222,\"Data out of range\",-224,\"Illegal parameter "
            "value\"");
  EXPECT_EQ(Do("SYST:ERR:COUN?;:SYST:ERR:ALL?"), "0;0,\"No error\"");
}

TEST_F(ScpiScriptCommands, StatusRegistersReportSweepingAndNoSound) {
  ASSERT_TRUE(WaitUntil([] { return HWaveOut.load() != nullptr; }));
  EXPECT_EQ(Do("STAT:OPER:COND?;:STAT:QUES:COND?;:STAT:OPER?;:STAT:QUES?"), "0;0;0;0");

  // Sweeping: OPERation bit 3, while the sweep plays. The event is kept
  // until read; with the enable mask it shows in the status byte.
  Do("FUNC SWE");
  EXPECT_EQ(Do("STAT:OPER:COND?"), "8");
  EXPECT_EQ(Do("*STB?"), "0");
  Do("STAT:OPER:ENAB 8");
  EXPECT_EQ(Do("STAT:OPER:ENAB?"), "8");
  EXPECT_EQ(Do("*STB?"), "128");
  EXPECT_EQ(Do("STATus:OPERation:EVENt?;:STAT:OPER?"), "8;0");
  EXPECT_EQ(Do("*STB?"), "0");
  // Falling edges do not count unless asked for.
  Do("OUTP OFF");
  EXPECT_EQ(Do("STAT:OPER:COND?;:STAT:OPER?"), "0;0");
  Do("STAT:OPER:NTR 8;PTR 0;:OUTP ON");
  EXPECT_EQ(Do("STAT:OPER:COND?;:STAT:OPER?"), "8;0");
  Do("OUTP OFF");
  EXPECT_EQ(Do("STAT:OPER?"), "8");
  EXPECT_EQ(Do("STAT:OPER:NTR?;PTR?"), "8;0");
  // Preset: no enable mask, rising edges only; *CLS: no events.
  Do("STAT:PRES;:OUTP ON");
  EXPECT_EQ(Do("STAT:OPER:ENAB?;NTR?;PTR?"), "0;0;32767");
  Do("*CLS");
  EXPECT_EQ(Do("STAT:OPER?;:STAT:OPER:COND?"), "0;8");
  EXPECT_EQ(NextError(), 0);

  // No sound: QUEStionable bit 9, while no device plays (here the output
  // thread has ended).
  Do("STAT:QUES:ENAB 512");
  ASSERT_TRUE(lfgen::test::EndOutputThread(*device_));
  EXPECT_EQ(Do("STAT:QUES:COND?"), "512");
  EXPECT_EQ(Do("*STB?"), "8");
  EXPECT_EQ(Do("STAT:QUES?"), "512");
  EXPECT_EQ(Do("*STB?;:STAT:QUES:COND?"), "0;512");
  EXPECT_EQ(NextError(), 0);
}

}  // namespace
