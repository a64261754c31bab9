// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ui/app.h"

#include "engine/ui/canvas.h"
#include "engine/ui/element.h"
#include "engine/ui/paragraph.h"
#include "engine/ui/text.h"

namespace engine {
namespace {

// Paints its child, then a small "DEBUG" label in the top-right corner.
class DebugBannerView final : public SingleChildView {
 public:
  using SingleChildView::SingleChildView;
  std::unique_ptr<Element> createElement() const override;
};

class DebugBannerElement final : public SingleChildElement {
 public:
  DebugBannerElement()
      : label_("DEBUG", TextStyle{.family = "sans-serif",
                                  .size = 10,
                                  .weight = 900,
                                  .color = 0xFFFFFFFF,
                                  .height = 1.2,
                                  .letterSpacing = 1,
                                  .align = TextAlign::Center}) {
    label_.layout(0, kInfinity);
  }
  void paint(PaintContext& context, Point origin) const override {
    SingleChildElement::paint(context, origin);
    const Size label = label_.size();
    const Rect band{origin.x + size().width - label.width - 12, origin.y, label.width + 12,
                    label.height + 4};
    context.canvas.fillRoundedRect(band, {0, 0, 0, 4}, 0xA0B71C1C);
    context.canvas.drawParagraph(label_, {band.x + 6, band.y + 2});
  }

 private:
  Paragraph label_;
};

std::unique_ptr<Element> DebugBannerView::createElement() const {
  return std::make_unique<DebugBannerElement>();
}

class AppView final : public StatelessView {
 public:
  explicit AppView(AppOptions options) : options(std::move(options)) {}
  ViewPtr build() const override {
    ViewPtr body = DefaultTextStyle(options.theme.bodyText, options.home);
    if (options.debugShowCheckedModeBanner) body = make<DebugBannerView>(std::move(body));
    return body;
  }
  AppOptions options;
};

}  // namespace

ViewPtr App(AppOptions options) {
  return make<AppView>(std::move(options));
}

}  // namespace engine
