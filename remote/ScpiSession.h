// SPDX-License-Identifier: GPL-3.0-or-later
// One client's IEEE 488.2 session: runs the units of its lines against the
// instrument in order, keeps its error queue and status registers, and
// gathers the answers of a line into one response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ScpiErrors.h"
#include "ScpiInstrument.h"
#include "ScpiLexer.h"
#include "ScpiTree.h"

namespace lfgen::scpi {

inline constexpr size_t kMaxErrors = 10;  // error queue; then -350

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
  int RunLeaf(TLeaf leaf, int output, const TUnit& unit);
  void Answer(const std::string& text);
  uint8_t StatusByte() const;

  TInstrument& FInstrument;
  std::deque<int> FErrors;
  uint8_t FEsr = 0;
  uint8_t FEse = 0;
  uint8_t FSre = 0;
  std::vector<TUnit> FUnits;
  size_t FNext = 0;
  std::vector<TStep> FPath;  // the current header path, from the top down
  std::string FResponse;
};

}  // namespace lfgen::scpi
