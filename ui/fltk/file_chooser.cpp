// The file dialogs: FLTK's own chooser (the GTK one would stop the timers), with Estonian labels,
// placed over the main window. The core runs the loop around it (default extension, must exist,
// replace question).
#include "ui/fltk/fltk_private.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>

#include <filesystem>
#include <optional>
#include <system_error>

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

// The first widget of type T in the group (the chooser's name field, its OK button), or nullptr.
template <typename T>
T* findIn(Fl_Group* group) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* child = group->child(i);
    if (auto* found = dynamic_cast<T*>(child)) return found;
    if (Fl_Group* inner = child->as_group())
      if (T* found = findIn<T>(inner)) return found;
  }
  return nullptr;
}
Fl_File_Input* nameField(Fl_Group* group) {
  return findIn<Fl_File_Input>(group);
}
Fl_Return_Button* okButton(Fl_Group* group) {
  return findIn<Fl_Return_Button>(group);
}

// What the user chose in the chooser, by the name field, the OK button or a double click.
struct Picked {
  Fl_File_Chooser* chooser = nullptr;
  Fl_File_Input* field = nullptr;
  std::optional<std::string> path;
};

// The name in the field as a path: as it is when it starts at the root, else in the folder the
// chooser shows.
std::string typedPath(const Picked& p) {
  const std::string typed = p.field->value() ? p.field->value() : "";
  if (typed.empty() || typed.front() == '/') return typed;
  std::string folder = p.chooser->directory() ? p.chooser->directory() : "";
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + typed;
}

// Enter in the name field or the OK button: a folder is opened in the chooser, any other name
// is taken as it is, whether such a file exists or not. The core's loop adds the default
// extension and then checks it (the open dialog says so over the program when there is no such
// file), as on Windows. The chooser's own handling of the field would refuse "proov" before the
// extension is added, and its completion rewrites the field while the user types.
void takeName(Fl_Widget*, void* data) {
  auto* p = static_cast<Picked*>(data);
  const std::string path = typedPath(*p);
  if (path.empty()) return;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    p->chooser->directory(path.c_str());
    p->field->value("");
    return;
  }
  p->path = path;
  p->chooser->hide();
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
  // FLTK's chooser offers every file besides ("Kõik failid") on its own.
  const std::string filter = o.description.empty() ? chooserFilter(o.pattern)
                                                   : fltk_backend::toUtf8(o.description) + " (" +
                                                         chooserFilter(o.pattern) + ")";
  // CREATE: the chooser itself refuses no name; the core's loop does what a name needs.
  Fl_File_Chooser chooser(folder.c_str(), filter.c_str(), Fl_File_Chooser::CREATE, title.c_str());
  if (!save) chooser.newButton->hide();  // no new folders from an open dialog
  Picked picked{&chooser, nameField(chooser.newButton->window()), std::nullopt};
  if (picked.field) {
    picked.field->callback(takeName, &picked);
    picked.field->when(FL_WHEN_ENTER_KEY_ALWAYS);
    if (Fl_Return_Button* ok = okButton(chooser.newButton->window())) {
      ok->callback(takeName, &picked);
      ok->activate();
    }
  }
  chooser.show();
  // Over the main window, where the user is looking: the chooser itself places its window at
  // the mouse pointer (the screen's corner when the pointer is there).
  fltk_backend::centreOverMain(chooser.newButton->window());
  if (picked.field) {
    picked.field->value("");
    picked.field->take_focus();
  }
  while (chooser.shown() && Fl::wait(0.5) >= 0) {
  }
  if (picked.path) return picked.path;
  // A double click on a file in the list takes it as the chooser does; Cancel and the close box
  // leave nothing.
  const char* chosen = chooser.value();
  if (!chosen || !*chosen) return std::nullopt;
  return picked.field ? typedPath(picked) : std::string(chosen);
}

ChooserTraits chooserTraits() {
  ChooserTraits traits;
  traits.shown = [](const std::string& path) { return fltk_backend::fromUtf8(path); };
  return traits;
}

}  // namespace toolkit

}  // namespace nelvik::ui
