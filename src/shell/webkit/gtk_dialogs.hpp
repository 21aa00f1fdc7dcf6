// Native GTK file and folder choosers. Picked paths are granted to the page for this run.
// In automation runs a test may answer the dialogs instead: the JSON file named by
// QUORVEL_TEST_DIALOG_ANSWERS holds {"folder": "/path" | null, "files": ["/a", ...] | null,
// "save": "/path/of/file" | null, "saveInFolder": "/folder" (the suggested name accepted there)}.
// The file is read at each dialog, so a test may change the answers between two dialogs.
#pragma once

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/app_handle.hpp"

namespace quorvel::shell {

class GtkDialogs : public Dialogs {
 public:
  GtkDialogs(FileGrants& grants, bool automation) : grants_(grants), automation_(automation) {}
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  std::optional<std::filesystem::path> pick_folder() override;
  std::optional<std::vector<std::filesystem::path>> pick_files() override;
  // Where to save a file the page hands over, starting from `suggested_name`; nullopt when
  // the user cancelled. The dialog asks before replacing an existing file.
  std::optional<std::filesystem::path> pick_save_path(const std::string& suggested_name);

 private:
  std::optional<std::string> test_answers_file() const;
  std::optional<nlohmann::json> test_answers() const;
  FileGrants& grants_;
  bool automation_;
  GtkWindow* parent_ = nullptr;
};

}  // namespace quorvel::shell
