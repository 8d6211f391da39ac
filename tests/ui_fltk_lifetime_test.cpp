// Lifetimes of the FLTK window layer's widgets, in this process, on a virtual X server that the
// test starts itself: a dialog's widgets are deleted once the event that ended it is over, none
// kept for the rest of the run.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>

#include <cstdlib>
#include <memory>
#include <vector>

#include "resources/templates.h"
#include "tests/xvfb.h"
#include "ui/core.h"
#include "ui/fltk/fltk_testing.h"
#include "ui/ui.h"

namespace nelvik::testing {
namespace {

namespace fltk = ui::fltk;

using ui::WindowId;

constexpr int kGo = 4;

// A dialog of one push button and an edit field.
resources::DialogTemplate tinyDialog(const char* name) {
  resources::DialogTemplate d;
  d.name = name;
  d.title = "Test";
  d.rect = {10, 10, 120, 40};
  resources::Control go, field;
  go.id = kGo;
  go.kind = resources::ControlKind::PushButton;
  go.rect = {4, 4, 40, 14};
  go.text = "Go";
  field.id = 5;
  field.kind = resources::ControlKind::Edit;
  field.rect = {4, 22, 100, 12};
  d.controls = {go, field};
  return d;
}

class UiFltkLifetime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = xvfb_.start("/dev/null");
    if (display_) ::setenv("DISPLAY", xvfb_.display().c_str(), 1);
  }
  static void TearDownTestSuite() { xvfb_.stop(); }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "Xvfb could not be started";
    main_ = ui::createMainWindow("Test", 700, 490, menu_, [](WindowId, const ui::Event&) {});
    ASSERT_NE(main_, ui::kNoWindow);
  }
  void TearDown() override {
    ui::core::reset();
    Fl::check();
  }

  // A tracker on the window that shows control `controlId` (the child dialog's group, or the
  // modal dialog's window), and one on the control itself.
  static std::vector<std::unique_ptr<Fl_Widget_Tracker>> track(WindowId dialog, int controlId) {
    std::vector<std::unique_ptr<Fl_Widget_Tracker>> trackers;
    Fl_Widget* control = fltk::widgetOf(dialog, controlId);
    if (!control) return trackers;
    trackers.push_back(std::make_unique<Fl_Widget_Tracker>(control));
    trackers.push_back(std::make_unique<Fl_Widget_Tracker>(control->parent()));
    return trackers;
  }
  static bool allDeleted(const std::vector<std::unique_ptr<Fl_Widget_Tracker>>& trackers) {
    for (const auto& t : trackers)
      if (!t->deleted()) return false;
    return true;
  }

  static inline Xvfb xvfb_;
  static inline bool display_ = false;
  resources::MenuTemplate menu_;
  WindowId main_ = ui::kNoWindow;
};

// A child dialog that destroys itself from a click on its own button, and a modal dialog once
// runModal has returned: their widgets are gone after the next turn of the loop.
TEST_F(UiFltkLifetime, ADialogsWidgetsGoOnceTheEventThatEndedItIsOver) {
  std::vector<std::unique_ptr<Fl_Widget_Tracker>> child;
  const WindowId self =
      ui::createChildDialog(tinyDialog("CHILD"), main_, [](WindowId w, const ui::Event& e) {
        if (e.kind == ui::EventKind::Command && e.id == kGo) ui::destroyDialog(w);
      });
  child = track(self, kGo);
  ASSERT_EQ(child.size(), 2u);
  fltk::widgetOf(self, kGo)->do_callback();  // what a click on it does
  EXPECT_EQ(fltk::widgetOf(self, kGo), nullptr);
  Fl::check();
  EXPECT_TRUE(allDeleted(child)) << "a destroyed child dialog's widgets were kept";

  std::vector<std::unique_ptr<Fl_Widget_Tracker>> modal;
  const int result = ui::runModal(tinyDialog("MODAL"), main_, [&](WindowId w, const ui::Event& e) {
    if (e.kind == ui::EventKind::Initialise) {
      modal = track(w, kGo);
      ui::setDialogTimer(w, 1, 10);
    }
    if (e.kind == ui::EventKind::Timer) ui::endDialog(w, 5);
  });
  EXPECT_EQ(result, 5);
  ASSERT_EQ(modal.size(), 2u);
  Fl::check();
  EXPECT_TRUE(allDeleted(modal)) << "an ended modal dialog's window was kept";
}

}  // namespace
}  // namespace nelvik::testing
