// The window-layer contract on the headless backend: the user's actions are the backend's own
// test hooks, time is its virtual clock.
#include "tests/ui_contract.h"
#include "ui/headless/headless_testing.h"

namespace nelvik::testing {
namespace {

namespace headless = ui::headless;

// Each UiDriver action maps onto a headless test hook, and a returned bool says whether that hook
// reached the dialog or control it was aimed at.
class HeadlessDriver : public UiDriver {
 public:
  void setUp() override {
    headless::reset();
    // The window's procedure forwards to mainProcedure, which a test may set after the window is
    // made; it is read on each event and copied first, so a handler that reassigns mainProcedure
    // does not replace the callable while it is running.
    main_ = ui::createMainWindow("Test", 700, 490, contract::testMenu(),
                                 [this](WindowId self, const ui::Event& e) {
                                   // Events that arrive before any procedure is set are dropped.
                                   if (!mainProcedure) return;
                                   const ui::Procedure procedure = mainProcedure;
                                   procedure(self, e);
                                 });
  }
  void tearDown() override {
    // Dialogs left open are destroyed, then any queued message box answer that no box consumed
    // fails the test.
    for (WindowId d : headless::openDialogs()) ui::destroyDialog(d);
    EXPECT_EQ(headless::pendingMessageBoxAnswers(), 0) << "message box answers left unused";
  }
  WindowId mainWindow() override { return main_; }
  bool click(WindowId dialog, int controlId) override {
    // The isOpen check comes first, so a click aimed at a closed dialog returns false without
    // reaching the click hook.
    return headless::isOpen(dialog) && headless::click(dialog, controlId);
  }
  bool type(WindowId dialog, int controlId, const std::string& text) override {
    return headless::typeText(dialog, controlId, text);
  }
  bool typeUtf8(WindowId dialog, int controlId, const std::string& utf8) override {
    return headless::typeUtf8(dialog, controlId, utf8);
  }
  // Headless typing takes any text, pasted ones too.
  bool paste(WindowId dialog, int controlId, const std::string& text) override {
    return headless::typeText(dialog, controlId, text);
  }
  // The width of a field that does not scroll is not modelled here: the whole text is taken.
  bool typeKeys(WindowId dialog, int controlId, const std::string& text) override {
    return headless::typeText(dialog, controlId, text);
  }
  void answerMessageBox(ui::Answer answer, int keepOpenMs) override {
    headless::queueMessageBoxAnswer(answer, keepOpenMs);
  }
  void answerMessageBoxWithKeys(int tabs) override { headless::queueMessageBoxKeys(tabs); }
  bool focus(WindowId dialog, int controlId) override {
    return headless::isOpen(dialog) && headless::setFocus(dialog, controlId);
  }
  void pressTab(bool backwards) override { headless::pressTab(backwards); }
  bool hasFocus(WindowId dialog, int controlId) override {
    const headless::Focus f = headless::focus();
    return f.dialog == dialog && f.controlId == controlId;
  }
  void answerFileDialog(std::optional<std::string> path) override {
    headless::queueFileDialogAnswer(std::move(path));
  }
  void whileModal(std::function<void(WindowId)> act) override {
    headless::queueModalDriver(std::move(act));
  }
  bool pressEnter(WindowId dialog, int focusedId) override {
    if (!headless::isOpen(dialog)) return false;
    // The headless Enter hook reports nothing here, so true only means the dialog was open.
    headless::pressEnter(dialog, focusedId);
    return true;
  }
  bool pressEscape(WindowId dialog, int focusedId) override {
    // Only the named control's existence is checked; the key then goes to the dialog as a whole.
    if (!headless::hasControl(dialog, focusedId)) return false;
    headless::pressEscape(dialog);  // wherever the focus is
    return true;
  }
  bool closeBox(WindowId window) override { return headless::closeBox(window); }
  void chooseMenu(int id) override { headless::clickMenu(id); }
  void pressKeys(const std::vector<KeyStroke>& strokes) override {
    for (const KeyStroke& k : strokes) k.down ? headless::keyDown(k.key) : headless::keyUp(k.key);
    // A non-null menu cursor means the keys left the menu bar open; F10 closes it so later steps
    // do not run inside the menu.
    if (!headless::menuCursor()) return;
    ADD_FAILURE() << "the keys left the menu open";
    headless::pressKey(ui::rules::Key::F10);  // leaves it
  }
  void wait(int ms) override { headless::advance(ms); }
  // Virtual time moves by exactly the milliseconds given, so contract tests can expect exact tick
  // counts.
  bool exactTime() const override { return true; }
  std::vector<std::string> listShown(WindowId dialog, int listId) override {
    return headless::listEntries(dialog, listId);
  }
  // Nothing is drawn headless, so there is nothing to repaint.
  void repaint() override {}
  std::vector<WindowId> stackedDialogs() override { return headless::stackedDialogs(); }
  std::optional<double> progressShown(WindowId dialog, int barId) override {
    if (!headless::hasControl(dialog, barId)) return std::nullopt;
    const auto p = headless::progress(dialog, barId);
    // An empty range reads as full: with minimum and maximum both 0 the result is 1.0 rather than
    // a division by zero.
    if (p.maximum == p.minimum) return 1.0;
    // For example, a range of 0..500 at position 125 gives 125 / 500 = 0.25.
    return static_cast<double>(p.position - p.minimum) / (p.maximum - p.minimum);
  }

 private:
  // Stays kNoWindow until setUp creates the main window.
  WindowId main_ = ui::kNoWindow;
};

std::unique_ptr<UiDriver> makeHeadlessDriver() {
  return std::make_unique<HeadlessDriver>();
}

// Runs every UiContract test once on this backend; the param's name becomes the suffix of each
// test's name.
INSTANTIATE_TEST_SUITE_P(Headless, UiContract,
                         ::testing::Values(Backend{"headless", &makeHeadlessDriver}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nelvik::testing
