#pragma once
// Prompts shown as modal message boxes, owned by the main window.

#include <QWidget>

#include "core/Prompts.h"

namespace kx {

class QtPrompts : public Prompts {
 public:
  explicit QtPrompts(QWidget* owner) : owner_(owner) {}
  bool confirm(const std::string& caption, const std::string& text) override;
  void information(const std::string& caption, const std::string& text) override;
  void notice(const std::string& text) override;
  void error(const std::string& text) override;
  void failure(const std::string& caption, const std::string& text) override;
  size_t choose(const std::string& caption, const std::string& text,
                const std::vector<std::string>& buttons, size_t escape) override;

 private:
  QWidget* owner_;
};

}  // namespace kx
