/*
 * Asks the user for a folder, for files or for a place to save, and gives nullopt on a cancel.
 * Each picker first looks for test answers, which exist only in automation runs, and opens a
 * native chooser only when none are configured. A chooser blocks its caller in a nested main loop,
 * so other main-loop callbacks can run while it is open.
 */
#include "shell/webkit/gtk_dialogs.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "quorvel/atomic_file.hpp"

namespace quorvel::shell {
namespace {

// Drops the dialog's reference on every way out of a picker, early returns included. It must not
// be copied, because each copy would drop the same reference again.
struct NativeChooser {
  GtkFileChooserNative* dialog;
  ~NativeChooser() { g_object_unref(dialog); }
};

// Takes over a string allocated by GLib and frees it after copying. `filename` must not be null,
// so the single-path pickers check for that first.
std::filesystem::path take_path(gchar* filename) {
  std::filesystem::path path(filename);
  g_free(filename);
  return path;
}

}  // namespace

std::optional<std::string> GtkDialogs::test_answers_file() const {
  if (!automation_) return std::nullopt;
  const char* file = std::getenv("QUORVEL_TEST_DIALOG_ANSWERS");
  if (file == nullptr || *file == '\0') return std::nullopt;
  return std::string(file);
}

// The test answers, or nullopt when none are configured (a configured but unreadable file
// gives an empty object: every dialog is cancelled).
std::optional<nlohmann::json> GtkDialogs::test_answers() const {
  auto file = test_answers_file();
  if (!file) return std::nullopt;
  auto text = read_whole_file(*file);
  // An empty object, not nullopt: nullopt would open a real dialog, and an automated run would
  // wait there for a user.
  if (!text.ok()) return nlohmann::json::object();
  // With exceptions off, broken JSON gives a discarded value, which is not an object and so also
  // counts as a cancel.
  auto answers = nlohmann::json::parse(*text, nullptr, false);
  return answers.is_object() ? answers : nlohmann::json::object();
}

std::optional<std::filesystem::path> GtkDialogs::pick_folder() {
  if (auto answers = test_answers()) {
    // A missing "folder" and a null one both fail the string test and count as a cancel.
    if (!answers->value("folder", nlohmann::json()).is_string()) return std::nullopt;
    return std::filesystem::path((*answers)["folder"].get<std::string>());
  }
  NativeChooser chooser{gtk_file_chooser_native_new("Choose folder for Quorvel data", parent_,
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel")};
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.dialog), TRUE);
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.dialog)) != GTK_RESPONSE_ACCEPT) return std::nullopt;
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser.dialog));
  // An accepted choice can still lack a local path, for example on a remote location.
  if (name == nullptr) return std::nullopt;
  return take_path(name);
}

std::optional<std::vector<std::filesystem::path>> GtkDialogs::pick_files() {
  std::vector<std::filesystem::path> picked;
  if (auto answers = test_answers()) {
    if (!answers->value("files", nlohmann::json()).is_array()) return std::nullopt;
    for (const auto& f : (*answers)["files"]) {
      // Entries that are not strings are skipped: ["/a", 5, "/b"] picks /a and /b. An empty array
      // gives an empty list, not a cancel.
      if (f.is_string()) picked.emplace_back(f.get<std::string>());
    }
  } else {
    NativeChooser chooser{gtk_file_chooser_native_new("Choose documents to attach", parent_,
                                                      GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel")};
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser.dialog), TRUE);
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.dialog)) != GTK_RESPONSE_ACCEPT) return std::nullopt;
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser.dialog));
    // take_path frees each string, so afterwards only the list nodes are left for g_slist_free.
    for (GSList* it = names; it != nullptr; it = it->next) picked.push_back(take_path(static_cast<gchar*>(it->data)));
    g_slist_free(names);
  }
  // Test answers and real choices meet here, so both are granted in the same way.
  for (const auto& path : picked) grants_.grant(path);
  return picked;
}

std::optional<std::filesystem::path> GtkDialogs::pick_save_path(const std::string& suggested_name) {
  if (auto answers = test_answers()) {
    // "save" wins over "saveInFolder". With {"saveInFolder": "/out"} and the suggested name
    // "a.pdf" the result is /out/a.pdf. The name must not be absolute, or joining would discard
    // the folder.
    if (answers->value("save", nlohmann::json()).is_string()) {
      return std::filesystem::path((*answers)["save"].get<std::string>());
    }
    if (answers->value("saveInFolder", nlohmann::json()).is_string()) {
      return std::filesystem::path((*answers)["saveInFolder"].get<std::string>()) / suggested_name;
    }
    return std::nullopt;
  }
  NativeChooser chooser{
      gtk_file_chooser_native_new("Save file", parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel")};
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.dialog), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser.dialog), TRUE);
  // GLib owns this string, so it is not freed. It is null when no download folder is configured,
  // and the chooser then keeps its own starting folder.
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser.dialog), downloads);
  }
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser.dialog), suggested_name.c_str());
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.dialog)) != GTK_RESPONSE_ACCEPT) return std::nullopt;
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser.dialog));
  if (name == nullptr) return std::nullopt;
  return take_path(name);
}

}  // namespace quorvel::shell
