// SPDX-License-Identifier: GPL-3.0-or-later
#include "remote/ScpiSession.h"

#include "remote/ScpiKinds.h"

namespace lfgen::scpi {

namespace {

// Which outputs a leaf accepts in its SOURce or OUTPut suffix.
bool TakesSecondOutput(TLeaf leaf, bool query) {
  // Only Gain takes output 2 both to set and to query, and Function takes it only as a query; with
  // output 2, Dispatch turns any other leaf into kHeaderSuffixOutOfRange, so a setting query on
  // output 2 passes and a setting command does not.
  return leaf == TLeaf::Gain || (leaf == TLeaf::Function && query);
}

// Status byte bits.
constexpr uint8_t kQuestionableSummary = 0x08;
constexpr uint8_t kErrorQueueNotEmpty = 0x04;
constexpr uint8_t kMessageAvailable = 0x10;
constexpr uint8_t kEventSummary = 0x20;
constexpr uint8_t kMasterSummary = 0x40;
constexpr uint8_t kOperationSummary = 0x80;

// Event status register bits.
constexpr uint8_t kOperationComplete = 0x01;
constexpr uint8_t kQueryErrorBit = 0x04;
constexpr uint8_t kDeviceErrorBit = 0x08;
constexpr uint8_t kExecutionErrorBit = 0x10;
constexpr uint8_t kCommandErrorBit = 0x20;

// A unit that must wait until the instrument has settled.
constexpr int kWait = 1;

}  // namespace

TSession::TSession(TInstrument& instrument) : instrument_(instrument) {
  // What holds when the client comes is no event of its.
  operation_.condition = OperationCondition();
  questionable_.condition = QuestionableCondition();
}

void TSession::TStatusRegister::Update(uint16_t now) {
  // An edge counts only where its transition mask allows it: a bit going from 0 to 1 needs its bit
  // in positive, and from 1 to 0 its bit in negative. Event only gains bits here; for example,
  // condition 0 with now = kOperationSweeping and positive 0x7FFF sets that event bit.
  const auto rising = static_cast<uint16_t>(now & ~condition & positive);
  const auto falling = static_cast<uint16_t>(~now & condition & negative);
  event = static_cast<uint16_t>(event | rising | falling);
  condition = now;
}

void TSession::TStatusRegister::Preset() {
  // Condition and event are left as they are; every rising edge of the low 15 bits counts, and no
  // falling edge does.
  enable = 0;
  positive = 0x7FFF;
  negative = 0;
}

uint16_t TSession::OperationCondition() const {
  const bool sweeping = instrument_.OutputOn() && IsSweep(instrument_.Kind());
  return sweeping ? kOperationSweeping : 0;
}

uint16_t TSession::QuestionableCondition() const {
  return instrument_.NoSound() ? kQuestionableNoSound : 0;
}

void TSession::PollStatus() {
  operation_.Update(OperationCondition());
  questionable_.Update(QuestionableCondition());
}

void TSession::PushError(int code) {
  const int number = ErrorNumber(code);
  // The number's hundred decides the event status bit; for example, -113 sets 0x20 and -222 sets
  // 0x10. The bit is set even when the queue is full.
  if (number <= -100 && number > -200) esr_ |= kCommandErrorBit;
  if (number <= -200 && number > -300) esr_ |= kExecutionErrorBit;
  if (number <= -300 && number > -400) esr_ |= kDeviceErrorBit;
  if (number <= -400 && number > -500) esr_ |= kQueryErrorBit;
  // Further errors keep overwriting the same last slot, so the queue never grows past kMaxErrors.
  if (errors_.size() >= kMaxErrors) {
    // Full: the newest entry becomes the overflow, older ones stay.
    errors_.back() = kQueueOverflow;
    return;
  }
  errors_.push_back(code);
}

// With path_ cleared, the first unit of each line resolves from the root; with response_ cleared,
// answers to the previous line are not sent again.
void TSession::Begin(std::string_view line) {
  units_ = ParseMessage(line);
  next_ = 0;
  path_.clear();
  response_.clear();
}

// Run can be resumed: on kWait next_ is not advanced, so Settled's call dispatches the same unit
// again. Units run before it keep their effects and their answers in response_.
TSession::TRun TSession::Run() {
  while (next_ < units_.size()) {
    const int result = Dispatch(units_[next_]);
    if (result == kWait) return TRun::Waiting;
    ++next_;
    if (result != kNoError) {
      PushError(result);
      // After a command error the rest of the message cannot be trusted.
      if (ErrorNumber(result) <= -100 && ErrorNumber(result) > -200) break;
    }
  }
  units_.clear();
  next_ = 0;
  return TRun::Done;
}

// Execute does not resume: when a unit has to wait, the rest of the line is dropped and the
// answers so far are returned.
std::string TSession::Execute(std::string_view line) {
  Begin(line);
  if (Run() == TRun::Waiting) {
    units_.clear();
    next_ = 0;
  }
  return response_;
}

void TSession::Answer(const std::string& text) {
  // The answers to several queries in one line share one response; for example, "*OPC?;*ESE?"
  // gives "1;0" when nothing is pending and ese_ is 0.
  if (!response_.empty()) response_ += ';';
  response_ += text;
}

uint8_t TSession::StatusByte() {
  // Polling first means a condition change since the last tick is already counted in the summary
  // bits.
  PollStatus();
  uint8_t stb = 0;
  if ((questionable_.event & questionable_.enable) != 0) stb |= kQuestionableSummary;
  if (!errors_.empty()) stb |= kErrorQueueNotEmpty;
  if (!response_.empty()) stb |= kMessageAvailable;
  if ((esr_ & ese_) != 0) stb |= kEventSummary;
  if ((operation_.event & operation_.enable) != 0) stb |= kOperationSummary;
  // For example, with a non-empty error queue (0x04) and sre_ = 0x04, the result is 0x44.
  if ((stb & sre_) != 0) stb |= kMasterSummary;
  return stb;
}

int TSession::Dispatch(const TUnit& unit) {
  if (unit.error != kNoError) return unit.error;
  if (unit.common) return RunCommon(unit);

  TResolved header;
  if (const int e = Resolve(unit.mnemonics, unit.absolute, path_, header)) return e;
  // The chain may name the output at any of its steps; the last step whose node numbers the output
  // decides, and a given suffix outside 1 to max_suffix is rejected first.
  int output = 1;
  for (const TStep& step : header.chain) {
    if (step.suffix_given && (step.suffix < 1 || step.suffix > step.node->max_suffix))
      return kHeaderSuffixOutOfRange;
    if (step.node->numbers_output) output = step.suffix;
  }
  const TNode& node = *header.chain.back().node;
  // path_ moves on before the output check, so a later unit without ":" continues from this header
  // even when this unit fails.
  path_ = std::move(header.path);
  if (output != 1 && !TakesSecondOutput(node.leaf, unit.query)) return kHeaderSuffixOutOfRange;
  return RunLeaf(node, output, unit);
}

int TSession::RunCommon(const TUnit& unit) {
  const std::string& name = unit.mnemonics.front();
  const auto& params = unit.parameters;
  auto noParameters = [&] { return params.empty() ? kNoError : kParameterNotAllowed; };
  if (name == "*IDN" && unit.query) {
    if (const int e = noParameters()) return e;
    Answer("lfgen,lfgen,0," + instrument_.Version());
    return kNoError;
  }
  if (name == "*RST" && !unit.query) {
    if (const int e = noParameters()) return e;
    instrument_.Reset();
    return kNoError;
  }
  if (name == "*CLS" && !unit.query) {
    if (const int e = noParameters()) return e;
    errors_.clear();
    esr_ = 0;
    PollStatus();  // what happened up to now is cleared with the rest
    operation_.event = 0;
    questionable_.event = 0;
    return kNoError;
  }
  if (name == "*OPC" || name == "*WAI") {
    if (name == "*WAI" && unit.query) return kUndefinedHeader;
    if (const int e = noParameters()) return e;
    // Complete once every change asked for is in effect.
    if (instrument_.ChangePending()) return kWait;
    if (name == "*OPC") {
      if (unit.query) {
        Answer("1");
      } else {
        esr_ |= kOperationComplete;
      }
    }
    return kNoError;
  }
  if (name == "*ESR" && unit.query) {
    if (const int e = noParameters()) return e;
    Answer(std::to_string(esr_));
    // Reading the event status register clears it.
    esr_ = 0;
    return kNoError;
  }
  if (name == "*STB" && unit.query) {
    if (const int e = noParameters()) return e;
    Answer(std::to_string(StatusByte()));
    return kNoError;
  }
  if ((name == "*TST" || name == "*OPT") && unit.query) {
    if (const int e = noParameters()) return e;
    Answer("0");  // the self-test passed; no options installed
    return kNoError;
  }
  if (name == "*ESE" || name == "*SRE") {
    uint8_t& mask = name == "*ESE" ? ese_ : sre_;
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
  // Any other common header, or a form that is not handled such as *RST?, is undefined.
  return kUndefinedHeader;
}

}  // namespace lfgen::scpi
