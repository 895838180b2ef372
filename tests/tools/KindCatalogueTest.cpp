// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of signal kinds, walked row by row: every kind renders, is
// reachable by its renderer name and its SCPI forms (through the catalogue's
// lookup and through the instrument itself), and is listed in both programs'
// help and manual pages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QRadioButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/RadioGroup.h"
#include "engine/SignalKinds.h"
#include "engine/_2Gl.h"
#include "remote/ScpiParser.h"
#include "remote/WindowInstrument.h"
#include "tests/common/InstrumentFixture.h"
#include "ui/Unit1.h"

namespace {

// Standard output of a command run by the shell, and its exit status.
std::string Output(const std::string& command, int* status = nullptr) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int rc = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return text;
}

// A manual page as groff source, hyphens unescaped.
std::string ManPage(const char* path) {
  std::string page = Output(std::string("gzip -dc '") + path + "'");
  for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);
  return page;
}

// The help text's entry of a kind: its tag, blanks, then its summary's first
// words (the rest may be wrapped).
bool ListsEntry(const std::string& help, const std::string& tag, std::string_view summary) {
  const std::string words(summary.substr(0, summary.find(' ', 20)));
  for (size_t at = help.find("  " + tag + " "); at != std::string::npos;
       at = help.find("  " + tag + " ", at + 1)) {
    const size_t text = help.find_first_not_of(' ', at + 2 + tag.size());
    if (help.compare(text, words.size(), words) == 0) return true;
  }
  return false;
}

}  // namespace

TEST(KindCatalogue, EveryRowIsWhole) {
  std::set<TSignalKind> codes;
  std::set<std::string> names, scpi;
  std::set<int> items;
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(codes.insert(k.code).second);
    EXPECT_NE(k.code, skSilence);
    EXPECT_TRUE(names.insert(std::string(k.name)).second);
    EXPECT_TRUE(scpi.insert(lfgen::ScpiShortForm(k)).second);
    EXPECT_TRUE(scpi.insert(lfgen::ScpiLongForm(k)).second || k.scpi == lfgen::ScpiShortForm(k));
    EXPECT_FALSE(k.summary.empty());
    if (k.radio_item >= 0) {
      EXPECT_TRUE(items.insert(k.radio_item).second);
    }
  }
  // The window's radio group keeps its five designed items, 0 to 4.
  EXPECT_EQ(items, (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(std::is_sorted(lfgen::Kinds().begin(), lfgen::Kinds().end(),
                             [](const auto& a, const auto& b) { return a.code < b.code; }));
}

TEST(KindCatalogue, EveryKindIsReachableByItsNames) {
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(lfgen::KindOfCode(k.code), &k);
    EXPECT_EQ(lfgen::KindNamed(k.name), &k);
    if (k.radio_item >= 0) {
      EXPECT_EQ(lfgen::KindOfRadioItem(k.radio_item), &k);
    }
    // SCPI: either form, any case (the instrument itself:
    // EveryKindPlaysThroughTheInstrument below).
    const std::string shortForm = lfgen::ScpiShortForm(k), longForm = lfgen::ScpiLongForm(k);
    std::string lower = longForm;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(lfgen::KindOfScpi(shortForm), &k);
    EXPECT_EQ(lfgen::KindOfScpi(longForm), &k);
    EXPECT_EQ(lfgen::KindOfScpi(lower), &k);
    if (longForm.size() > shortForm.size() + 1) {
      // Nothing between the short and the long form.
      EXPECT_EQ(lfgen::KindOfScpi(longForm.substr(0, shortForm.size() + 1)), nullptr);
    }
  }
  EXPECT_EQ(lfgen::KindNamed("SINE"), nullptr);
  EXPECT_EQ(lfgen::KindOfScpi(""), nullptr);
  EXPECT_EQ(lfgen::KindOfRadioItem(-1), nullptr);
  EXPECT_EQ(lfgen::KindOfCode(skSilence), nullptr);
}

TEST(KindCatalogue, EveryKindRenders) {
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    SCOPED_TRACE(k.name);
    int status = -1;
    const std::string raw = Output(std::string(LFGEN_RENDER_PATH) + " --kind " +
                                       std::string(k.name) + " --seconds 0.1 --seed 1 --raw",
                                   &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(raw.size(), 4800u * 4u);
    // Channel 0 carries the kind: not silent.
    bool sound = false;
    for (size_t i = 0; i < raw.size(); i += 4) sound = sound || raw[i] != 0 || raw[i + 1] != 0;
    EXPECT_TRUE(sound);
  }
}

