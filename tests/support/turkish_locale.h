#pragma once
// The whole process under tr_TR.UTF-8 for the life of one object, as GTK sets
// the program's locale from an environment that names it. There the C
// library lowers 'I' to 'I' (dotless ı is another letter), so a test under it
// shows whether protocol words are folded in ASCII. The locale comes from the
// build folder (velmora_uses_turkish_locale in tests/CMakeLists.txt); a test
// that cannot have it fails instead of passing without it.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

namespace velmora::testing {

class TurkishLocale {
 public:
  TurkishLocale() {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    previous_ = previous ? previous : "C";
    // Read at each setlocale; set before the test starts threads of its own.
    ::setenv("LOCPATH", VELMORA_TEST_LOCALES, 1);
    if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) {
      ADD_FAILURE() << "cannot set the locale tr_TR.UTF-8 from " VELMORA_TEST_LOCALES
                    << " (built with localedef from Debian's locales package)";
      return;
    }
    // Through volatile: the compiler takes what tolower answers to be what it
    // answers in the "C" locale, and would fold the comparison away.
    volatile int capital = 'I', small = 'i';
    volatile int lowered = std::tolower(capital), raised = std::toupper(small);
    active_ = lowered == 'I' && raised == 'i';
    if (!active_)
      ADD_FAILURE() << "tr_TR.UTF-8 is set but folds 'I' and 'i' as ASCII does: the test would prove nothing";
  }
  ~TurkishLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  TurkishLocale(const TurkishLocale&) = delete;
  TurkishLocale& operator=(const TurkishLocale&) = delete;

  // The locale is set and folds case as the C library does under it.
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

}  // namespace velmora::testing
