// What the Win32 window layer does with its native windows, beyond the window-layer contract (which
// ui_contract_win32_test checks): the order in which a modal dialog is made, initialised, shown
// and taken down with its owner disabled meanwhile, and the lifetimes of the GDI objects a window
// draws with. Run under Wine with an X display by the Windows step of the test command.
//
// The main window is made once for the run; the last test ends the message loop, which closes it.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "preview/led_surface.h"
#include "resources/templates.h"
#include "ui/ui.h"
#include "ui/win32/win32_private.h"

namespace nelvik::testing {
namespace {

using resources::ControlKind;
using ui::WindowId;

HWND hwndOf(WindowId window) {
  return static_cast<HWND>(ui::win32::windowHandle(window));
}

WindowId mainWindow() {
  static const resources::MenuTemplate menu;
  static const WindowId main =
      ui::createMainWindow("Test", 700, 490, menu, [](WindowId, const ui::Event&) {});
  return main;
}

// A 2 x 1 picture: a bitmap control's own GDI bitmap.
const resources::Bitmap& dots() {
  static const resources::Bitmap b{2, 1, {255, 255, 255, 0, 0, 0}};
  return b;
}

// A dialog in a fixed-pitch font (the layer makes that font itself) with a picture and a button.
resources::DialogTemplate drawnDialog(std::string name) {
  resources::DialogTemplate d;
  d.name = std::move(name);
  d.title = "Test";
  d.rect = {10, 10, 120, 60};
  d.font = {"Courier New", 8, true};
  resources::Control picture;
  picture.kind = ControlKind::Bitmap;
  picture.rect = {4, 4, 10, 10};
  picture.bitmap = &dots();
  resources::Control button;
  button.id = 4;
  button.kind = ControlKind::PushButton;
  button.text = "Valmis";
  button.rect = {20, 4, 40, 14};
  d.controls = {picture, button};
  return d;
}

// Windows of this thread seen by hooks while it is set: those destroyed (and what `onDestroy`
// saw then) and those shown.
class WindowWatch {
 public:
  WindowWatch() {
    self() = this;
    cbt_ = SetWindowsHookExW(WH_CBT, onCbt, nullptr, GetCurrentThreadId());
    calls_ = SetWindowsHookExW(WH_CALLWNDPROC, onCall, nullptr, GetCurrentThreadId());
  }
  ~WindowWatch() {
    UnhookWindowsHookEx(cbt_);
    UnhookWindowsHookEx(calls_);
    self() = nullptr;
  }
  std::function<void(HWND)> onDestroy;
  std::set<HWND> shown;

