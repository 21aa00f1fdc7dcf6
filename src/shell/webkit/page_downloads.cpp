/*
 * Follows each download of a web context from its start to one reported outcome. The start handler
 * attaches a Transfer to the download, and the later signals share it: the destination is chosen
 * through the save dialog, WebKit writes into a scratch folder, and finish copies the bytes to the
 * chosen place. Errors and cancels are only noted in the Transfer along the way; finish turns them
 * into the outcome, removes the scratch folder and emits.
 */
#include "shell/webkit/page_downloads.hpp"

#include <glib/gstdio.h>

#include <system_error>

#include "quorvel/atomic_file.hpp"
#include "shell/main_loop_post.hpp"

namespace quorvel::shell {

// One download from its start to its outcome. Owned by the signal connections of its
// WebKitDownload: freed together with it.
struct PageDownloads::Transfer {
  PageDownloads* owner = nullptr;
  WebKitDownload* download = nullptr;  // not owned
  std::string url;
  std::string file_name;
  std::filesystem::path target;   // the place the user chose
  // Stays empty until its temporary folder exists.
  std::filesystem::path scratch;  // where WebKit writes the bytes
  // Empty means no failure so far; the first cause noted is the one reported.
  std::string error;
  bool cancelled = false;
  bool reported = false;
};

namespace {

// The page's suggested name as a plain file name: no folders, never empty.
std::string plain_file_name(const char* suggested) {
  std::string name = suggested != nullptr ? suggested : "";
  for (auto& c : name) {
    // Turns "../a.txt" into ".._a.txt", so the name cannot lead out of the chosen folder.
    if (c == '/') c = '_';
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

void remove_scratch(const std::filesystem::path& scratch) {
  if (scratch.empty()) return;
  std::error_code ec;
  // The parent is this download's own temporary folder, not the shared scratch folder. A removal
  // error is ignored and does not change the outcome.
  std::filesystem::remove_all(scratch.parent_path(), ec);
}

}  // namespace

void PageDownloads::attach(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&PageDownloads::on_download_started), this);
}

bool PageDownloads::is_savable_address(std::string_view uri) const {
  auto starts = [&](std::string_view prefix) { return uri.substr(0, prefix.size()) == prefix; };
  return starts("data:") || starts("blob:" + origin_ + "/") || starts(origin_ + "/");
}

void PageDownloads::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self_ptr) {
  auto* self = static_cast<PageDownloads*>(self_ptr);
  auto* transfer = new Transfer();
  transfer->owner = self;
  transfer->download = download;
  transfer->url = webkit_uri_request_get_uri(webkit_download_get_request(download));
  // The download now owns the Transfer and deletes it when it is itself destroyed, so the handlers
  // below can use the plain pointer.
  g_object_set_data_full(G_OBJECT(download), "quorvel-transfer", transfer,
                         [](gpointer t) { delete static_cast<Transfer*>(t); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(&PageDownloads::on_decide_destination), transfer);
  g_signal_connect(download, "failed", G_CALLBACK(&PageDownloads::on_failed), transfer);
  g_signal_connect(download, "finished", G_CALLBACK(&PageDownloads::on_finished), transfer);
  if (!self->is_savable_address(transfer->url)) {
    // Noted before the cancel, so on_failed keeps this text instead of WebKit's. The handlers are
    // already connected, so the page still hears of the refusal.
    transfer->error = "only files of the page itself can be saved";
    webkit_download_cancel(download);
  }
}

// The dialog runs from a main-loop callback of its own, outside WebKit's signal; WebKit waits
// for the destination meanwhile.
gboolean PageDownloads::on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer transfer_ptr) {
  auto* transfer = static_cast<Transfer*>(transfer_ptr);
  transfer->file_name = plain_file_name(suggested_name);
  // This reference keeps the download, and with it the Transfer, alive until the posted callback
  // has run.
  g_object_ref(download);
  post_to_main_loop([transfer] {
    WebKitDownload* download = transfer->download;
    transfer->owner->choose_destination(*transfer);
    // May free the Transfer, so nothing may use it after this.
    g_object_unref(download);
  });
  return TRUE;
}

void PageDownloads::choose_destination(Transfer& transfer) {
  if (transfer.reported) return;  // ended before the dialog could open
  auto target = dialogs_.pick_save_path(transfer.file_name);
  if (!target) {
    // Set before the cancel, so on_failed does not record the user's cancel as an error.
    transfer.cancelled = true;
    webkit_download_cancel(transfer.download);
    return;
  }
  transfer.target = *target;
  std::error_code ec;
  std::filesystem::create_directories(scratch_dir_, ec);
  // g_mkdtemp_full replaces the six X in place, so afterwards the string holds the real folder
  // name. Mode 0700 keeps other users out.
  std::string pattern = (scratch_dir_ / "save-XXXXXX").string();
  if (ec || g_mkdtemp_full(pattern.data(), 0700) == nullptr) {
    transfer.error = scratch_dir_.string() + ": cannot prepare the download";
    webkit_download_cancel(transfer.download);
    return;
  }
  // Set only once the folder exists. The file itself does not exist yet, which fits the ban on
  // overwriting below.
  transfer.scratch = std::filesystem::path(pattern) / "file";
  webkit_download_set_allow_overwrite(transfer.download, FALSE);
  webkit_download_set_destination(transfer.download, transfer.scratch.c_str());
}

void PageDownloads::on_failed(WebKitDownload*, GError* error, gpointer transfer_ptr) {
  auto* transfer = static_cast<Transfer*>(transfer_ptr);
  // Only takes a note: WebKit emits "finished" after "failed" as well, and the report is made
  // there.
  if (transfer->error.empty() && !transfer->cancelled) transfer->error = error != nullptr ? error->message : "failed";
}

void PageDownloads::on_finished(WebKitDownload*, gpointer transfer_ptr) {
  auto* transfer = static_cast<Transfer*>(transfer_ptr);
  transfer->owner->finish(*transfer);
}

// Called once WebKit is done with the download, whatever happened to it.
void PageDownloads::finish(Transfer& transfer) {
  if (transfer.reported) return;
  transfer.reported = true;
  nlohmann::json outcome{{"url", transfer.url}, {"fileName", transfer.file_name}};
  if (transfer.cancelled) {
    outcome["outcome"] = "cancelled";
  } else if (!transfer.error.empty()) {
    outcome["outcome"] = "failed";
    outcome["error"] = transfer.error;
  } else {
    // The whole file is read into memory before the target is written. A failed read and a failed
    // write are reported alike.
    auto bytes = read_whole_file(transfer.scratch);
    Status written = bytes.ok() ? write_file_atomically(transfer.target, *bytes) : Status(bytes.error());
    if (written.ok()) {
      outcome["outcome"] = "saved";
      outcome["path"] = transfer.target.string();
    } else {
      outcome["outcome"] = "failed";
      outcome["error"] = written.error_message();
    }
  }
  // Runs for every outcome, after the bytes were read and before the page is told.
  remove_scratch(transfer.scratch);
  emit_(outcome);
}

}  // namespace quorvel::shell
