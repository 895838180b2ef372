// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScpiParser.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace lfgen::scpi {

// Maps a queue code to the text that SYSTem:ERRor? sends after it. A code without a case here
// reads as 'Command error'.
const char* ErrorText(int code) {
  switch (code) {
    case kNoError:
      return "No error";
    case kCommandError:
      return "Command error";
    case kSyntaxError:
      return "Syntax error";
    case kDataTypeError:
      return "Data type error";
    case kParameterNotAllowed:
      return "Parameter not allowed";
    case kMissingParameter:
      return "Missing parameter";
    case kUndefinedHeader:
      return "Undefined header";
    case kHeaderSuffixOutOfRange:
      return "Header suffix out of range";
    case kInvalidSuffix:
      return "Invalid suffix";
    case kDataOutOfRange:
      return "Data out of range";
    case kIllegalParameterValue:
      return "Illegal parameter value";
    case kQueueOverflow:
      return "Queue overflow";
    case kInputBufferOverrun:
      return "Input buffer overrun";
    default:
      return "Command error";
  }
}

namespace {

// ---- Reading a line ----------------------------------------------------------

// IEEE 488.2 white space: every control character but the newline, and space.
bool IsSpace(char c) {
  // Casting to unsigned keeps high bytes out of the white-space class. NUL counts as space, so
  // AtEnd is tested first wherever this meets the end of the line.
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 && u != '\n';
}
bool IsAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Walks one line forward as a string_view, so the line must stay alive while Unit is called.
class TReader {
 public:
  explicit TReader(std::string_view line) : FLine(line) {}

  bool AtEnd() const { return FPos >= FLine.size(); }
  // At the end Peek yields '\0', which every character test below refuses, so the loops need no
  // extra bounds check.
  char Peek() const { return AtEnd() ? '\0' : FLine[FPos]; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(FLine[FPos])) ++FPos;
  }
  bool AtUnitEnd() const { return AtEnd() || Peek() == ';'; }

  // A mnemonic: a letter, then letters, digits and underscores.
  bool Mnemonic(std::string& out) {
    // Copies the mnemonic in upper case. This is what makes headers, words and suffixes
    // case-insensitive for the comparisons in this file.
    if (!IsAlpha(Peek())) return false;
    out.clear();
    while (!AtEnd() && (IsAlpha(Peek()) || IsDigit(Peek()) || Peek() == '_')) {
      out += Upper(FLine[FPos++]);
    }
    return true;
  }

  // One unit up to (not including) its ";" or the end.
  TUnit Unit() {
    TUnit unit;
    unit.error = UnitBody(unit);
    return unit;
  }

  void Skip() { ++FPos; }

 private:
  // The code returned here becomes the unit's error. A header is '*' and one mnemonic, or
  // mnemonics joined by ':', then an optional '?'.
  int UnitBody(TUnit& unit) {
    if (Peek() == ':') {
      unit.absolute = true;
      ++FPos;
    }
    std::string word;
    // A '*' after a leading ':' is not taken as common, and Mnemonic then fails on it with a
    // syntax error.
    if (Peek() == '*' && !unit.absolute) {
      ++FPos;
      unit.common = true;
      if (!Mnemonic(word)) return kSyntaxError;
      unit.mnemonics.push_back("*" + word);
    } else {
      if (!Mnemonic(word)) return kSyntaxError;
      unit.mnemonics.push_back(word);
      while (Peek() == ':') {
        ++FPos;
        if (!Mnemonic(word)) return kSyntaxError;
        unit.mnemonics.push_back(word);
      }
    }
    if (Peek() == '?') {
      unit.query = true;
      ++FPos;
    }
    if (AtUnitEnd()) return kNoError;
    // Parameters need white space after the header: 'GAIN,5' is a syntax error.
    if (!IsSpace(Peek())) return kSyntaxError;
    SkipSpace();
    if (AtUnitEnd()) return kNoError;
    for (;;) {
      TParameter parameter;
      if (const int error = Parameter(parameter)) return error;
      unit.parameters.push_back(std::move(parameter));
      SkipSpace();
      if (AtUnitEnd()) return kNoError;
      if (Peek() != ',') return kSyntaxError;
      ++FPos;
      SkipSpace();
    }
  }

