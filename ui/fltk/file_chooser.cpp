// The file dialogs: FLTK's own chooser (the GTK one would stop the timers), with Estonian labels,
// placed over the main window. The core runs the loop around it (default extension, must exist,
// replace question).
#include "ui/fltk/fltk_private.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/fl_ask.H>

#include <filesystem>

#include "resources/texts.h"

namespace nelvik::ui {

namespace fltk_backend {

void estonianChooserLabels() {
  State& s = state();
  if (s.chooserLabelsSet) return;
  s.chooserLabelsSet = true;
  Fl::option(Fl::OPTION_FNFC_USES_GTK, false);  // the GTK chooser stops FLTK's timers
  const auto utf8 = [&](const char* cp1257) {
    return s.chooserLabels.emplace_back(toUtf8(cp1257)).c_str();
  };
  fl_ok = utf8(resources::kButtonOk);
  fl_cancel = utf8(resources::kButtonCancel);
  fl_yes = utf8(resources::kButtonYes);
  fl_no = utf8(resources::kButtonNo);
  fl_close = utf8(resources::kButtonClose);
  Fl_File_Chooser::filename_label = utf8(resources::kChooserFileName);
  Fl_File_Chooser::show_label = utf8(resources::kChooserShow);
  Fl_File_Chooser::all_files_label = utf8(resources::kChooserAllFiles);
  Fl_File_Chooser::custom_filter_label = utf8(resources::kChooserCustomFilter);
  Fl_File_Chooser::favorites_label = utf8(resources::kChooserFavorites);
  Fl_File_Chooser::add_favorites_label = utf8(resources::kChooserAddFavorites);
  Fl_File_Chooser::manage_favorites_label = utf8(resources::kChooserManageFavorites);
  Fl_File_Chooser::filesystems_label = utf8(resources::kChooserFileSystems);
  Fl_File_Chooser::new_directory_label = utf8(resources::kChooserNewFolder);
  Fl_File_Chooser::new_directory_tooltip = utf8(resources::kChooserNewFolderTip);
  Fl_File_Chooser::preview_label = utf8(resources::kChooserPreview);
  Fl_File_Chooser::save_label = utf8(resources::kChooserSave);
  Fl_File_Chooser::hidden_label = utf8(resources::kChooserHidden);
  Fl_File_Chooser::existing_file_label = utf8(resources::kFileNotFound);
}

}  // namespace fltk_backend

namespace toolkit {

namespace {

// The chooser's name field, or nullptr.
Fl_File_Input* nameField(Fl_Group* group) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* child = group->child(i);
    if (auto* field = dynamic_cast<Fl_File_Input*>(child)) return field;
    if (Fl_Group* inner = child->as_group())
      if (Fl_File_Input* field = nameField(inner)) return field;
  }
  return nullptr;
}

// The chooser opens with the folder's path selected in its name field. A name typed at once
// would replace it with a name relative to nothing, which the chooser's completion turns back
// into the folder's path at every key ("FOLDER/sFOLDER/u..."). So the path stays, ends in a
// separator, and the cursor waits after it: what the user types is the name in that folder.
void typeAfterFolder(Fl_File_Chooser& chooser, const std::string& folder) {
  Fl_File_Input* field = nameField(chooser.newButton->window());
  if (!field) return;
  std::string start = folder;
  if (start.empty() || start.back() != '/') start += '/';
  field->value(start.c_str());
  const int end = field->size();
  field->position(end, end);
  field->take_focus();
}

// The chooser's filter for a pattern of several names ("*.ttf;*.otf", as Windows takes it):
// FLTK writes the alternatives in braces ("*.{ttf,otf}").
std::string chooserFilter(const std::string& pattern) {
  if (pattern.find(';') == std::string::npos) return pattern;
  std::string out = "*.{";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = pattern.find(';', start);
    const std::string part = pattern.substr(start, end - start);
    if (part.rfind("*.", 0) != 0) return pattern;
    out += part.substr(2);
    if (end == std::string::npos) break;
    out += ',';
    start = end + 1;
  }
  return out + "}";
}

}  // namespace

std::optional<std::string> chooseFile(bool save, core::WindowRecord* /*owner*/,
                                      const FileDialogOptions& o) {
  fl_open_display();
  fltk_backend::estonianChooserLabels();
  const std::string title = fltk_backend::toUtf8(o.title);
  const std::string folder = std::filesystem::current_path().string();
  const std::string filter = chooserFilter(o.pattern);
  Fl_File_Chooser chooser(folder.c_str(), filter.c_str(),
                          save ? Fl_File_Chooser::CREATE : Fl_File_Chooser::SINGLE, title.c_str());
  chooser.show();
  // Over the main window, where the user is looking: the chooser itself places its window at
  // the mouse pointer (the screen's corner when the pointer is there).
  fltk_backend::centreOverMain(chooser.newButton->window());
  typeAfterFolder(chooser, folder);
  while (chooser.shown() && Fl::wait(0.5) >= 0) {
  }
  const char* picked = chooser.value();
  if (!picked) return std::nullopt;  // cancelled
  return std::string(picked);
}

ChooserTraits chooserTraits() {
  ChooserTraits traits;
  traits.shown = [](const std::string& path) { return fltk_backend::fromUtf8(path); };
  return traits;
}

}  // namespace toolkit

}  // namespace nelvik::ui
