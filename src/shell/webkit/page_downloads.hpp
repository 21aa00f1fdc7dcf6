// Files the page hands over for saving: a link with `download`, or a blob or data address.
// The user picks the place in the desktop's save dialog (starting from the page's suggested
// name); the bytes are received into a private folder first and then written to the chosen
// place atomically, so a cancelled or failed save leaves nothing behind. The page hears the
// outcome through the "download-outcome" event:
//   {"url", "fileName", "outcome": "saved" | "cancelled" | "failed", "path"?, "error"?}
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/webkit/gtk_dialogs.hpp"

namespace quorvel::shell {

class PageDownloads {
 public:
  using Emit = std::function<void(const nlohmann::json& outcome)>;

  // `origin` is the page's own origin: only its own files, its blob addresses and data
  // addresses are saved. `scratch_dir` receives the bytes before they are written out.
  PageDownloads(GtkDialogs& dialogs, std::string origin, std::filesystem::path scratch_dir, Emit emit)
      : dialogs_(dialogs), origin_(std::move(origin)), scratch_dir_(std::move(scratch_dir)), emit_(std::move(emit)) {}

  void attach(WebKitWebContext* context);

  // True for an address the page may hand over for saving.
  bool is_savable_address(std::string_view uri) const;

 private:
  struct Transfer;
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer transfer);
  static void on_failed(WebKitDownload* download, GError* error, gpointer transfer);
  static void on_finished(WebKitDownload* download, gpointer transfer);
  void choose_destination(Transfer& transfer);
  void finish(Transfer& transfer);

  GtkDialogs& dialogs_;
  std::string origin_;
  std::filesystem::path scratch_dir_;
  Emit emit_;
};

}  // namespace quorvel::shell