  // The parameter must be followed by white space, ",", ";" or the end.
  bool Separated() const { return AtEnd() || IsSpace(Peek()) || Peek() == ',' || Peek() == ';'; }

  // The first character picks the type: a quote for a string, a letter for a word, a digit, sign
  // or point for a number.
  int Parameter(TParameter& p) {
    const char c = Peek();
    if (c == '"' || c == '\'') {
      ++FPos;
      p.type = TParameter::TType::String;
      for (;;) {
        if (AtEnd()) return kSyntaxError;
        const char d = FLine[FPos++];
        if (d == c) {
          if (Peek() != c) break;
          ++FPos;  // a doubled quote stands for one
        }
        p.text += d;
      }
      return Separated() ? kNoError : kSyntaxError;
    }
    if (IsAlpha(c)) {
      p.type = TParameter::TType::Word;
      Mnemonic(p.text);
      return Separated() ? kNoError : kSyntaxError;
    }
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') return Number(p);
    return kSyntaxError;
  }

  // Digits before and after the point are counted together, so '.5' and '5.' both read, while '.'
  // alone is a syntax error.
  int Number(TParameter& p) {
    p.type = TParameter::TType::Number;
    const size_t begin = FPos;
    if (Peek() == '+' || Peek() == '-') ++FPos;
    size_t digits = 0;
    while (IsDigit(Peek())) ++FPos, ++digits;
    if (Peek() == '.') {
      ++FPos;
      while (IsDigit(Peek())) ++FPos, ++digits;
    }
    if (digits == 0) return kSyntaxError;
    // An exponent only when digits follow; otherwise the E begins a unit.
    if (Peek() == 'E' || Peek() == 'e') {
      // The E becomes an exponent only if digits follow, with an optional sign. Otherwise it is
      // left as the start of a unit such as 'EX'.
      size_t look = FPos + 1;
      if (look < FLine.size() && (FLine[look] == '+' || FLine[look] == '-')) ++look;
      if (look < FLine.size() && IsDigit(FLine[look])) {
        FPos = look;
        while (IsDigit(Peek())) ++FPos;
      }
    }
    std::string_view text = FLine.substr(begin, FPos - begin);
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
      // Beyond a double: as good as infinite, or as good as zero.
      const bool negative = text.front() == '-';
      // The E is always followed by a sign or digit here, so the index after it is inside the
      // text.
      const bool tiny = text.find_first_of("eE") != std::string_view::npos &&
                        text[text.find_first_of("eE") + 1] == '-';
      value = tiny ? 0.0
                   : (negative ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::infinity());
    } else if (ec != std::errc() || end != text.data() + text.size()) {
      return kSyntaxError;
    }
    p.number = value;
    // A unit may follow, after white space or none.
    const size_t before = FPos;
    SkipSpace();
    if (IsAlpha(Peek())) {
      while (IsAlpha(Peek())) p.text += Upper(FLine[FPos++]);
    } else {
      FPos = before;
    }
    return Separated() ? kNoError : kSyntaxError;
  }

  std::string_view FLine;
  size_t FPos = 0;
};

// ---- The command tree ----------------------------------------------------------

enum TLeaf {
  // Marks nodes that only group others. Match never ends on one, so a header stopping at SWEep
  // alone is undefined.
  lfNone = -1,
  lfFrequency,
  lfDetune,
  lfDetuneState,
  lfSweepStart,
  lfSweepStop,
  lfFunction,
  lfSweepTime,
  lfLevel,
  lfReference,
  lfPhase,
  lfOutputState,
  lfGain,
  lfError,
  lfVersion,
};

// One node of the header tree, linked to its parent by its index in kNodes, with index 0 as the
// root. A header resolves to the leaf of the last node on its chain.
struct TNode {
  int parent;
  const char* longName;
  const char* shortName;
  bool optional;  // may be left out of a header
  // The largest numeric suffix the node accepts; only SOURce and OUTPut take 2.
  int maxSuffix;
  TLeaf leaf;
};

// The indices in kNodes of SOURce and OUTPut, whose suffix picks the output. They must follow the
// table if its rows move.
constexpr int kSource = 1;
constexpr int kOutput = 20;

