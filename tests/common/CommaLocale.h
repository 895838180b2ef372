// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the whole process under a locale that writes numbers with a decimal
// comma for one scope, so a test can show that a number's text does not
// follow the user's locale. The C locale comes back at the end of the scope.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale>

namespace lfgen::test {

class TCommaLocale {
 public:
  // Installed by locales-all; a machine without it fails the test instead of
  // skipping it.
  static constexpr const char* kName = "ru_RU.UTF-8";

  TCommaLocale() {
    active_ = std::setlocale(LC_ALL, kName) != nullptr;
    if (active_) std::locale::global(std::locale(kName));
  }
  ~TCommaLocale() {
    std::setlocale(LC_ALL, "C");
    std::locale::global(std::locale::classic());
  }
  TCommaLocale(const TCommaLocale&) = delete;
  TCommaLocale& operator=(const TCommaLocale&) = delete;

  // True when the locale is in force and really uses a comma.
  ::testing::AssertionResult InForce() const {
    if (!active_) return ::testing::AssertionFailure() << kName << " is not installed";
    if (std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
      return ::testing::AssertionFailure() << kName << " does not write a decimal comma";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  bool active_ = false;
};

}  // namespace lfgen::test
