// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/text.h"

#include <vector>

#include "engine/ui/canvas.h"

namespace engine {
namespace {

// Lays out and paints text, with styles inherited down the element tree. Layout completes a text's
// own style from the defaults found by walking up its parents, then takes a shaped paragraph from
// one shared cache and holds on to it for painting and style queries. Updates only mark texts for
// layout, so a changed default style has to mark the texts below it.
TextStyle inheritedStyle(const Element* from) {
  for (const Element* e = from; e; e = e->parent())
    if (auto* defaults = dynamic_cast<const DefaultTextStyleElement*>(e))
      return defaults->resolvedStyle();
  return kDefaultBodyTextStyle;
}

// Shaped paragraphs, shared by the texts with the same text, style and constraints: a
// panel built again does not shape its labels again.
class ParagraphCache {
 public:
  std::shared_ptr<const Paragraph> get(const std::string& text, const TextStyle& style,
                                       double minWidth, double maxWidth) {
    for (auto& entry : entries_) {
      // Widths must match exactly: the same label laid out with maxWidth 200 and then 201 takes
      // two entries.
      if (entry.minWidth == minWidth && entry.maxWidth == maxWidth &&
          entry.paragraph->text() == text && entry.paragraph->style() == style)
        return entry.paragraph;
    }
    // At 128 entries a miss drops the 64 added first, since hits do not reorder the list. Elements
    // share ownership of their paragraphs, so those still in use outlive their entries.
    if (entries_.size() >= kCapacity)
      entries_.erase(entries_.begin(), entries_.begin() + kCapacity / 2);
    auto paragraph = std::make_shared<Paragraph>(text, style);
    paragraph->layout(minWidth, maxWidth);
    entries_.push_back({minWidth, maxWidth, paragraph});
    return paragraph;
  }

 private:
  static constexpr size_t kCapacity = 128;
  struct Entry {
    double minWidth, maxWidth;
    std::shared_ptr<const Paragraph> paragraph;
  };
  std::vector<Entry> entries_;
};

ParagraphCache& paragraphs() {
  static ParagraphCache cache;
  return cache;
}

void markTextsNeedLayout(Element& element) {
  element.visitChildren([](Element& child) {
    if (dynamic_cast<TextElement*>(&child)) child.markNeedsLayout();
    // Goes on below nested default styles too, since they may take unset fields from the changed
    // one.
    markTextsNeedLayout(child);
  });
}

}  // namespace

ViewPtr Text(std::string text, TextStyle style) {
  return make<TextView>(std::move(text), std::move(style));
}
ViewPtr DefaultTextStyle(TextStyle style, ViewPtr child) {
  return make<DefaultTextStyleView>(std::move(style), std::move(child));
}

std::unique_ptr<Element> TextView::createElement() const {
  return std::make_unique<TextElement>();
}
std::unique_ptr<Element> DefaultTextStyleView::createElement() const {
  return std::make_unique<DefaultTextStyleElement>();
}

void TextElement::didUpdate(const View& oldView) {
  auto& old = static_cast<const TextView&>(oldView);
  // Compares the style before inheritance; a change in an inherited default arrives through
  // `markTextsNeedLayout` instead.
  if (old.text != textView().text || old.style != textView().style) markNeedsLayout();
}

Size TextElement::performLayout(const Constraints& constraints) {
  TextStyle style = textView().style.inheriting(inheritedStyle(parent()));
  paragraph_ = paragraphs().get(textView().text, style, constraints.minWidth, constraints.maxWidth);
  return constraints.constrain(paragraph_->size());
}

void TextElement::paint(PaintContext& context, Point origin) const {
  if (!paragraph_) return;
  // Accents and tails may reach beyond the lines' boxes; allow them half the font size.
  const double reach = paragraph_->style().size.value_or(14) / 2;
  // At font size 20 the reach is 10, so a text ending 8 points above the clip is still drawn.
  if (!Rect::fromOriginSize(origin, size()).inflated(reach).intersects(context.clip)) return;
  context.canvas.drawParagraph(*paragraph_, origin);
}

bool TextElement::hitTest(HitTestResult& result, Point local) {
  if (!Rect{0, 0, size().width, size().height}.contains(local)) return false;
  result.add(this);
  return true;
}

TextStyle DefaultTextStyleElement::resolvedStyle() const {
  // The search starts at the parent, as starting here would find this element again and never end.
  // Each default style found resolves itself the same way, up to `kDefaultBodyTextStyle`.
  return static_cast<const DefaultTextStyleView&>(view()).style.inheriting(
      inheritedStyle(parent()));
}

void DefaultTextStyleElement::didUpdate(const View& oldView) {
  SingleChildElement::didUpdate(oldView);
  if (static_cast<const DefaultTextStyleView&>(oldView).style !=
      static_cast<const DefaultTextStyleView&>(view()).style)
    markTextsNeedLayout(*this);
}

}  // namespace engine