// clang-format off
constexpr TNode kNodes[] = {
  /*  0 */ {-1, "", "", false, 1, lfNone},
  /*  1 */ {0, "SOURCE", "SOUR", true, 2, lfNone},
  /*  2 */ {1, "FREQUENCY", "FREQ", false, 1, lfFrequency},
  /*  3 */ {2, "CW", "CW", false, 1, lfFrequency},
  /*  4 */ {2, "FIXED", "FIX", false, 1, lfFrequency},
  /*  5 */ {2, "DETUNE", "DET", false, 1, lfDetune},
  /*  6 */ {5, "STATE", "STAT", false, 1, lfDetuneState},
  /*  7 */ {2, "START", "STAR", false, 1, lfSweepStart},
  /*  8 */ {2, "STOP", "STOP", false, 1, lfSweepStop},
  /*  9 */ {1, "FUNCTION", "FUNC", false, 1, lfFunction},
  /* 10 */ {9, "SHAPE", "SHAP", true, 1, lfFunction},
  /* 11 */ {1, "SWEEP", "SWE", false, 1, lfNone},
  /* 12 */ {11, "TIME", "TIME", false, 1, lfSweepTime},
  /* 13 */ {1, "VOLTAGE", "VOLT", false, 1, lfLevel},
  /* 14 */ {13, "LEVEL", "LEV", true, 1, lfLevel},
  /* 15 */ {14, "IMMEDIATE", "IMM", true, 1, lfLevel},
  /* 16 */ {15, "AMPLITUDE", "AMPL", true, 1, lfLevel},
  /* 17 */ {13, "REFERENCE", "REF", false, 1, lfReference},
  /* 18 */ {1, "PHASE", "PHAS", false, 1, lfPhase},
  /* 19 */ {18, "ADJUST", "ADJ", true, 1, lfPhase},
  /* 20 */ {0, "OUTPUT", "OUTP", false, 2, lfOutputState},
  /* 21 */ {20, "STATE", "STAT", true, 1, lfOutputState},
  /* 22 */ {20, "GAIN", "GAIN", false, 1, lfGain},
  /* 23 */ {0, "SYSTEM", "SYST", false, 1, lfNone},
  /* 24 */ {23, "ERROR", "ERR", false, 1, lfError},
  /* 25 */ {24, "NEXT", "NEXT", true, 1, lfError},
  /* 26 */ {23, "VERSION", "VERS", false, 1, lfVersion},
};
// clang-format on
constexpr int kNodeCount = static_cast<int>(sizeof(kNodes) / sizeof(kNodes[0]));

// A header mnemonic split into its letters and its numeric suffix.
struct TMnemonic {
  std::string name;  // letters only
  int suffix = 1;
  bool suffixGiven = false;
  bool valid = true;  // letters, then digits only
};

// 'SOUR2' gives SOUR with suffix 2 given, and 'FREQ' gives suffix 1 not given. Digits are capped
// at 1000, so a long run cannot overflow yet still exceeds every maxSuffix. A letter after a
// digit, or an underscore, makes the mnemonic invalid.
TMnemonic SplitMnemonic(const std::string& text) {
  TMnemonic m;
  size_t i = 0;
  while (i < text.size() && IsAlpha(text[i])) ++i;
  m.name = text.substr(0, i);
  if (i == text.size()) return m;
  m.suffixGiven = true;
  long long suffix = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) {
      m.valid = false;
      return m;
    }
    suffix = std::min<long long>(suffix * 10 + (text[i] - '0'), 1000);
  }
  m.suffix = static_cast<int>(suffix);
  return m;
}

// Only the short form or the long form, nothing between (SCPI's rule).
bool NameMatches(const TNode& node, const std::string& name) {
  return name == node.shortName || name == node.longName;
}

// One node on a resolved chain: the suffix in force, whether the header spelled it, and whether
// the node was named or filled in as optional.
struct TStep {
  int node;
  int suffix;
  bool suffixGiven;
  bool explicitly;
};

