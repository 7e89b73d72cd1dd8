// Which input style Quillet asks an X input method for, from what the server offers.
#include <gtest/gtest.h>

#include <vector>

#include "display/x11/xim.h"

namespace {

using plat::display::x11::ChooseStyle;

// A style joins one preedit bit with one status bit; these three share the quiet status and differ
// only in preedit.
constexpr unsigned long kRoot = XIMPreeditNothing | XIMStatusNothing;
constexpr unsigned long kOver = XIMPreeditPosition | XIMStatusNothing;
constexpr unsigned long kOn = XIMPreeditCallbacks | XIMStatusNothing;

TEST(XimStyle, RichestPreeditAQuietStatusRootLast) {
  // A null want means no wish was made, and a chosen value of 0 means no offered style is usable.
  struct Case {
    const char* name;
    std::vector<unsigned long> offered;
    const char* want;
    unsigned long chosen;
  } cases[] = {
      {"uim-xim", {kRoot, kOver, kOn}, nullptr, kOn},
      {"ibus", {kOver, kOn, kRoot, XIMPreeditPosition | XIMStatusCallbacks, XIMPreeditCallbacks | XIMStatusCallbacks,
                XIMPreeditNothing | XIMStatusCallbacks}, nullptr, kOn},
      {"no on-the-spot", {kRoot, kOver}, nullptr, kOver},
      {"root only", {kRoot}, nullptr, kRoot},
      {"status drawn by us only", {XIMPreeditCallbacks | XIMStatusCallbacks, kRoot}, nullptr,
       XIMPreeditCallbacks | XIMStatusCallbacks},
      {"local composing", {XIMPreeditNone | XIMStatusNone, kRoot}, nullptr, kRoot},
      {"areas we do not lay out", {XIMPreeditArea | XIMStatusArea, XIMPreeditPosition | XIMStatusArea}, nullptr, 0},
      {"nothing", {}, nullptr, 0},
      {"asked for over-the-spot", {kRoot, kOver, kOn}, "position", kOver},
      {"asked for root", {kRoot, kOver, kOn}, "root", kRoot},
      {"asked for what is not offered", {kRoot, kOn}, "position", kRoot},
      {"an unknown wish", {kRoot, kOn}, "bogus", kOn},
  };
  // The order of the offer does not matter: "uim-xim" lists kRoot first and still yields kOn.
  // Preedit outranks status, so callbacks for both beat kRoot. A known wish that is not offered
  // falls back to kRoot even where kOn is on offer, whereas an unknown wish counts as none and
  // gives kOn.
  for (const Case& c : cases)
    EXPECT_EQ(ChooseStyle(c.offered.data(), int(c.offered.size()), c.want), c.chosen) << c.name;
}

}  // namespace
