#include "shell/webkit/gtk_dialogs.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "quorvel/atomic_file.hpp"

namespace quorvel::shell {
namespace {

struct NativeChooser {
  GtkFileChooserNative* dialog;
  ~NativeChooser() { g_object_unref(dialog); }
};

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

std::optional<std::filesystem::path> GtkDialogs::pick_folder() {
  if (auto file = test_answers_file()) {
    auto text = read_whole_file(*file);
    if (!text.ok()) return std::nullopt;
    auto answers = nlohmann::json::parse(*text, nullptr, false);
    if (!answers.is_object() || !answers.value("folder", nlohmann::json()).is_string()) return std::nullopt;
    return std::filesystem::path(answers["folder"].get<std::string>());
  }
  NativeChooser chooser{gtk_file_chooser_native_new("Choose a folder for your chats", parent_,
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel")};
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.dialog), TRUE);
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.dialog)) != GTK_RESPONSE_ACCEPT) return std::nullopt;
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser.dialog));
  if (name == nullptr) return std::nullopt;
  return take_path(name);
}

std::optional<std::vector<std::filesystem::path>> GtkDialogs::pick_files() {
  std::vector<std::filesystem::path> picked;
  if (auto file = test_answers_file()) {
    auto text = read_whole_file(*file);
    if (!text.ok()) return std::nullopt;
    auto answers = nlohmann::json::parse(*text, nullptr, false);
    if (!answers.is_object() || !answers.value("files", nlohmann::json()).is_array()) return std::nullopt;
    for (const auto& f : answers["files"]) {
      if (f.is_string()) picked.emplace_back(f.get<std::string>());
    }
  } else {
    NativeChooser chooser{gtk_file_chooser_native_new("Choose files", parent_, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open",
                                                      "_Cancel")};
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser.dialog), TRUE);
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.dialog)) != GTK_RESPONSE_ACCEPT) return std::nullopt;
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser.dialog));
    for (GSList* it = names; it != nullptr; it = it->next) picked.push_back(take_path(static_cast<gchar*>(it->data)));
    g_slist_free(names);
  }
  for (const auto& path : picked) grants_.grant(path);
  return picked;
}

}  // namespace quorvel::shell