// A depth-first search with backtracking. It extends chain from node over names[i..], pops each
// step that leads nowhere, and on success leaves the full chain ending at a leaf.
bool Match(int node, size_t i, const std::vector<TMnemonic>& names, std::vector<TStep>& chain) {
  if (i == names.size()) {
    // With all names used, a leaf ends the search. A grouping node can still finish through an
    // optional child.
    if (kNodes[node].leaf != lfNone) return true;
    for (int c = 0; c < kNodeCount; ++c) {
      if (kNodes[c].parent != node || !kNodes[c].optional) continue;
      chain.push_back({c, 1, false, false});
      if (Match(c, i, names, chain)) return true;
      chain.pop_back();
    }
    return false;
  }
  // Named children are tried before optional ones, so an explicit match wins. An invalid mnemonic
  // can only be passed by way of optional nodes.
  if (names[i].valid) {
    for (int c = 0; c < kNodeCount; ++c) {
      if (kNodes[c].parent != node || !NameMatches(kNodes[c], names[i].name)) continue;
      chain.push_back({c, names[i].suffix, names[i].suffixGiven, true});
      if (Match(c, i + 1, names, chain)) return true;
      chain.pop_back();
    }
  }
  // An optional node may be left out of the header. 'FREQ' from the root goes through SOURce as an
  // implicit step with suffix 1.
  for (int c = 0; c < kNodeCount; ++c) {
    if (kNodes[c].parent != node || !kNodes[c].optional) continue;
    chain.push_back({c, 1, false, false});
    if (Match(c, i, names, chain)) return true;
    chain.pop_back();
  }
  return false;
}

// ---- Parameters --------------------------------------------------------------

struct TUnitScale {
  const char* name;
  double factor;
};
// Suffixes are compared whole against these names only, which is why KHZ and MS are listed with
// their factors. Any other prefix, such as MHZ, is an invalid suffix here.
constexpr TUnitScale kHertz[] = {{"HZ", 1.0}, {"KHZ", 1000.0}, {nullptr, 0}};
// The level accepts the dB suffix and no other.
constexpr TUnitScale kDecibel[] = {{"DB", 1.0}, {nullptr, 0}};
constexpr TUnitScale kSeconds[] = {{"S", 1.0}, {"MS", 0.001}, {nullptr, 0}};
constexpr TUnitScale kNoUnit[] = {{nullptr, 0}};

// A numeric setting: its range in steps of `step` units, its default.
struct TNumeric {
  // min, max and def are counted in steps, not in the parameter's unit.
  long long min;
  long long max;
  long long def;
  double step;  // one position in the parameter's unit
  const TUnitScale* units;
};

bool WordIs(const TParameter& p, const char* shortForm, const char* longForm) {
  return p.type == TParameter::TType::Word && (p.text == shortForm || p.text == longForm);
}

// Reads a numeric parameter into whole steps; MIN, MAX and DEF give the
// bounds and the default. Values are rounded to the step, halves to even.
int ReadNumeric(const TParameter& p, const TNumeric& range, long long& out) {
  if (p.type == TParameter::TType::String) return kDataTypeError;
  if (p.type == TParameter::TType::Word) {
    if (WordIs(p, "MIN", "MINIMUM")) {
      out = range.min;
    } else if (WordIs(p, "MAX", "MAXIMUM")) {
      out = range.max;
    } else if (WordIs(p, "DEF", "DEFAULT")) {
      out = range.def;
    } else {
      return kIllegalParameterValue;
    }
    return kNoError;
  }
  double factor = 1.0;
  if (!p.text.empty()) {
    // Exact lookup up to the entry with a null name; '5 HZ' and '5HZ' both arrive with suffix HZ.
    const TUnitScale* u = range.units;
    while (u->name != nullptr && p.text != u->name) ++u;
    if (u->name == nullptr) return kInvalidSuffix;
    factor = u->factor;
  }
  // With a step of 0.1 dB, -13 dB becomes -130 positions. nearbyint absorbs the binary error of
  // the division.
  const double steps = std::nearbyint(p.number * factor / range.step);
  if (!(steps >= static_cast<double>(range.min) && steps <= static_cast<double>(range.max)))
    return kDataOutOfRange;
  out = static_cast<long long>(steps);
  return kNoError;
}

