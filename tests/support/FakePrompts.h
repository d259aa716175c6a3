#pragma once
// Prompts answered by a test: questions get the queued answers, everything shown is kept.

#include <deque>
#include <string>
#include <vector>

#include "core/Prompts.h"

namespace kx::test {

class FakePrompts : public Prompts {
 public:
  struct Shown {
    std::string kind;  // "confirm", "information", "notice", "error", "failure", "choose"
    std::string caption;
    std::string text;
  };
  std::vector<Shown> shown;
  std::deque<bool> answers;    // for confirm; No when empty
  std::deque<size_t> choices;  // for choose; the escape choice when empty

  bool confirm(const std::string& caption, const std::string& text) override {
    shown.push_back({"confirm", caption, text});
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void information(const std::string& caption, const std::string& text) override {
    shown.push_back({"information", caption, text});
  }
  void notice(const std::string& text) override { shown.push_back({"notice", kAppTitle, text}); }
  void error(const std::string& text) override { shown.push_back({"error", kAppTitle, text}); }
  void failure(const std::string& caption, const std::string& text) override {
    shown.push_back({"failure", caption, text});
  }
  size_t choose(const std::string& caption, const std::string& text,
                const std::vector<std::string>& buttons, size_t escape) override {
    std::string all = text;
    for (const auto& b : buttons) all += "\n[" + b + "]";
    shown.push_back({"choose", caption, all});
    if (choices.empty()) return escape;
    const size_t c = choices.front();
    choices.pop_front();
    return c;
  }
};

}  // namespace kx::test
