// SPDX-License-Identifier: GPL-3.0-or-later
// One client's IEEE 488.2 session: runs the units of its lines against the
// instrument in order, keeps its error queue and status registers, and
// gathers the answers of a line into one response. The common commands and
// the status reporting live in ScpiSession.cpp, the instrument's subsystems
// in ScpiCommands.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "remote/ScpiErrors.h"
#include "remote/ScpiInstrument.h"
#include "remote/ScpiLexer.h"
#include "remote/ScpiParameters.h"
#include "remote/ScpiTree.h"

namespace lfgen::scpi {

inline constexpr size_t kMaxErrors = 10;  // error queue; then -350

// Condition bits of the status registers.
inline constexpr uint16_t kOperationSweeping = 1u << 3;    // SCPI's "sweeping"
inline constexpr uint16_t kQuestionableNoSound = 1u << 9;  // no device plays

// One client's state: its error queue, the IEEE 488.2 status bytes and the
// SCPI status registers.
class TSession {
 public:
  explicit TSession(TInstrument& instrument);

  // Starts a line. Run() then executes its units in order.
  void Begin(std::string_view line);
  enum class TRun { Done, Waiting };
  // Executes the units not yet executed. Waiting: *OPC?, *OPC or *WAI found
  // a change that is not in effect yet; call Run again once the instrument
  // has settled. Done: Response() holds the answer ("" when none).
  TRun Run();
  // The response to the line, without its terminator.
  const std::string& Response() const { return response_; }

  // Executes a line at once, for tests and the fuzzer: it never waits, so a
  // unit that would wait for the settings ends the line there.
  std::string Execute(std::string_view line);

  // Queues an error (the server's own, such as an over-long line).
  void PushError(int code);
  size_t ErrorCount() const { return errors_.size(); }
  uint8_t EventStatus() const { return esr_; }

  // Looks at the instrument's conditions and records their transitions in
  // the status registers' events; the server calls it at every refresh
  // tick, the status queries before they answer.
  void PollStatus();

 private:
  // A SCPI status register: the condition as last seen, the transitions
  // that count as events, the events since they were last read, and which
  // of them count in the status byte.
  struct TStatusRegister {
    uint16_t condition = 0;
    uint16_t event = 0;
    uint16_t enable = 0;
    uint16_t positive = 0x7FFF;
    uint16_t negative = 0;
    void Update(uint16_t now);
    void Preset();
  };

  int Dispatch(const TUnit& unit);
  int RunCommon(const TUnit& unit);
  void Answer(const std::string& text);
  uint8_t StatusByte();
  uint16_t OperationCondition() const;
  uint16_t QuestionableCondition() const;

  // The instrument's subsystems (ScpiCommands.cpp).
  int RunLeaf(const TNode& node, int output, const TUnit& unit);
  // The sweep that SWEep:STATe ON plays and SWEep:SPACing? names.
  TSignalKind ChosenSweep();
  int RunLevel(const TUnit& unit);
  int RunLevelUnit(const TUnit& unit);
  int RunCalibration(const TUnit& unit);
  int RunApply(int selector, const TUnit& unit);
  int RunErrorQueue(TLeaf leaf, const TUnit& unit);
  int RunStatus(TLeaf leaf, int which, const TUnit& unit);
  // Whether levels in `unit` cannot be had yet: a volt unit before the
  // calibration.
  bool Uncalibrated(TLevelUnit unit) const;
  // A level parameter as a position of the level bar.
  int ReadLevel(const TParameter& p, long long& position) const;
  // The level of a bar position in the instrument's unit, as queries answer
  // it: what plays for the present position, what would for a bound; SCPI's
  // not-a-number while the unit is Uncalibrated.
  std::string ShowLevel(long long position, bool playing) const;
  TLevelScale Scale() const;
  // The query of a numeric setting: `current` answers it, `bound` MIN,
  // MAX or DEF.
  template <typename Current, typename Bound>
  int QueryNumeric(const TUnit& unit, const TNumeric& range, Current current, Bound bound);
  // A numeric setting and its query, which may ask for MIN, MAX or DEF.
  template <typename Get, typename Set, typename Show>
  int Numeric(const TUnit& unit, const TNumeric& range, Get get, Set set, Show show);
  template <typename Get, typename Set>
  int Boolean(const TUnit& unit, Get get, Set set);

  TInstrument& instrument_;
  std::deque<int> errors_;
  uint8_t esr_ = 0;
  uint8_t ese_ = 0;
  uint8_t sre_ = 0;
  TStatusRegister operation_;
  TStatusRegister questionable_;
  std::vector<TUnit> units_;
  size_t next_ = 0;
  std::vector<TStep> path_;  // the current header path, from the top down
  std::string response_;
};

}  // namespace lfgen::scpi