// A number with a suffix is refused, and a value that rounds to 0 is off, so 0.4 turns the setting
// off.
int ReadBoolean(const TParameter& p, bool& out) {
  if (p.type == TParameter::TType::String) return kDataTypeError;
  if (p.type == TParameter::TType::Word) {
    if (p.text == "ON") {
      out = true;
    } else if (p.text == "OFF") {
      out = false;
    } else {
      return kIllegalParameterValue;
    }
    return kNoError;
  }
  if (!p.text.empty()) return kInvalidSuffix;
  if (!std::isfinite(p.number)) return kIllegalParameterValue;
  out = std::nearbyint(p.number) != 0.0;
  return kNoError;
}

// One decimal. A small negative value that prints as '-0.0' is shown as '0.0'.
std::string Fixed1(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string s = text;
  if (s == "-0.0") s = "0.0";
  return s;
}

// The names that FUNCtion takes in either form; the query answers the short form.
struct TKindName {
  TKind kind;
  const char* shortForm;
  const char* longForm;
};
constexpr TKindName kKinds[] = {
    {TKind::Sine, "SIN", "SINUSOID"},         {TKind::Square, "SQU", "SQUARE"},
    {TKind::NoiseUniform, "UNIF", "UNIFORM"}, {TKind::NoiseGauss, "GAUS", "GAUSSIAN"},
    {TKind::Sweep, "SWE", "SWEEP"},
};

// Which outputs a leaf accepts in its SOURce or OUTPut suffix.
bool TakesSecondOutput(TLeaf leaf, bool query) {
  // Every other leaf refuses a second output, so 'SOUR2:FREQ 100' is a header suffix error, while
  // 'OUTP2:GAIN 50' and 'SOUR2:FUNC?' pass.
  return leaf == lfGain || (leaf == lfFunction && query);
}

// Event status register bits.
constexpr uint8_t kOperationComplete = 0x01;
// Event status register bits that PushError sets by the hundreds range of a code.
constexpr uint8_t kQueryErrorBit = 0x04;
constexpr uint8_t kDeviceErrorBit = 0x08;
constexpr uint8_t kExecutionErrorBit = 0x10;
constexpr uint8_t kCommandErrorBit = 0x20;

// A unit that must wait for the refresh tick.
constexpr int kWait = 1;

}  // namespace

std::vector<TUnit> ParseMessage(std::string_view line) {
  std::vector<TUnit> units;
  TReader reader(line);
  for (;;) {
    reader.SkipSpace();
    if (reader.AtEnd()) break;
    if (reader.Peek() == ';') {  // an empty unit says nothing
      reader.Skip();
      continue;
    }
    units.push_back(reader.Unit());
    // After a unit with an error nothing more is read, so that unit is always the last one
    // returned.
    if (units.back().error != kNoError) break;
    if (!reader.AtEnd()) reader.Skip();  // the ";"
  }
  return units;
}

void TSession::PushError(int code) {
  // The event status bit for the code's class is set before the queue is looked at, so it is set
  // even for an error that the queue has no room for.
  if (code <= -100 && code > -200) FEsr |= kCommandErrorBit;
  if (code <= -200 && code > -300) FEsr |= kExecutionErrorBit;
  if (code <= -300 && code > -400) FEsr |= kDeviceErrorBit;
  if (code <= -400 && code > -500) FEsr |= kQueryErrorBit;
  // Once kMaxErrors entries are queued the queue stops growing, and each further error only
  // rewrites the last slot.
  if (FErrors.size() >= kMaxErrors) {
    // Full: the newest entry becomes the overflow, older ones stay.
    FErrors.back() = kQueueOverflow;
    return;
  }
  FErrors.push_back(code);
}

// Each message starts at the root with an empty answer. Queued errors and the status registers
// carry over from earlier messages.
void TSession::Begin(std::string_view line) {
  FUnits = ParseMessage(line);
  FNext = 0;
  FPath.clear();
  FPathSuffix.clear();
  FResponse.clear();
}

// Dispatches units from FNext on. A unit that must wait returns without advancing FNext, so a
// later call to Run dispatches that same unit again, with the earlier answers still in FResponse.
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
  // Clearing here means a further call to Run does nothing until Begin reads a new line.
  FUnits.clear();
  FNext = 0;
  return TRun::Done;
}

