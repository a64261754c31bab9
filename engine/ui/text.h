// SPDX-License-Identifier: GPL-3.0-or-later
// Text views, and the default style that the texts below a `DefaultTextStyle` inherit.
//
// A text takes the fields its style names; everything else comes from the nearest
// `DefaultTextStyle` above it (which inherits in turn), and finally from
// `kDefaultBodyTextStyle`. "\n" starts a new line; long lines wrap at word boundaries
// when the width is bounded.
#pragma once

#include <memory>
#include <string>

#include "engine/ui/element.h"
#include "engine/ui/paragraph.h"
#include "engine/ui/text_style.h"

namespace engine {

ViewPtr Text(std::string text, TextStyle style = {});
ViewPtr DefaultTextStyle(TextStyle style, ViewPtr child);

// ---- Views and elements.

class TextView final : public View {
 public:
  TextView(std::string text, TextStyle style) : text(std::move(text)), style(std::move(style)) {}
  std::unique_ptr<Element> createElement() const override;
  std::string text;
  TextStyle style;
};

class TextElement final : public Element {
 public:
  void paint(PaintContext& context, Point origin) const override;
  bool hitTest(HitTestResult& result, Point local) override;
  // The style the text is drawn with, once laid out.
  const TextStyle& resolvedStyle() const { return paragraph_->style(); }

 protected:
  void didUpdate(const View& oldView) override;
  Size performLayout(const Constraints& constraints) override;

 private:
  const TextView& textView() const { return static_cast<const TextView&>(view()); }
  std::shared_ptr<const Paragraph> paragraph_;
};

class DefaultTextStyleView final : public SingleChildView {
 public:
  DefaultTextStyleView(TextStyle style, ViewPtr child)
      : SingleChildView(std::move(child)), style(std::move(style)) {}
  std::unique_ptr<Element> createElement() const override;
  TextStyle style;
};

class DefaultTextStyleElement final : public SingleChildElement {
 public:
  // This element's style, completed from the default styles above it.
  TextStyle resolvedStyle() const;

 protected:
  void didUpdate(const View& oldView) override;
};

}  // namespace engine
