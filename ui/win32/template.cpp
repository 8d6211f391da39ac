// Dialog templates in memory: resources/templates.h as the DLGTEMPLATEEX that a resource
// compiler would have made from it, so Windows lays the dialogs out itself, converting dialog
// units with the base units of the template's font.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstring>

#include "ui/rules.h"
#include "ui/win32/win32_private.h"

namespace nelvik::ui::win32 {

using resources::ControlKind;

ControlClass controlClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::RadioPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::GroupBox:
      return ControlClass::Button;
    case ControlKind::Edit:
    case ControlKind::ReadOnlyEdit:
      return ControlClass::Edit;
    case ControlKind::ListBox:
    case ControlKind::FixedPitchListBox:
      return ControlClass::ListBox;
    case ControlKind::ProgressBar:
      return ControlClass::Progress;
    case ControlKind::Label:
    case ControlKind::LabelRight:
    case ControlKind::EtchedFrame:
    case ControlKind::EtchedLine:
    case ControlKind::Bitmap:
      break;
  }
  return ControlClass::Static;
}

namespace {

using rules::isRadio;

// Window style and extended style of a control. A run of radio buttons is one group: its first
// button starts a group (WS_GROUP), and so does every other control, which ends the run.
std::pair<DWORD, DWORD> controlStyle(const resources::Control& c, bool startsRun) {
  DWORD style = WS_CHILD | WS_VISIBLE, ex = 0;
  if (!isRadio(c.kind) || startsRun) style |= WS_GROUP;
  switch (c.kind) {
    case ControlKind::PushButton:
      style |= BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP;
      break;
    case ControlKind::RadioPushButton:
      style |= BS_AUTORADIOBUTTON | BS_PUSHLIKE | BS_MULTILINE;
      break;
    case ControlKind::RadioButton:
      style |= BS_AUTORADIOBUTTON;
      break;
    case ControlKind::CheckBox:
      style |= BS_AUTOCHECKBOX | WS_TABSTOP;
      break;
    case ControlKind::GroupBox:
      style |= BS_GROUPBOX;
      break;
    case ControlKind::Edit:
      style |= WS_BORDER | WS_TABSTOP | ES_LEFT;
      if (c.centred) style |= ES_CENTER;
      if (!c.fitsWidth) style |= ES_AUTOHSCROLL;  // a field that fits its width does not scroll
      break;
    case ControlKind::ReadOnlyEdit:
      style |= WS_BORDER | ES_READONLY | ES_AUTOHSCROLL;
      break;
    case ControlKind::Label:
      style |= SS_LEFT | SS_NOPREFIX;
      break;
    case ControlKind::LabelRight:
      style |= SS_RIGHT | SS_NOPREFIX;
      break;
    case ControlKind::EtchedFrame:
      style |= SS_ETCHEDFRAME;
      break;
    case ControlKind::EtchedLine:
      style |= SS_ETCHEDHORZ;
      break;
    case ControlKind::ListBox:
    case ControlKind::FixedPitchListBox:
      style |= WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT;
      break;
    case ControlKind::ProgressBar:
      style |= WS_BORDER;
      break;
    case ControlKind::Bitmap:
      style |= SS_BITMAP;
      break;
  }
  if (isRadio(c.kind) && startsRun) style |= WS_TABSTOP;
  return {style, ex};
}

// Appends to a byte buffer, keeping the alignment rules of the template format.
class Writer {
 public:
  void word(std::uint16_t v) { bytes(&v, 2); }
  void dword(std::uint32_t v) { bytes(&v, 4); }
  void shortInt(int v) { word(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
  void byte(std::uint8_t v) { bytes(&v, 1); }
  void text(const std::wstring& s) {
    for (wchar_t c : s) word(static_cast<std::uint16_t>(c));
    word(0);
  }
  void ordinal(std::uint16_t v) {
    word(0xFFFF);
    word(v);
  }
  void alignTo(std::size_t n) {
    while (data_.size() % n) data_.push_back(0);
  }
  std::size_t size() const { return data_.size(); }
  std::vector<std::uint32_t> finish() {
    alignTo(4);
    std::vector<std::uint32_t> out(data_.size() / 4);
    std::memcpy(out.data(), data_.data(), data_.size());
    return out;
  }

 private:
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    data_.insert(data_.end(), b, b + n);
  }
  std::vector<std::uint8_t> data_;
};

}  // namespace

std::vector<std::uint32_t> buildDialogTemplate(const resources::DialogTemplate& dialog,
                                               bool child) {
  Writer w;
  DWORD style = DS_SETFONT;
  if (child) {
    // DS_CONTROL: the dialog's controls join the keyboard navigation of the window around it.
    style |= WS_CHILD | WS_VISIBLE | DS_CONTROL | WS_CLIPSIBLINGS;
  } else {
    style |= WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  }
  w.word(1);       // dlgVer
  w.word(0xFFFF);  // signature: the extended template
  w.dword(0);      // helpID
  w.dword(0);      // exStyle
  w.dword(style);
  w.word(static_cast<std::uint16_t>(dialog.controls.size()));
  w.shortInt(child ? dialog.rect.x : 0);
  w.shortInt(child ? dialog.rect.y : 0);
  w.shortInt(dialog.rect.width);
  w.shortInt(dialog.rect.height);
  w.word(0);  // no menu
  w.word(0);  // the standard dialog class
  w.text(child ? std::wstring() : toWide(dialog.title));
  w.word(static_cast<std::uint16_t>(dialog.font.points));
  w.word(FW_NORMAL);
  w.byte(0);  // not italic
  w.byte(DEFAULT_CHARSET);
  w.text(toWide(dialog.font.name));

  for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
    const resources::Control& c = dialog.controls[i];
    const bool startsRun = rules::radioGroupOf(dialog.controls, i).first == static_cast<int>(i);
    auto [cstyle, cex] = controlStyle(c, startsRun);
    w.alignTo(4);
    w.dword(0);  // helpID
    w.dword(cex);
    w.dword(cstyle);
    w.shortInt(c.rect.x);
    w.shortInt(c.rect.y);
    w.shortInt(c.rect.width);
    w.shortInt(c.rect.height);
    w.dword(static_cast<std::uint32_t>(c.id));  // -1 stays 0xFFFFFFFF: "no id"
    switch (controlClass(c.kind)) {
      case ControlClass::Button:
        w.ordinal(0x0080);
        break;
      case ControlClass::Edit:
        w.ordinal(0x0081);
        break;
      case ControlClass::Static:
        w.ordinal(0x0082);
        break;
      case ControlClass::ListBox:
        w.ordinal(0x0083);
        break;
      case ControlClass::Progress:
        w.text(PROGRESS_CLASSW);
        break;
    }
    // A bitmap gets its picture after creation; every other control starts with its text.
    w.text(c.kind == ControlKind::Bitmap ? std::wstring() : toWide(c.text));
    w.word(0);  // no creation data
  }
  return w.finish();
}

}  // namespace nelvik::ui::win32