// For a caller that cannot wait. A unit that needs the refresh tick is dropped with all that
// follow it, without an error, and the answer holds only what came before.
std::string TSession::Execute(std::string_view line) {
  Begin(line);
  if (Run() == TRun::Waiting) {
    FUnits.clear();
    FNext = 0;
  }
  return FResponse;
}

void TSession::Answer(const std::string& text) {
  // Answers of one message are joined by ';', so two queries in one line give one answer 'a;b'.
  if (!FResponse.empty()) FResponse += ';';
  FResponse += text;
}

uint8_t TSession::StatusByte() const {
  // Built fresh on each call. The master summary bit 0x40 is set when any of the queue, message
  // and event-summary bits is also enabled in FSre.
  uint8_t stb = 0;
  if (!FErrors.empty()) stb |= 0x04;    // error/event queue not empty
  if (!FResponse.empty()) stb |= 0x10;  // message available
  if ((FEsr & FEse) != 0) stb |= 0x20;  // standard event summary
  if ((stb & FSre) != 0) stb |= 0x40;   // master summary
  return stb;
}

// Resolves the header against the tree, records the path for the next unit of the message, checks
// the suffixes and then runs the leaf.
int TSession::Dispatch(const TUnit& unit) {
  if (unit.error != kNoError) return unit.error;
  if (unit.common) return RunCommon(unit);

  std::vector<TMnemonic> names;
  names.reserve(unit.mnemonics.size());
  for (const std::string& m : unit.mnemonics) names.push_back(SplitMnemonic(m));

  std::vector<TStep> chain;
  int start = 0;
  // A relative header continues below the last unit's path. The path's nodes enter the chain as
  // implicit steps with their suffixes, so 'SOUR2:FUNC?;FUNC?' asks output 2 both times.
  if (!unit.absolute && !FPath.empty()) {
    for (size_t i = 0; i < FPath.size(); ++i)
      chain.push_back({FPath[i], FPathSuffix[i], false, false});
    start = FPath.back();
  }
  // An empty names list cannot occur for a unit without an error, so the chain always ends in at
  // least one named step.
  if (!Match(start, 0, names, chain)) return kUndefinedHeader;

  // The path for the next unit: up to the last node named here.
  size_t last = chain.size();
  while (last > 0 && !chain[last - 1].explicitly) --last;
  std::vector<int> path;
  std::vector<int> pathSuffix;
  // The path keeps the parents of the last named node, not the node itself. After 'FREQ:CW 1000'
  // it is SOURce and FREQuency, so a following 'STAR 100' reaches FREQ:START.
  for (size_t i = 0; i + 1 < last; ++i) {
    path.push_back(chain[i].node);
    pathSuffix.push_back(chain[i].suffix);
  }
  int output = 1;
  for (const TStep& step : chain) {
    const TNode& node = kNodes[step.node];
    // Only suffixes the header spelled are checked. Those inherited from the path passed this
    // check in their own unit, and filled-in ones are 1. A bad suffix returns before FPath is
    // replaced.
    if (step.suffixGiven && (step.suffix < 1 || step.suffix > node.maxSuffix))
      return kHeaderSuffixOutOfRange;
    // The last SOURce or OUTPut on the chain picks the output; with neither, it is output 1.
    if (step.node == kSource || step.node == kOutput) output = step.suffix;
  }
  const auto leaf = kNodes[chain.back().node].leaf;
  FPath = std::move(path);
  FPathSuffix = std::move(pathSuffix);
  // This check comes after the path update, so 'SOUR2:FREQ 1' fails but leaves SOURce2 as the
  // path.
  if (output != 1 && !TakesSecondOutput(leaf, unit.query)) return kHeaderSuffixOutOfRange;
  return RunLeaf(leaf, output, unit);
}

