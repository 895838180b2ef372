// SPDX-License-Identifier: GPL-3.0-or-later
// SCPI remote control: the command language, without Qt and without a window.
//
// A line from a client is one program message: message units separated by
// ";", each a header (long or short mnemonics, any case, an optional numeric
// suffix, "?" for a query) and comma-separated parameters. A unit without a
// leading ":" continues from the path of the unit before it, as SCPI wants.
// The table of commands and what each one does lives in ScpiParser.cpp; the
// instrument behind them is an interface, so the window drives the real one
// and the fuzz target a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace lfgen::scpi {

// Error and event codes with their standard texts.
enum TErrorCode : int {
  kNoError = 0,
  kCommandError = -100,
  kSyntaxError = -102,
  kDataTypeError = -104,
  kParameterNotAllowed = -108,
  kMissingParameter = -109,
  kUndefinedHeader = -113,
  kHeaderSuffixOutOfRange = -114,
  kInvalidSuffix = -131,
  kDataOutOfRange = -222,
  kIllegalParameterValue = -224,
  kQueueOverflow = -350,
  kInputBufferOverrun = -363,
};
const char* ErrorText(int code);

// Limits a client cannot push past.
inline constexpr size_t kMaxErrors = 10;        // error queue; then -350
inline constexpr size_t kMaxLineLength = 4096;  // bytes of one line, terminator excluded

// Signal kinds of the first output, in the order of the window's radio group.
enum class TKind { Sine, Square, NoiseUniform, NoiseGauss, Sweep };

// The generator as the commands see it. Every setter runs the window's own
// handlers; every getter reads what the window shows.
class TInstrument {
 public:
  virtual ~TInstrument() = default;

  virtual std::string Version() const = 0;
  // Brings the controls back to the window's start positions.
  virtual void Reset() = 0;
  // A frequency setting that the refresh tick has not handed on yet.
  virtual bool FrequencyPending() const = 0;

  virtual int Frequency() const = 0;  // whole hertz, 0..22000
  virtual void SetFrequency(int hz) = 0;
  virtual int Detune() const = 0;  // -100..100 Hz
  virtual void SetDetune(int hz) = 0;
  virtual bool DetuneOn() const = 0;
  virtual void SetDetuneOn(bool on) = 0;

  virtual TKind Kind() const = 0;
  virtual void SetKind(TKind kind) = 0;
  virtual int SweepStart() const = 0;
  virtual int SweepStop() const = 0;
  virtual void SetSweep(int startHz, int stopHz) = 0;
  virtual int SweepPeriod() const = 0;  // 1..50 s
  virtual void SetSweepPeriod(int seconds) = 0;

  virtual int LevelPosition() const = 0;  // level bar: tenths of a dB, -800..60
  virtual void SetLevelPosition(int tenths) = 0;
  virtual double Reference() const = 0;  // dB on the bar's scale
  virtual void StoreReference() = 0;     // the "0dB" button

  virtual bool OutputOn() const = 0;
  virtual void SetOutputOn(bool on) = 0;
  virtual int Gain(int output) const = 0;  // output 1 or 2, 0..255
  virtual void SetGain(int output, int gain) = 0;
  virtual int Phase() const = 0;  // phase bar, -180..180
  virtual void SetPhase(int position) = 0;
};

// One parameter of a message unit.
struct TParameter {
  enum class TType { Number, Word, String };
  TType type = TType::Number;
  double number = 0;
  std::string text;  // the word (upper case), the string's content, or a number's unit suffix
};

// One message unit as read from the line.
struct TUnit {
  int error = kNoError;   // a syntax error found while reading it
  bool common = false;    // "*IDN?" and its kind
  bool absolute = false;  // began with ":"
  bool query = false;
  std::vector<std::string> mnemonics;  // upper case, suffix digits included
  std::vector<TParameter> parameters;
};

// Splits one line (no terminator) into its message units. Reading stops at the
// first unit with a syntax error, which is the last one returned.
std::vector<TUnit> ParseMessage(std::string_view line);

// One client's state: its error queue and the IEEE 488.2 status bytes.
class TSession {
 public:
  explicit TSession(TInstrument& instrument) : FInstrument(instrument) {}

  // Starts a line. Run() then executes its units in order.
  void Begin(std::string_view line);
  enum class TRun { Done, Waiting };
  // Executes the units not yet executed. Waiting: *OPC? or *WAI found a
  // frequency setting the refresh tick has not yet handed on; call Run again
  // after the tick. Done: Response() holds the answer ("" when none).
  TRun Run();
  // The response to the line, without its terminator.
  const std::string& Response() const { return FResponse; }

  // Executes a line at once, for tests and the fuzzer: it never waits, so a
  // unit that would wait for the tick ends the line there.
  std::string Execute(std::string_view line);

  // Queues an error (the server's own, such as an over-long line).
  void PushError(int code);
  size_t ErrorCount() const { return FErrors.size(); }
  uint8_t EventStatus() const { return FEsr; }

 private:
  int Dispatch(const TUnit& unit);
  int RunCommon(const TUnit& unit);
  int RunLeaf(int leaf, int output, const TUnit& unit);
  void Answer(const std::string& text);
  uint8_t StatusByte() const;

  TInstrument& FInstrument;
  std::deque<int> FErrors;
  uint8_t FEsr = 0;
  uint8_t FEse = 0;
  uint8_t FSre = 0;
  std::vector<TUnit> FUnits;
  size_t FNext = 0;
  std::vector<int> FPath;  // nodes of the current header path, root first
  std::vector<int> FPathSuffix;
  std::string FResponse;
};

}  // namespace lfgen::scpi