TEST(KindCatalogue, EveryKindIsInTheHelpTexts) {
  const std::string render = Output(std::string(LFGEN_RENDER_PATH) + " --help");
  const std::string program = Output(std::string(LFGEN_PATH) + " --help");
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(ListsEntry(render, std::string(k.name), k.summary)) << render;
    EXPECT_TRUE(ListsEntry(program, std::string(k.scpi) + ", " + std::string(k.name), k.summary))
        << program;
  }
  // Unknown names are answered with the whole list.
  int status = -1;
  const std::string err =
      Output(std::string(LFGEN_RENDER_PATH) + " --kind nonsense 2>&1 >/dev/null", &status);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find(lfgen::KindNameList()), std::string::npos) << err;
}

TEST(KindCatalogue, EveryKindIsInTheManualPages) {
  if (!LFGEN_MAN_PAGES) GTEST_SKIP() << "help2man was missing: no manual pages were made";
  const std::string render = ManPage(LFGEN_RENDER_MAN);
  const std::string program = ManPage(LFGEN_MAN);
  ASSERT_NE(render.find(".TH"), std::string::npos);
  ASSERT_NE(program.find(".TH"), std::string::npos);
  for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
    SCOPED_TRACE(k.name);
    EXPECT_NE(render.find("\n" + std::string(k.name) + "\n"), std::string::npos);
    EXPECT_NE(program.find("\n" + std::string(k.scpi) + ", " + std::string(k.name) + "\n"),
              std::string::npos);
  }
}

// The SCPI instrument of the real main window (offscreen, playing into
// memory): every row is played by FUNCtion in each of its forms and by
// APPLy, answered in its short form, and checked or not in the radio group
// as its row says.
// (The shared window fixture: its output thread ends before the window goes.)
class KindCatalogueInstrument : public lfgen::test::InstrumentFixture {};

TEST_F(KindCatalogueInstrument, EveryKindPlaysThroughTheInstrument) {
  TRadioGroup* group = form_->RadioGroup_TipSignala;
  {
    lfgen::scpi::TSession& session = *session_;
    for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
      SCOPED_TRACE(k.name);
      const std::string shortForm = lfgen::ScpiShortForm(k), longForm = lfgen::ScpiLongForm(k);
      std::string lower = longForm;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      for (const std::string& word : {shortForm, longForm, lower}) {
        SCOPED_TRACE(word);
        session.Execute("FUNC SIN");
        EXPECT_EQ(session.Execute("SOURce:FUNCtion " + word + ";FUNC?;:SYST:ERR?"),
                  shortForm + ";0,\"No error\"");
        EXPECT_EQ(Ch_Kind[0].load(), k.code);
        EXPECT_EQ(Ch_Kind[1].load(), skSine);
        EXPECT_EQ(group->ItemIndex(), k.radio_item);
      }
      session.Execute("FUNC SIN;:OUTP OFF");
      EXPECT_EQ(session.Execute("APPLy:" + shortForm +
                                " 1000,-10 DB;:VOLT:UNIT DB;:APPL?;:OUTP?;"
                                ":SYST:ERR?"),
                "\"" + shortForm + " 1000,-10.0\";1;0,\"No error\"");
      EXPECT_EQ(Ch_Kind[0].load(), k.code);
      EXPECT_EQ(group->ItemIndex(), k.radio_item);
    }
    // A click on an item plays its kind again after one without an item.
    session.Execute("FUNC PINK");
    ASSERT_EQ(group->ItemIndex(), -1);
    group->Button(1)->click();
    EXPECT_EQ(session.Execute("FUNC?"), "SQU");
  }
  // The README's and the manual page's FUNCtion rows name every kind.
  for (const char* file : {"README.md", "app/lfgen-scpi.h2m"}) {
    SCOPED_TRACE(file);
    const std::string text = Output(std::string("cat '") + LFGEN_SOURCE_DIR + "/" + file + "'");
    const size_t row = text.find("]:FUNCtion[:SHAPe] ");
    ASSERT_NE(row, std::string::npos);
    const std::string line = text.substr(row, text.find('\n', row) - row);
    for (const lfgen::TKindInfo& k : lfgen::Kinds()) {
      EXPECT_NE(line.find(std::string(k.scpi)), std::string::npos) << k.scpi << " in " << line;
    }
  }
}