// Common commands bypass the tree and leave the path as it is. Each must come in its own form,
// query or not, and all but *ESE and *SRE take no parameters. Any other name is an undefined
// header.
int TSession::RunCommon(const TUnit& unit) {
  const std::string& name = unit.mnemonics.front();
  const auto& params = unit.parameters;
  auto noParameters = [&] { return params.empty() ? kNoError : kParameterNotAllowed; };
  if (name == "*IDN" && unit.query) {
    if (const int e = noParameters()) return e;
    // Four comma-separated fields, of which only the last comes from the instrument.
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
    // The enable masks FEse and FSre are kept.
    FErrors.clear();
    FEsr = 0;
    return kNoError;
  }
  if (name == "*OPC" || name == "*WAI") {
    if (name == "*WAI" && unit.query) return kUndefinedHeader;
    if (const int e = noParameters()) return e;
    // Complete once the refresh tick has handed a new frequency on.
    if (FInstrument.FrequencyPending()) return kWait;
    // The wait returns before any effect, so *OPC sets its bit or answers 1 only once nothing is
    // pending. *WAI does nothing more.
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
    // Reading the register clears it.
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
    // The answer is fixed and no test is run.
    Answer("0");
    return kNoError;
  }
  if (name == "*ESE" || name == "*SRE") {
    // A reference to whichever mask the name picks, so one path serves both commands.
    uint8_t& mask = name == "*ESE" ? FEse : FSre;
    if (unit.query) {
      if (const int e = noParameters()) return e;
      Answer(std::to_string(mask));
      return kNoError;
    }
    if (params.empty()) return kMissingParameter;
    if (params.size() > 1) return kParameterNotAllowed;
    long long value = 0;
    // A mask is 0 to 255 in steps of 1, with DEF 0. '*ESE 36.5' rounds to even and stores 36, and
    // '*SRE 256' is out of range.
    if (const int e = ReadNumeric(params[0], {0, 255, 0, 1.0, kNoUnit}, value)) return e;
    mask = static_cast<uint8_t>(value);
    return kNoError;
  }
  return kUndefinedHeader;
}