 private:
  static WindowWatch*& self() {
    static WindowWatch* w = nullptr;
    return w;
  }
  static LRESULT CALLBACK onCbt(int code, WPARAM wParam, LPARAM lParam) {
    WindowWatch* w = self();
    if (w && code == HCBT_DESTROYWND && w->onDestroy) w->onDestroy(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static LRESULT CALLBACK onCall(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    const bool shows = (call->message == WM_SHOWWINDOW && call->wParam) ||
                       (call->message == WM_WINDOWPOSCHANGED &&
                        (reinterpret_cast<const WINDOWPOS*>(call->lParam)->flags & SWP_SHOWWINDOW));
    if (self() && code == HC_ACTION && shows) self()->shown.insert(call->hwnd);
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  HHOOK cbt_ = nullptr, calls_ = nullptr;
};

// The GDI objects a dialog draws with: its controls' font and its picture.
struct Drawn {
  HGDIOBJ font = nullptr, picture = nullptr;
};
Drawn drawnWith(HWND dialog) {
  HWND picture = GetWindow(dialog, GW_CHILD);
  HWND button = GetWindow(picture, GW_HWNDNEXT);
  return {reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)),
          reinterpret_cast<HGDIOBJ>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0))};
}
bool alive(HGDIOBJ object) {
  return object && GetObjectType(object) != 0;
}

// A modal dialog is made hidden, gets Initialise, and only then shows, its owner taking no input
// while it runs; when it ends, the owner takes input again before the dialog's window goes (so
// the owner becomes the active window again), and the window does go. A dialog ended during its
// Initialise never shows.
TEST(Win32Windows, ModalDialogShowsAfterInitialiseOverADisabledOwner) {
  HWND main = hwndOf(mainWindow());
  ASSERT_TRUE(main) << "no main window: Wine needs an X display (DISPLAY)";
  WindowWatch watch;
  HWND dialog = nullptr;
  bool visibleInInitialise = true, visibleWhileRunning = false, ownerEnabledWhileRunning = true;
  bool ownerEnabledAtDestroy = false;
  watch.onDestroy = [&](HWND h) {
    if (h == dialog) ownerEnabledAtDestroy = IsWindowEnabled(main);
  };
  const int result =
      ui::runModal(drawnDialog("MODAL"), mainWindow(), [&](WindowId self, const ui::Event& e) {
        if (e.kind == ui::EventKind::Initialise) {
          dialog = hwndOf(self);
          visibleInInitialise = IsWindowVisible(dialog);
          ui::setDialogTimer(self, 1, 50);
        } else if (e.kind == ui::EventKind::Timer) {
          visibleWhileRunning = IsWindowVisible(dialog);
          ownerEnabledWhileRunning = IsWindowEnabled(main);
          ui::endDialog(self, 5);
        }
      });
  EXPECT_EQ(result, 5);
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(visibleInInitialise);
  EXPECT_TRUE(visibleWhileRunning);
  EXPECT_FALSE(ownerEnabledWhileRunning);
  EXPECT_TRUE(ownerEnabledAtDestroy);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(IsWindowEnabled(main));

  HWND quick = nullptr;
  EXPECT_EQ(ui::runModal(drawnDialog("QUICK"), mainWindow(),
                         [&](WindowId self, const ui::Event& e) {
                           if (e.kind != ui::EventKind::Initialise) return;
                           quick = hwndOf(self);
                           ui::endDialog(self, 3);
                         }),
            3);
  ASSERT_TRUE(quick);
  EXPECT_FALSE(watch.shown.count(quick)) << "a dialog ended in its Initialise was shown";
  EXPECT_FALSE(IsWindow(quick));
  EXPECT_TRUE(IsWindowEnabled(main));
}

// Enter and Escape reach a dialog from the dialog manager as WM_COMMAND IDOK and IDCANCEL, named
// after the controls with those ids when there are such. Radio buttons 1 and 2 stay as they were:
// the program hears kIdOk and kIdCancel, as from any dialog, and no click. The key is posted to
// the focused control and taken by the modal dialog's own loop.
TEST(Win32Windows, EnterAndEscapeLeaveRadioButtonsWithTheirIdsAlone) {
  ASSERT_TRUE(hwndOf(mainWindow()));
  resources::DialogTemplate d = drawnDialog("KEYS");
  d.font.fixedPitch = false;
  auto control = [](int id, ControlKind kind, int x, int y, int w) {
    resources::Control c;
    c.id = id;
    c.kind = kind;
    c.rect = {x, y, w, 12};
    c.text = "x";
    return c;
  };
  d.controls = {control(1, ControlKind::RadioButton, 4, 4, 30),
                control(2, ControlKind::RadioButton, 40, 4, 30),
                control(8, ControlKind::Edit, 4, 20, 60)};
  struct Case {
    WPARAM key;
    std::vector<int> heard;
  } cases[] = {{VK_RETURN, {resources::kIdOk}}, {VK_ESCAPE, {resources::kIdCancel}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key == VK_RETURN ? "Enter" : "Escape");
    std::vector<int> heard;
    bool checked = true;
    ui::runModal(d, mainWindow(), [&](WindowId self, const ui::Event& e) {
      if (e.kind == ui::EventKind::Initialise) {
        ui::setDialogTimer(self, 1, 20);
        ui::setDialogTimer(self, 2, 1000);  // the key gave nothing
      }
      if (e.kind == ui::EventKind::Command) {
        heard.push_back(e.id);
        checked = ui::isChecked(self, 1) || ui::isChecked(self, 2);
        ui::endDialog(self, 0);
      }
      if (e.kind == ui::EventKind::Timer && e.id == 2) ui::endDialog(self, 0);
      if (e.kind != ui::EventKind::Timer || e.id != 1) return;
      ui::killDialogTimer(self, 1);
      HWND dialog = hwndOf(self);
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, 8)), TRUE);
      PostMessageW(GetFocus(), WM_KEYDOWN, c.key, 1);
    });
    EXPECT_EQ(heard, c.heard);
    EXPECT_FALSE(checked) << "the key checked a radio button";
  }
}

