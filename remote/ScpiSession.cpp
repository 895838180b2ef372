// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScpiSession.h"

#include "ScpiKinds.h"
#include "ScpiParameters.h"

namespace lfgen::scpi {

namespace {

// Which outputs a leaf accepts in its SOURce or OUTPut suffix.
bool TakesSecondOutput(TLeaf leaf, bool query) {
  return leaf == TLeaf::Gain || (leaf == TLeaf::Function && query);
}

// Event status register bits.
constexpr uint8_t kOperationComplete = 0x01;
constexpr uint8_t kQueryErrorBit = 0x04;
constexpr uint8_t kDeviceErrorBit = 0x08;
constexpr uint8_t kExecutionErrorBit = 0x10;
constexpr uint8_t kCommandErrorBit = 0x20;

// A unit that must wait for the refresh tick.
constexpr int kWait = 1;

}  // namespace

void TSession::PushError(int code) {
  if (code <= -100 && code > -200) FEsr |= kCommandErrorBit;
  if (code <= -200 && code > -300) FEsr |= kExecutionErrorBit;
  if (code <= -300 && code > -400) FEsr |= kDeviceErrorBit;
  if (code <= -400 && code > -500) FEsr |= kQueryErrorBit;
  if (FErrors.size() >= kMaxErrors) {
    // Full: the newest entry becomes the overflow, older ones stay.
    FErrors.back() = kQueueOverflow;
    return;
  }
  FErrors.push_back(code);
}

void TSession::Begin(std::string_view line) {
  FUnits = ParseMessage(line);
  FNext = 0;
  FPath.clear();
  FResponse.clear();
}

TSession::TRun TSession::Run() {
  while (FNext < FUnits.size()) {
    const int result = Dispatch(FUnits[FNext]);
    if (result == kWait) return TRun::Waiting;
    ++FNext;
    if (result != kNoError) {
      PushError(result);
      // After a command error the rest of the message cannot be trusted.
      if (result <= -100 && result > -200) break;
    }
  }
  FUnits.clear();
  FNext = 0;
  return TRun::Done;
}

std::string TSession::Execute(std::string_view line) {
  Begin(line);
  if (Run() == TRun::Waiting) {
    FUnits.clear();
    FNext = 0;
  }
  return FResponse;
}

void TSession::Answer(const std::string& text) {
  if (!FResponse.empty()) FResponse += ';';
  FResponse += text;
}

uint8_t TSession::StatusByte() const {
  uint8_t stb = 0;
  if (!FErrors.empty()) stb |= 0x04;    // error/event queue not empty
  if (!FResponse.empty()) stb |= 0x10;  // message available
  if ((FEsr & FEse) != 0) stb |= 0x20;  // standard event summary
  if ((stb & FSre) != 0) stb |= 0x40;   // master summary
  return stb;
}

int TSession::Dispatch(const TUnit& unit) {
  if (unit.error != kNoError) return unit.error;
  if (unit.common) return RunCommon(unit);

  TResolved header;
  if (const int e = Resolve(unit.mnemonics, unit.absolute, FPath, header)) return e;
  int output = 1;
  for (const TStep& step : header.chain) {
    if (step.suffixGiven && (step.suffix < 1 || step.suffix > step.node->maxSuffix))
      return kHeaderSuffixOutOfRange;
    if (step.node->numbersOutput) output = step.suffix;
  }
  const TLeaf leaf = header.chain.back().node->leaf;
  FPath = std::move(header.path);
  if (output != 1 && !TakesSecondOutput(leaf, unit.query)) return kHeaderSuffixOutOfRange;
  return RunLeaf(leaf, output, unit);
}

int TSession::RunCommon(const TUnit& unit) {
  const std::string& name = unit.mnemonics.front();
  const auto& params = unit.parameters;
  auto noParameters = [&] { return params.empty() ? kNoError : kParameterNotAllowed; };
  if (name == "*IDN" && unit.query) {
    if (const int e = noParameters()) return e;
    Answer("lfgen,lfgen,0," + FInstrument.Version());
    return kNoError;
  }
  if (name == "*RST" && !unit.query) {
    if (const int e = noParameters()) return e;
    FInstrument.Reset();
    return kNoError;
  }
  if (name == "*CLS" && !unit.query) {
    if (const int e = noParameters()) return e;
    FErrors.clear();
    FEsr = 0;
    return kNoError;
  }
  if (name == "*OPC" || name == "*WAI") {
    if (name == "*WAI" && unit.query) return kUndefinedHeader;
    if (const int e = noParameters()) return e;
    // Complete once the refresh tick has handed a new frequency on.
    if (FInstrument.FrequencyPending()) return kWait;
    if (name == "*OPC") {
      if (unit.query) {
        Answer("1");
      } else {
        FEsr |= kOperationComplete;
      }
    }
    return kNoError;
  }
  if (name == "*ESR" && unit.query) {
    if (const int e = noParameters()) return e;
    Answer(std::to_string(FEsr));
    FEsr = 0;
    return kNoError;
  }
  if (name == "*STB" && unit.query) {
    if (const int e = noParameters()) return e;
    Answer(std::to_string(StatusByte()));
    return kNoError;
  }
  if (name == "*TST" && unit.query) {
    if (const int e = noParameters()) return e;
    Answer("0");
    return kNoError;
  }
  if (name == "*ESE" || name == "*SRE") {
    uint8_t& mask = name == "*ESE" ? FEse : FSre;
    if (unit.query) {
      if (const int e = noParameters()) return e;
      Answer(std::to_string(mask));
      return kNoError;
    }
    if (params.empty()) return kMissingParameter;
    if (params.size() > 1) return kParameterNotAllowed;
    long long value = 0;
    if (const int e = ReadNumeric(params[0], {0, 255, 0, 1.0, kNoUnit}, value)) return e;
    mask = static_cast<uint8_t>(value);
    return kNoError;
  }
  return kUndefinedHeader;
}

int TSession::RunLeaf(TLeaf leaf, int output, const TUnit& unit) {
  const auto& params = unit.parameters;
  TInstrument& in = FInstrument;

  // A numeric setting and its query (which may ask for MIN, MAX or DEF).
  auto numeric = [&](const TNumeric& range, auto get, auto set, auto show) -> int {
    if (unit.query) {
      if (params.size() > 1) return kParameterNotAllowed;
      if (params.size() == 1) {
        long long bound = 0;
        if (params[0].type != TParameter::TType::Word) return kIllegalParameterValue;
        if (const int e = ReadNumeric(params[0], range, bound)) return e;
        Answer(show(bound));
        return kNoError;
      }
      Answer(show(get()));
      return kNoError;
    }
    if (params.empty()) return kMissingParameter;
    if (params.size() > 1) return kParameterNotAllowed;
    long long value = 0;
    if (const int e = ReadNumeric(params[0], range, value)) return e;
    set(value);
    return kNoError;
  };
  auto integer = [](long long v) { return std::to_string(v); };

  auto boolean = [&](auto get, auto set) -> int {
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
  };

  switch (leaf) {
    case TLeaf::Frequency:
      return numeric(
          {0, 22000, 800, 1.0, kHertz}, [&] { return in.PlayingFrequency(); },
          [&](long long v) { in.SetFrequency(static_cast<int>(v)); }, integer);
    case TLeaf::Detune:
      return numeric(
          {-100, 100, 0, 1.0, kHertz}, [&] { return in.Detune(); },
          [&](long long v) { in.SetDetune(static_cast<int>(v)); }, integer);
    case TLeaf::DetuneState:
      return boolean([&] { return in.DetuneOn(); }, [&](bool on) { in.SetDetuneOn(on); });
    case TLeaf::SweepStart:
      return numeric(
          {0, 22000, 800, 1.0, kHertz}, [&] { return in.SweepStart(); },
          [&](long long v) { in.SetSweep(static_cast<int>(v), in.SweepStop()); }, integer);
    case TLeaf::SweepStop:
      return numeric(
          {0, 22000, 1000, 1.0, kHertz}, [&] { return in.SweepStop(); },
          [&](long long v) { in.SetSweep(in.SweepStart(), static_cast<int>(v)); }, integer);
    case TLeaf::SweepTime:
      return numeric(
          {1, 50, 1, 1.0, kSeconds}, [&] { return in.SweepPeriod(); },
          [&](long long v) { in.SetSweepPeriod(static_cast<int>(v)); }, integer);
    case TLeaf::Phase:
      return numeric(
          {-180, 180, 0, 1.0, kNoUnit}, [&] { return in.Phase(); },
          [&](long long v) { in.SetPhase(static_cast<int>(v)); }, integer);
    case TLeaf::Gain:
      return numeric(
          {0, 255, 100, 1.0, kNoUnit}, [&] { return in.Gain(output); },
          [&](long long v) { in.SetGain(output, static_cast<int>(v)); }, integer);
    case TLeaf::Level: {
      // Set and shown against the reference; the bar holds the absolute level.
      const double reference = in.Reference();
      if (!unit.query && params.size() == 1 && params[0].type == TParameter::TType::Number) {
        long long position = 0;
        TParameter absolute = params[0];
        absolute.number += reference;
        if (const int e = ReadNumeric(absolute, {-800, 60, 1, 0.1, kDecibel}, position)) return e;
        in.SetLevelPosition(static_cast<int>(position));
        return kNoError;
      }
      return numeric(
          {-800, 60, 1, 0.1, kDecibel}, [&] { return in.LevelPosition(); },
          [&](long long v) { in.SetLevelPosition(static_cast<int>(v)); },
          [&](long long v) { return Fixed1(static_cast<double>(v) / 10.0 - reference); });
    }
    case TLeaf::Reference:
      if (unit.query) {
        if (!params.empty()) return kParameterNotAllowed;
        Answer(Fixed1(in.Reference()));
        return kNoError;
      }
      if (!params.empty()) return kParameterNotAllowed;
      in.StoreReference();
      return kNoError;
    case TLeaf::Function:
      if (unit.query) {
        if (!params.empty()) return kParameterNotAllowed;
        if (output == 2) {
          Answer("SIN");  // the second output always carries a sine
          return kNoError;
        }
        Answer(KindAnswer(in.Kind()));
        return kNoError;
      }
      if (params.empty()) return kMissingParameter;
      if (params.size() > 1) return kParameterNotAllowed;
      if (params[0].type == TParameter::TType::String) return kDataTypeError;
      if (params[0].type != TParameter::TType::Word) return kIllegalParameterValue;
      if (TKind kind{}; KindOfWord(params[0], kind)) {
        in.SetKind(kind);
        return kNoError;
      }
      return kIllegalParameterValue;
    case TLeaf::OutputState:
      return boolean([&] { return in.OutputOn(); }, [&](bool on) { in.SetOutputOn(on); });
    case TLeaf::Error: {
      if (!unit.query) return kUndefinedHeader;
      if (!params.empty()) return kParameterNotAllowed;
      int code = kNoError;
      if (!FErrors.empty()) {
        code = FErrors.front();
        FErrors.pop_front();
      }
      Answer(std::to_string(code) + ",\"" + ErrorText(code) + "\"");
      return kNoError;
    }
    case TLeaf::Version:
      if (!unit.query) return kUndefinedHeader;
      if (!params.empty()) return kParameterNotAllowed;
      Answer("1999.0");
      return kNoError;
    case TLeaf::None:
      break;
  }
  return kUndefinedHeader;
}

}  // namespace lfgen::scpi
