// SPDX-License-Identifier: GPL-3.0-or-later
// The instrument's subsystems: what each leaf of the header tree does.
#include <cmath>
#include <cstdio>

#include "engine/Level.h"
#include "remote/ScpiKinds.h"
#include "remote/ScpiSession.h"

namespace lfgen::scpi {

namespace {

// The settings' ranges: bounds, default (the window's start position), step.
constexpr TNumeric kFrequency = {0, 22000, 800, 1.0, kHertz};
// Each row lists the low bound, the high bound, the default, a factor and the unit. Detune runs
// from -100 to +100 Hz and starts at 0.
constexpr TNumeric kDetune = {-100, 100, 0, 1.0, kHertz};
constexpr TNumeric kSweepStart = {0, 22000, 800, 1.0, kHertz};
// The stop default of 1000 Hz differs from the start default of 800 Hz, so the default sweep is
// not empty.
constexpr TNumeric kSweepStop = {0, 22000, 1000, 1.0, kHertz};
constexpr TNumeric kSweepPeriod = {1, 50, 1, 1.0, kSeconds};
constexpr TNumeric kPhase = {-180, 180, 0, 1.0, kDegrees};
constexpr TNumeric kGain = {0, 255, 100, 1.0, kNoUnit};
// The bar counts in tenths of a dB, so -800..60 spans -80.0 dB to +6.0 dB.
constexpr TNumeric kLevelBar = {-800, 60, 1, 0.1, kNoUnit};  // tenths of a dB
constexpr TNumeric kStatusMask = {0, 32767, 0, 1.0, kNoUnit};
// 32767 sets all fifteen low bits, so by default every condition bit records a rising edge. The
// other masks start at 0.
constexpr TNumeric kPositiveTransitions = {0, 32767, 32767, 1.0, kNoUnit};

// The voltage that CALibration:VOLTage takes: RMS volts, above 0, at most
// what no sound card puts out.
constexpr double kMaxCalibration = 1000.0;

// This formatter serves as the Show argument of Numeric. It renders both current values and the
// MIN/MAX/DEF bounds of integer settings.
std::string Integer(long long v) {
  return std::to_string(v);
}

// Builds one SYSTem:ERRor? entry. For kVoltsUncalibrated (-2221), -2221 % 1000 truncates toward
// zero to -221, so the entry reads -221,"Settings conflict;set CAL:VOLT first".
std::string ErrorEntry(int code) {
  return std::to_string(ErrorNumber(code)) + ",\"" + ErrorText(code) + "\"";
}

}  // namespace

// With no parameter, the query answers current(). A single word parameter, such as MIN, MAX or
// DEF, is resolved by ReadNumeric against the range and answered through bound. More than one
// parameter is refused.
template <typename Current, typename Bound>
int TSession::QueryNumeric(const TUnit& unit, const TNumeric& range, Current current, Bound bound) {
  const auto& params = unit.parameters;
  if (params.size() > 1) return kParameterNotAllowed;
  if (params.empty()) {
    Answer(current());
    return kNoError;
  }
  long long value = 0;
  // A numeric parameter on a query, as in FREQ? 500, is an illegal value rather than a bound.
  if (params[0].type != TParameter::TType::Word) return kIllegalParameterValue;
  if (const int e = ReadNumeric(params[0], range, value)) return e;
  Answer(bound(value));
  return kNoError;
}

// The query form reuses QueryNumeric, with current() formatting get() through show. The setting
// form needs exactly one parameter. set runs only after ReadNumeric has accepted and bounded it,
// so a rejected value leaves the instrument untouched.
template <typename Get, typename Set, typename Show>
int TSession::Numeric(const TUnit& unit, const TNumeric& range, Get get, Set set, Show show) {
  const auto& params = unit.parameters;
  if (unit.query)
    return QueryNumeric(
        unit, range, [&] { return show(get()); }, show);
  if (params.empty()) return kMissingParameter;
  if (params.size() > 1) return kParameterNotAllowed;
  long long value = 0;
  if (const int e = ReadNumeric(params[0], range, value)) return e;
  set(value);
  return kNoError;
}

// Queries answer 1 or 0 and take no parameters. The setting form needs exactly one value, which
// ReadBoolean must accept before set runs.
template <typename Get, typename Set>
int TSession::Boolean(const TUnit& unit, Get get, Set set) {
  const auto& params = unit.parameters;
  if (unit.query) {
    if (!params.empty()) return kParameterNotAllowed;
    Answer(get() ? "1" : "0");
    return kNoError;
  }
  if (params.empty()) return kMissingParameter;
  if (params.size() > 1) return kParameterNotAllowed;
  bool on = false;
  if (const int e = ReadBoolean(params[0], on)) return e;
  set(on);
  return kNoError;
}

// Dispatches one header leaf. Queries call Answer, and every path returns kNoError or an error
// code for the caller. output is the header's output number, which only GAIN and FUNCtion read.
// Leaves that the switch does not handle end as kUndefinedHeader.
int TSession::RunLeaf(const TNode& node, int output, const TUnit& unit) {
  const auto& params = unit.parameters;
  TInstrument& in = instrument_;
  // Shared by leaves that take no parameters: kNoError when there are none, kParameterNotAllowed
  // otherwise.
  auto noParameters = [&] { return params.empty() ? kNoError : kParameterNotAllowed; };

  switch (node.leaf) {
    case TLeaf::Frequency:
      return Numeric(
          unit, kFrequency, [&] { return in.PlayingFrequency(); },
          [&](long long v) { in.SetFrequency(static_cast<int>(v)); }, Integer);
    case TLeaf::Detune:
      return Numeric(
          unit, kDetune, [&] { return in.Detune(); },
          [&](long long v) { in.SetDetune(static_cast<int>(v)); }, Integer);
    case TLeaf::DetuneState:
      return Boolean(
          unit, [&] { return in.DetuneOn(); }, [&](bool on) { in.SetDetuneOn(on); });
    case TLeaf::SweepStart:
      return Numeric(
          unit, kSweepStart, [&] { return in.SweepStart(); },
          [&](long long v) { in.SetSweep(static_cast<int>(v), in.SweepStop()); }, Integer);
    case TLeaf::SweepStop:
      return Numeric(
          unit, kSweepStop, [&] { return in.SweepStop(); },
          [&](long long v) { in.SetSweep(in.SweepStart(), static_cast<int>(v)); }, Integer);
    case TLeaf::SweepTime:
      return Numeric(
          unit, kSweepPeriod, [&] { return in.SweepPeriod(); },
          [&](long long v) { in.SetSweepPeriod(static_cast<int>(v)); }, Integer);
    case TLeaf::SweepState:
      // On: the sweep of the chosen spacing; off: back to the sine, if a
      // sweep was on.
      return Boolean(
          unit, [&] { return IsSweep(in.Kind()); },
          [&](bool on) {
            // ChosenSweep runs whether the state goes on or off, because it also records a sweep
            // that is already playing as the chosen one. Turning the sweep off while another kind
            // plays, such as a square, leaves that kind alone.
            const TSignalKind sweep = ChosenSweep();
            if (on) {
              in.SetKind(sweep);
            } else if (IsSweep(in.Kind())) {
              in.SetKind(skSine);
            }
          });
    case TLeaf::SweepSpacing: {
      // LINear: the linear sweep, LOGarithmic: the logarithmic one; a sweep
      // that plays changes to the other at once.
      if (unit.query) {
        if (const int e = noParameters()) return e;
        Answer(ChosenSweep() == skLogSweep ? "LOG" : "LIN");
        return kNoError;
      }
      if (params.empty()) return kMissingParameter;
      if (params.size() > 1) return kParameterNotAllowed;
      // A quoted string is a data type error, whereas an unknown word is an illegal value.
      if (params[0].type == TParameter::TType::String) return kDataTypeError;
      TSignalKind sweep = skSweep;
      if (WordIs(params[0], "LOG", "LOGARITHMIC")) {
        sweep = skLogSweep;
      } else if (!WordIs(params[0], "LIN", "LINEAR")) {
        return kIllegalParameterValue;
      }
      in.SetSweepKind(sweep);
      // Example: if a linear sweep plays, SWE:SPAC LOG switches it to the logarithmic sweep at
      // once. If a sine plays, the spacing is only remembered for a later SWE:STAT ON.
      if (IsSweep(in.Kind()) && in.Kind() != sweep) in.SetKind(sweep);
      return kNoError;
    }
    case TLeaf::Phase:
      return Numeric(
          unit, kPhase, [&] { return in.Phase(); },
          [&](long long v) { in.SetPhase(static_cast<int>(v)); }, Integer);
    case TLeaf::Gain:
      return Numeric(
          unit, kGain, [&] { return in.Gain(output); },
          [&](long long v) { in.SetGain(output, static_cast<int>(v)); }, Integer);
    case TLeaf::Level:
      return RunLevel(unit);
    case TLeaf::LevelUnit:
      return RunLevelUnit(unit);
    case TLeaf::Calibration:
      return RunCalibration(unit);
    case TLeaf::Reference:
      if (const int e = noParameters()) return e;
      // The query answers the stored reference with one decimal. The setting form presses the 0dB
      // button. Neither form takes parameters.
      if (unit.query) {
        Answer(Fixed(in.Reference(), 1));
      } else {
        in.StoreReference();
      }
      return kNoError;
    case TLeaf::Function:
      if (unit.query) {
        if (const int e = noParameters()) return e;
        // The second output always carries a sine.
        Answer(KindAnswer(output == 2 ? skSine : in.Kind()));
        return kNoError;
      }
      if (params.empty()) return kMissingParameter;
      if (params.size() > 1) return kParameterNotAllowed;
      if (params[0].type == TParameter::TType::String) return kDataTypeError;
      if (TSignalKind kind{}; KindOfWord(params[0], kind)) {
        in.SetKind(kind);
        // Choosing a sweep through FUNCtion also records its spacing, so SWE:SPAC? and a later
        // SWE:STAT ON agree with it.
        if (IsSweep(kind)) in.SetSweepKind(kind);
        return kNoError;
      }
      return kIllegalParameterValue;
    case TLeaf::Apply:
      return RunApply(node.selector, unit);
    case TLeaf::OutputState:
      return Boolean(
          unit, [&] { return in.OutputOn(); }, [&](bool on) { in.SetOutputOn(on); });
    case TLeaf::Error:
    case TLeaf::ErrorCount:
    case TLeaf::ErrorAll:
      return RunErrorQueue(node.leaf, unit);
    case TLeaf::Version:
      // VERSion is query-only, so the setting form is an undefined header.
      if (!unit.query) return kUndefinedHeader;
      if (const int e = noParameters()) return e;
      Answer("1999.0");
      return kNoError;
    case TLeaf::Remote:
      // Remote and local are one: the window stays usable either way.
      if (unit.query) return kUndefinedHeader;
      return noParameters();
    case TLeaf::StatusPreset:
    case TLeaf::StatusEvent:
    case TLeaf::StatusCondition:
    case TLeaf::StatusEnable:
    case TLeaf::StatusPositive:
    case TLeaf::StatusNegative:
      return RunStatus(node.leaf, node.selector, unit);
    // None has no action and falls through to kUndefinedHeader below.
    case TLeaf::None:
      break;
  }
  return kUndefinedHeader;
}

// ---- SWEep ------------------------------------------------------------------------

TSignalKind TSession::ChosenSweep() {
  // A sweep that plays is the chosen one, however it came to play (the
  // window's radio item too); otherwise the one chosen last.
  if (IsSweep(instrument_.Kind())) instrument_.SetSweepKind(instrument_.Kind());
  return instrument_.SweepKind();
}

// ---- Level -----------------------------------------------------------------------

TLevelScale TSession::Scale() const {
  // Bundles the stored reference and the calibration that every level conversion needs.
  return {instrument_.Reference(), instrument_.Calibration()};
}

bool TSession::Uncalibrated(TLevelUnit unit) const {
  // Volts mean nothing before the instrument knows what its output puts out.
  return IsVoltUnit(unit) && !(instrument_.Calibration() > 0);
}

int TSession::ReadLevel(const TParameter& p, long long& position) const {
  // MIN, MAX and DEF are the bar's own; a string is no level.
  if (p.type != TParameter::TType::Number) return ReadNumeric(p, kLevelBar, position);
  TLevelUnit unit = instrument_.LevelUnit();
  double factor = 1.0;
  // A bare number is in the instrument's level unit. A suffix names its own unit, and factor then
  // scales the number for a multiplier such as MVPP.
  const bool bare = p.text.empty();
  if (!bare && !LevelUnitOfName(p.text, unit, factor)) return kInvalidSuffix;
  // A number is never taken in a unit its sender may not have meant.
  if (Uncalibrated(unit)) return bare ? kBareLevelUncalibrated : kVoltsUncalibrated;
  TParameter bar;
  // BarLevel yields dB on the bar's scale. For example, 3 in DB with a reference of -10 gives -7.
  // ReadNumeric then fits that value into kLevelBar's positions and checks its range.
  bar.number = BarLevel(p.number * factor, unit, Scale());
  return ReadNumeric(bar, kLevelBar, position);
}

std::string TSession::ShowLevel(long long position, bool playing) const {
  const TLevelUnit unit = instrument_.LevelUnit();
  // SCPI's "not a number": the caller reports why.
  if (Uncalibrated(unit)) return "9.91E37";
  // The current level uses the amplitude that actually plays. A MIN/MAX/DEF bound has no amplitude
  // of its own, so one is derived from the position: position 60 is 6.0 dB.
  const int amplitude =
      playing ? instrument_.Amplitude() : AmplitudeOfLevel(static_cast<double>(position) / 10.0);
  return FormatLevel(LevelIn(unit, static_cast<int>(position), amplitude, Scale()), unit);
}

int TSession::RunLevel(const TUnit& unit) {
  const auto& params = unit.parameters;
  if (unit.query) {
    const int e = QueryNumeric(
        unit, kLevelBar, [&] { return ShowLevel(instrument_.LevelPosition(), true); },
        [&](long long bound) { return ShowLevel(bound, false); });
    // The answer (9.91E37 when uncalibrated) is still given, and only then is the missing
    // calibration reported.
    if (e == kNoError && Uncalibrated(instrument_.LevelUnit())) return kBareLevelUncalibrated;
    return e;
  }
  if (params.empty()) return kMissingParameter;
  if (params.size() > 1) return kParameterNotAllowed;
  long long position = 0;
  if (const int e = ReadLevel(params[0], position)) return e;
  // The int cast is exact because ReadLevel has already bounded the position to -800..60.
  instrument_.SetLevelPosition(static_cast<int>(position));
  return kNoError;
}

int TSession::RunLevelUnit(const TUnit& unit) {
  const auto& params = unit.parameters;
  if (unit.query) {
    if (!params.empty()) return kParameterNotAllowed;
    Answer(LevelUnitName(instrument_.LevelUnit()));
    return kNoError;
  }
  if (params.empty()) return kMissingParameter;
  if (params.size() > 1) return kParameterNotAllowed;
  if (params[0].type == TParameter::TType::String) return kDataTypeError;
  TLevelUnit levelUnit{};
  double factor = 0;
  // A unit by its name; a multiple of one (MVPP) is not a unit of its own.
  if (params[0].type != TParameter::TType::Word ||
      !LevelUnitOfName(params[0].text, levelUnit, factor) || factor != 1.0)
    return kIllegalParameterValue;
  // DB and DBFS are accepted without a calibration. Only the volt units are refused until CAL:VOLT
  // is set.
  if (Uncalibrated(levelUnit)) return kVoltsUncalibrated;
  instrument_.SetLevelUnit(levelUnit);
  return kNoError;
}

int TSession::RunCalibration(const TUnit& unit) {
  const auto& params = unit.parameters;
  if (unit.query) {
    if (!params.empty()) return kParameterNotAllowed;
    char text[64];
    // %.6G gives six significant digits, so the uncalibrated state answers 0.
    std::snprintf(text, sizeof text, "%.6G", instrument_.Calibration());
    Answer(text);
    return kNoError;
  }
  if (params.empty()) return kMissingParameter;
  if (params.size() > 1) return kParameterNotAllowed;
  double volts = 0;
  if (const int e = ReadReal(params[0], kVolts, volts)) return e;
  // The negated form also rejects a NaN, which fails both comparisons.
  if (!(volts > 0 && volts <= kMaxCalibration)) return kDataOutOfRange;
  instrument_.SetCalibration(volts);
  return kNoError;
}

// ---- APPLy -------------------------------------------------------------------------

int TSession::RunApply(int selector, const TUnit& unit) {
  const auto& params = unit.parameters;
  TInstrument& in = instrument_;
  if (unit.query) {
    // APPLy? alone: "<kind> <frequency>,<level>", what plays.
    if (selector != kApplyQuery) return kUndefinedHeader;
    if (!params.empty()) return kParameterNotAllowed;
    std::string answer = "\"";
    answer += KindAnswer(in.Kind());
    answer += ' ';
    answer += std::to_string(in.PlayingFrequency());
    answer += ',';
    answer += ShowLevel(in.LevelPosition(), true);
    answer += '"';
    Answer(answer);
    // As with VOLT?, the answer is given first and the missing calibration is reported after it.
    return Uncalibrated(in.LevelUnit()) ? kBareLevelUncalibrated : kNoError;
  }
  // The setting form needs a kind selector. Zero parameters only switch the kind and turn the
  // output on.
  if (selector == kApplyQuery) return kUndefinedHeader;
  if (params.size() > 2) return kParameterNotAllowed;
  // Every parameter is read before anything changes.
  long long hz = 0;
  long long position = 0;
  if (params.size() >= 1) {
    if (const int e = ReadNumeric(params[0], kFrequency, hz)) return e;
  }
  if (params.size() >= 2) {
    if (const int e = ReadLevel(params[1], position)) return e;
  }
  in.SetKind(selector);
  // As with FUNCtion, applying a sweep also records its spacing.
  if (IsSweep(selector)) in.SetSweepKind(selector);
  if (params.size() >= 1) in.SetFrequency(static_cast<int>(hz));
  if (params.size() >= 2) in.SetLevelPosition(static_cast<int>(position));
  // As on bench generators, APPLy switches the output on.
  in.SetOutputOn(true);
  return kNoError;
}

// ---- SYSTem:ERRor ----------------------------------------------------------------

int TSession::RunErrorQueue(TLeaf leaf, const TUnit& unit) {
  // Every error-queue leaf is query-only.
  if (!unit.query) return kUndefinedHeader;
  if (!unit.parameters.empty()) return kParameterNotAllowed;
  // The count does not drain the queue.
  if (leaf == TLeaf::ErrorCount) {
    Answer(std::to_string(errors_.size()));
    return kNoError;
  }
  std::string entries;
  // The do-while always produces at least one entry, so an empty queue answers 0,"No error". ERR?
  // pops one entry, while ERR:ALL? drains the queue into a comma-separated list.
  do {
    int code = kNoError;
    if (!errors_.empty()) {
      code = errors_.front();
      errors_.pop_front();
    }
    if (!entries.empty()) entries += ',';
    entries += ErrorEntry(code);
  } while (leaf == TLeaf::ErrorAll && !errors_.empty());
  Answer(entries);
  return kNoError;
}

// ---- STATus ------------------------------------------------------------------------

int TSession::RunStatus(TLeaf leaf, int which, const TUnit& unit) {
  // PRESet resets both registers together and has no query form.
  if (leaf == TLeaf::StatusPreset) {
    if (unit.query) return kUndefinedHeader;
    if (!unit.parameters.empty()) return kParameterNotAllowed;
    operation_.Preset();
    questionable_.Preset();
    return kNoError;
  }
  // which chooses between the two registers: kOperationRegister selects the operation register,
  // and any other value selects the questionable one.
  TStatusRegister& reg = which == kOperationRegister ? operation_ : questionable_;
  if (leaf == TLeaf::StatusEvent || leaf == TLeaf::StatusCondition) {
    if (!unit.query) return kUndefinedHeader;
    if (!unit.parameters.empty()) return kParameterNotAllowed;
    // PollStatus runs before either register is read.
    PollStatus();
    if (leaf == TLeaf::StatusCondition) {
      Answer(std::to_string(reg.condition));
    } else {
      Answer(std::to_string(reg.event));  // read and cleared
      reg.event = 0;
    }
    return kNoError;
  }
  // Numeric reads and writes the chosen mask through this reference. The 0..32767 ranges keep the
  // uint16_t cast exact.
  uint16_t& mask = leaf == TLeaf::StatusEnable     ? reg.enable
                   : leaf == TLeaf::StatusPositive ? reg.positive
                                                   : reg.negative;
  const TNumeric& range = leaf == TLeaf::StatusPositive ? kPositiveTransitions : kStatusMask;
  return Numeric(
      unit, range, [&] { return mask; }, [&](long long v) { mask = static_cast<uint16_t>(v); },
      Integer);
}

}  // namespace lfgen::scpi