// Carries out a resolved leaf for one output. Numeric and boolean settings share the two lambdas
// below, which hold the rules on how many parameters may come.
int TSession::RunLeaf(int leafId, int output, const TUnit& unit) {
  const auto leaf = static_cast<TLeaf>(leafId);
  const auto& params = unit.parameters;
  TInstrument& in = FInstrument;

  // A numeric setting and its query (which may ask for MIN, MAX or DEF).
  auto numeric = [&](const TNumeric& range, auto get, auto set, auto show) -> int {
    // A query takes at most one parameter, and only a word. 'FREQ? MAX' answers 22000 and 'FREQ?
    // 5' is an illegal value. show turns steps into the answer's text.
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
    // A setting takes exactly one parameter.
    if (params.empty()) return kMissingParameter;
    if (params.size() > 1) return kParameterNotAllowed;
    long long value = 0;
    if (const int e = ReadNumeric(params[0], range, value)) return e;
    set(value);
    return kNoError;
  };
  auto integer = [](long long v) { return std::to_string(v); };

  // 'OUTP ON', 'OUTP 1' and 'OUTP 0.3', which is off, all set the state. The query takes no
  // parameter and answers 1 or 0.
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
    case lfFrequency:
      // Frequency in whole hertz from 0 to 22000, DEF 800; '1.5KHZ' sets 1500.
      return numeric(
          {0, 22000, 800, 1.0, kHertz}, [&] { return in.Frequency(); },
          [&](long long v) { in.SetFrequency(static_cast<int>(v)); }, integer);
    // Detune from -100 to +100 Hz, DEF 0.
    case lfDetune:
      return numeric(
          {-100, 100, 0, 1.0, kHertz}, [&] { return in.Detune(); },
          [&](long long v) { in.SetDetune(static_cast<int>(v)); }, integer);
    case lfDetuneState:
      return boolean([&] { return in.DetuneOn(); }, [&](bool on) { in.SetDetuneOn(on); });
    case lfSweepStart:
      // Each end of the sweep is set together with the other end as it stands.
      return numeric(
          {0, 22000, 800, 1.0, kHertz}, [&] { return in.SweepStart(); },
          [&](long long v) { in.SetSweep(static_cast<int>(v), in.SweepStop()); }, integer);
    case lfSweepStop:
      return numeric(
          {0, 22000, 1000, 1.0, kHertz}, [&] { return in.SweepStop(); },
          [&](long long v) { in.SetSweep(in.SweepStart(), static_cast<int>(v)); }, integer);
    // Sweep time in whole seconds from 1 to 50. '500MS' rounds to 0 steps and is out of range,
    // while '1500MS' rounds to 2.
    case lfSweepTime:
      return numeric(
          {1, 50, 1, 1.0, kSeconds}, [&] { return in.SweepPeriod(); },
          [&](long long v) { in.SetSweepPeriod(static_cast<int>(v)); }, integer);
    // Phase in whole degrees from -180 to 180; any suffix is refused.
    case lfPhase:
      return numeric(
          {-180, 180, 0, 1.0, kNoUnit}, [&] { return in.Phase(); },
          [&](long long v) { in.SetPhase(static_cast<int>(v)); }, integer);
    // Gain from 0 to 255, DEF 100, for the output the header picked.
    case lfGain:
      return numeric(
          {0, 255, 100, 1.0, kNoUnit}, [&] { return in.Gain(output); },
          [&](long long v) { in.SetGain(output, static_cast<int>(v)); }, integer);
    case lfLevel: {
      // Set and shown against the reference; the bar holds the absolute level.
      const double reference = in.Reference();
      // A number is shifted by the reference before it is rounded. With a reference of -10.0 dB,
      // 'VOLT -3' stores -130, that is -13.0 dB on the bar. MIN, MAX and DEF go through numeric
      // and set bar positions without the reference.
      if (!unit.query && params.size() == 1 && params[0].type == TParameter::TType::Number) {
        long long position = 0;
        TParameter absolute = params[0];
        absolute.number += reference;
        if (const int e = ReadNumeric(absolute, {-800, 60, 1, 0.1, kDecibel}, position)) return e;
        in.SetLevelPosition(static_cast<int>(position));
        return kNoError;
      }
      // Positions are tenths of a dB, -80.0 to +6.0 on the bar. The answer takes the reference
      // off, so position -130 with a reference of -10.0 reads '-3.0'.
      return numeric(
          {-800, 60, 1, 0.1, kDecibel}, [&] { return in.LevelPosition(); },
          [&](long long v) { in.SetLevelPosition(static_cast<int>(v)); },
          [&](long long v) { return Fixed1(static_cast<double>(v) / 10.0 - reference); });
    }
    case lfReference:
      // The query answers the stored reference. The command takes no parameter and calls
      // StoreReference.
      if (unit.query) {
        if (!params.empty()) return kParameterNotAllowed;
        Answer(Fixed1(in.Reference()));
        return kNoError;
      }
      if (!params.empty()) return kParameterNotAllowed;
      in.StoreReference();
      return kNoError;
    case lfFunction:
      if (unit.query) {
        if (!params.empty()) return kParameterNotAllowed;
        if (output == 2) {
          Answer("SIN");  // the second output always carries a sine
          return kNoError;
        }
        const TKind kind = in.Kind();
        // A kind that has no row in kKinds gets no answer at all.
        for (const TKindName& k : kKinds) {
          if (k.kind == kind) Answer(k.shortForm);
        }
        return kNoError;
      }
      if (params.empty()) return kMissingParameter;
      if (params.size() > 1) return kParameterNotAllowed;
      // A quoted name is a data type error and a number an illegal value. Either form matches, so
      // 'SQU' and 'SQUARE' both set Square.
      if (params[0].type == TParameter::TType::String) return kDataTypeError;
      if (params[0].type != TParameter::TType::Word) return kIllegalParameterValue;
      for (const TKindName& k : kKinds) {
        if (WordIs(params[0], k.shortForm, k.longForm)) {
          in.SetKind(k.kind);
          return kNoError;
        }
      }
      return kIllegalParameterValue;
    case lfOutputState:
      return boolean([&] { return in.OutputOn(); }, [&](bool on) { in.SetOutputOn(on); });
    case lfError: {
      // Only the query exists. It takes the oldest code off the queue, answers kNoError when the
      // queue is empty, and sends the code followed by its text in quotes.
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
    case lfVersion:
      if (!unit.query) return kUndefinedHeader;
      if (!params.empty()) return kParameterNotAllowed;
      // A fixed answer, independent of the instrument.
      Answer("1999.0");
      return kNoError;
    // Match succeeds only on a leaf, so this case is not reached from Dispatch. Falling out of the
    // switch gives an undefined header.
    case lfNone:
      break;
  }
  return kUndefinedHeader;
}

}  // namespace lfgen::scpi