// Lets the thread's messages through the layer's dialog manager for `ms` milliseconds, as the
// program's loop does.
void pump(int ms) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  while (static_cast<int>(end - GetTickCount()) > 0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (ui::win32::dialogMessage(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
}

// Tab from the push button of one child dialog to the push button of the next: the button the
// focus left keeps no default frame (it would still look as if Enter pressed it), and the one
// it reached has it.
TEST(Win32Windows, TabIntoAnotherDialogTakesTheDefaultFrameAlong) {
  ASSERT_TRUE(hwndOf(mainWindow()));
  resources::DialogTemplate top = drawnDialog("TOP");
  top.font.fixedPitch = false;
  resources::DialogTemplate below = top;
  below.name = "BELOW";
  below.rect.y = 80;
  const auto nothing = [](WindowId, const ui::Event&) {};
  const WindowId a = ui::createChildDialog(top, mainWindow(), nothing);
  const WindowId b = ui::createChildDialog(below, mainWindow(), nothing);
  HWND buttonA = GetDlgItem(hwndOf(a), 4), buttonB = GetDlgItem(hwndOf(b), 4);
  const auto style = [](HWND button) { return GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK; };
  SendMessageW(hwndOf(a), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(buttonA), TRUE);
  ASSERT_EQ(GetFocus(), buttonA);
  ASSERT_EQ(style(buttonA), BS_DEFPUSHBUTTON);
  // Tab as the layer's loops hand it to the core (the key's way through the dialog manager is
  // the contract suite's Tab case).
  ui::core::tabPressed(false);
  pump(50);
  EXPECT_EQ(GetFocus(), buttonB);
  EXPECT_EQ(style(buttonA), BS_PUSHBUTTON);
  EXPECT_EQ(style(buttonB), BS_DEFPUSHBUTTON);
  ui::destroyDialog(a);
  ui::destroyDialog(b);
}

// A dialog's font and pictures are in use until its window goes, and go with it: however the
// dialog ends, they are still there when its window is destroyed and deleted afterwards.
TEST(Win32Windows, FontsAndPicturesOutliveTheirDialogsWindowAndGoWithIt) {
  ASSERT_TRUE(hwndOf(mainWindow()));
  enum class End { Destroy, DestroyFromItsProcedure, EndModal, DestroyModal };
  struct Case {
    const char* name;
    End end;
  } cases[] = {{"child, destroyDialog", End::Destroy},
               {"child, destroyDialog from its own procedure", End::DestroyFromItsProcedure},
               {"modal, endDialog", End::EndModal},
               {"modal, destroyDialog", End::DestroyModal}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowWatch watch;
    HWND dialog = nullptr;
    Drawn drawn, atDestroy;
    bool destroyed = false;
    watch.onDestroy = [&](HWND h) {
      if (h != dialog) return;
      destroyed = true;
      atDestroy.font = alive(drawn.font) ? drawn.font : nullptr;
      atDestroy.picture = alive(drawn.picture) ? drawn.picture : nullptr;
    };
    // Ends the dialog from its procedure (from a timer tick, while it runs).
    auto procedure = [&](WindowId self, const ui::Event& e) {
      if (e.kind == ui::EventKind::Initialise) {
        dialog = hwndOf(self);
        drawn = drawnWith(dialog);
        ui::setDialogTimer(self, 1, 20);
      }
      if (e.kind != ui::EventKind::Timer) return;
      if (c.end == End::EndModal) ui::endDialog(self, 1);
      if (c.end == End::DestroyModal || c.end == End::DestroyFromItsProcedure)
        ui::destroyDialog(self);
    };
    if (c.end == End::Destroy || c.end == End::DestroyFromItsProcedure) {
      const WindowId child = ui::createChildDialog(drawnDialog("CHILD"), mainWindow(), procedure);
      ASSERT_NE(child, ui::kNoWindow);
      if (c.end == End::Destroy) ui::destroyDialog(child);
      for (int i = 0; i < 100 && !destroyed; ++i) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
      }
    } else {
      ui::runModal(drawnDialog("MODAL"), mainWindow(), procedure);
    }
    ASSERT_TRUE(destroyed);
    ASSERT_TRUE(drawn.font && drawn.picture) << "the dialog drew without its own font or picture";
    EXPECT_EQ(atDestroy.font, drawn.font) << "the font was deleted before the window";
    EXPECT_EQ(atDestroy.picture, drawn.picture) << "the picture was deleted before the window";
    EXPECT_FALSE(alive(drawn.font)) << "the font outlived its dialog";
    EXPECT_FALSE(alive(drawn.picture)) << "the picture outlived its dialog";
  }
}

// When the message loop ends, every window goes: the child dialogs still open with their fonts
// and pictures, then the main window with the preview's bitmap.
TEST(Win32Windows, TheEndOfTheMessageLoopTakesEveryWindowAndWhatItDrewWith) {
  HWND main = hwndOf(mainWindow());
  ASSERT_TRUE(main);
  const WindowId child =
      ui::createChildDialog(drawnDialog("CHILD"), mainWindow(), [](WindowId, const ui::Event&) {});
  HWND childHwnd = hwndOf(child);
  ASSERT_TRUE(childHwnd);
  const Drawn drawn = drawnWith(childHwnd);
  ui::showPreview(mainWindow(), preview::Surface(20, 10));
  const auto* native =
      reinterpret_cast<const ui::toolkit::Native*>(GetWindowLongPtrW(main, GWLP_USERDATA));
  ASSERT_TRUE(native);
  HGDIOBJ preview = native->preview.get();
  ASSERT_TRUE(alive(preview));
  ui::setThreadTimer(1, 20, [] { ui::quit(4); });
  EXPECT_EQ(ui::runMessageLoop(), 4);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(IsWindow(childHwnd));
  EXPECT_FALSE(alive(preview)) << "the preview's bitmap outlived the main window";
  EXPECT_FALSE(alive(drawn.font));
  EXPECT_FALSE(alive(drawn.picture));
  EXPECT_EQ(hwndOf(mainWindow()), nullptr);
}

}  // namespace
}  // namespace nelvik::testing
