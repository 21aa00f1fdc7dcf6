/*
 * Holds the fixed table of commands the page can call: for each one its name, how it is executed,
 * which parameters it takes and, for some, the lane it waits on. Parameter lists are named
 * constants, so commands with the same arguments share one. Everything is built at compile time
 * and never changes, so lookups need no lock and may hand out pointers into the table. The keys
 * written here are the ones argument reading looks up and names in its error texts.
 */
#include "app/dispatcher/catalogue.hpp"

#include <array>

namespace quorvel::app {
namespace {

using K = ArgKind;
// Handles and managed states are injected by the host and not sent by the page. For these entries
// the second field is a label, not a key the page has to supply.
constexpr ParamSpec kHandle{K::app_handle, "app"};
constexpr ParamSpec kAuthState{K::managed_state, "AuthTokenState"};
constexpr ParamSpec kRefreshState{K::managed_state, "AuthRefreshTokenState"};
constexpr ParamSpec kKivState{K::managed_state, "KivClientState"};
constexpr ParamSpec kMcpState{K::managed_state, "McpState"};
// Named once because many chat commands use it; changing the key here changes it for all of them.
constexpr ParamSpec kChatId{K::text, "chatId"};

// The type and the size are spelled out because an empty initializer gives the compiler nothing to
// deduce them from. The other lists take their length from their elements.
constexpr std::array<ParamSpec, 0> kNone{};
constexpr std::array kHandleOnly{kHandle};
// Serves the get and the clear command of the access token, since neither takes anything from the
// page.
constexpr std::array kAuthGet{kHandle, kAuthState};
constexpr std::array kAuthSet{kHandle, kAuthState, ParamSpec{K::text, "token"}};
constexpr std::array kRefreshGet{kHandle, kRefreshState};
constexpr std::array kRefreshSet{kHandle, kRefreshState, ParamSpec{K::text, "token"}};
constexpr std::array kDiagnosticsLine{kHandle, ParamSpec{K::text, "line"}};
constexpr std::array kOpenUrl{ParamSpec{K::text, "url"}};
// any_json hands over whatever JSON stands under the key, null included, but the key itself must
// be present.
constexpr std::array kPasskey{ParamSpec{K::any_json, "optionsJson"}};

// The third field names the record type and appears in replies: sending a number 5 as "req" gives
// "invalid type: integer `5`, expected struct ClientEncryptRequest".
constexpr std::array kEncrypt{kKivState, ParamSpec{K::record, "req", "ClientEncryptRequest"}};
constexpr std::array kDecrypt{kKivState, ParamSpec{K::record, "req", "ClientDecryptRequest"}};
// Read as an unsigned 64-bit number, so -1 is refused as an invalid value and "7" in quotes as an
// invalid type.
constexpr std::array kFreeSession{kKivState, ParamSpec{K::u64, "clientSession"}};
constexpr std::array kKivOnly{kKivState};
constexpr std::array kHttpPost{ParamSpec{K::record, "req", "KivHttpPostRequest"}};
// "onEvent" arrives as text such as "__CHANNEL__:3" and reaches the body as a sender. The cancel
// command takes a "requestId" under the same key.
constexpr std::array kHttpPostStream{ParamSpec{K::record, "req", "KivHttpPostRequest"},
                                     ParamSpec{K::text, "requestId"}, ParamSpec{K::channel, "onEvent"}};
constexpr std::array kRequestId{ParamSpec{K::text, "requestId"}};
constexpr std::array kHttpGet{ParamSpec{K::record, "req", "KivHttpGetRequest"}};

// Both parameters are optional, so an empty object is a complete call; a payload of bytes is still
// refused.
constexpr std::array kVerifyEndpoint{ParamSpec{K::optional_text, "endpoint"},
                                     ParamSpec{K::optional_boolean, "preferQuorvelManifest"}};
constexpr std::array kVerifySnp{ParamSpec{K::text, "quoteB64"}, ParamSpec{K::text, "vcekDerB64"},
                                ParamSpec{K::optional_boolean, "rejectDebug"}};

// "path" must be a string, while "migrateFrom" may be left out or null, and the body cannot tell
// those two apart.
constexpr std::array kSetChatRoot{kHandle, ParamSpec{K::text, "path"}, ParamSpec{K::optional_text, "migrateFrom"}};
constexpr std::array kChat{kHandle, kChatId};
// The reader checks only that "limit" fits in 32 signed bits: -1 gets through, and 3000000000 is
// refused. A null cursor is the same as no cursor.
constexpr std::array kSummaryPage{kHandle, ParamSpec{K::optional_text, "cursor"}, ParamSpec{K::optional_i32, "limit"}};
constexpr std::array kCreateChat{kHandle, ParamSpec{K::optional_text, "preferredChatId"}};
// "id" may be absent when a message is added, whereas the update below requires "messageId".
// "timestamp" must be written as an integer, so 1700000000000 is accepted and 1700000000000.5 is
// an invalid type.
constexpr std::array kAddMessage{kHandle, kChatId, ParamSpec{K::optional_text, "id"}, ParamSpec{K::text, "role"},
                                 ParamSpec{K::text, "content"}, ParamSpec{K::i64, "timestamp"}};
constexpr std::array kUpdateMessage{kHandle, kChatId, ParamSpec{K::text, "messageId"}, ParamSpec{K::text, "content"}};
constexpr std::array kDeleteFrom{kHandle, kChatId, ParamSpec{K::text, "fromMessageId"}};
constexpr std::array kDeleteRange{kHandle, kChatId, ParamSpec{K::text, "fromMessageId"},
                                  ParamSpec{K::text, "toMessageId"}};
// A listed chat's "folderKey" names one folder where the id alone does not.
constexpr std::array kDeleteChat{kHandle, kChatId, ParamSpec{K::optional_text, "folderKey"}};
// "title" is required but may be an empty string, as the reader tests only the type.
constexpr std::array kTouchMeta{kHandle, kChatId, ParamSpec{K::text, "title"}, ParamSpec{K::optional_text, "folderKey"}};
constexpr std::array kSetSearchExperience{kHandle, kChatId, ParamSpec{K::optional_text, "value"}};
// Being a required boolean, null is refused here with "invalid type: null, expected a boolean",
// unlike the optional "value" above, where null is accepted.
constexpr std::array kSetSearchEnabled{kHandle, kChatId, ParamSpec{K::boolean, "enabled"}};
// For "path" an empty array and null differ: the array arrives as a list with no items, null as no
// argument at all. The other three may be left out one by one.
constexpr std::array kSetCategoryPath{kHandle, kChatId, ParamSpec{K::optional_texts, "path"},
                                      ParamSpec{K::optional_boolean, "manual"},
                                      ParamSpec{K::optional_i32, "categoryAutoAtUserTurns"},
                                      ParamSpec{K::optional_text, "folderKey"}};
constexpr std::array kSetScheduleHub{kHandle, kChatId, ParamSpec{K::boolean, "hub"}};
// The state travels as a string that holds JSON. A page that sends the object itself gets "invalid
// type: map, expected a string".
constexpr std::array kSetScheduledState{kHandle, kChatId, ParamSpec{K::text, "stateJson"}};
constexpr std::array kDraftKey{kHandle, ParamSpec{K::text, "draftKey"}};
// The key "record" and the command that uses this list must agree with the reader registered in
// bind_skill_commands; the same goes for "skill" in the next list.
constexpr std::array kSaveDraft{kHandle, ParamSpec{K::record, "record", "SkillDraftRecordDto"}};
constexpr std::array kSavePublished{kHandle, ParamSpec{K::record, "skill", "SkillDetailCacheDto"}};
// No handle is listed although the body uses the app: it gets there through its call, so the list
// does not show everything a body touches.
constexpr std::array kPicksFromPaths{ParamSpec{K::texts, "paths"}};
// Folder commands use the key "relDir", and the lists below use "relPath". Sending the wrong one
// is reported as a missing required key.
constexpr std::array kRelDir{kHandle, ParamSpec{K::text, "relDir"}};
constexpr std::array kRelPath{kHandle, ParamSpec{K::text, "relPath"}};
constexpr std::array kVaultWrite{kHandle, ParamSpec{K::text, "relPath"}, ParamSpec{K::text, "content"}};

constexpr std::array kOAuthKey{kHandle, ParamSpec{K::text, "key"}};
constexpr std::array kOAuthSet{kHandle, ParamSpec{K::text, "key"}, ParamSpec{K::text, "value"}};
constexpr std::array kMcpOnly{kMcpState};
// "args" and "env" are required even when there is nothing to pass, so the page sends [] and {}.
// Every item and every map value must be a string; a port given as the number 80 in "env" is
// refused.
constexpr std::array kStdioStart{kMcpState, ParamSpec{K::text, "sessionId"}, ParamSpec{K::text, "command"},
                                 ParamSpec{K::texts, "args"}, ParamSpec{K::text_map, "env"}};
// The message is passed on as JSON of any shape; no check of its form is made while the arguments
// are read.
constexpr std::array kStdioRpc{kMcpState, ParamSpec{K::text, "sessionId"}, ParamSpec{K::any_json, "message"}};
constexpr std::array kSearchCredentialsGet{kHandle, ParamSpec{K::text, "profile"}};
constexpr std::array kSearchCredentialsSet{kHandle, ParamSpec{K::text, "profile"}, ParamSpec{K::text, "value"}};
// Shared by the stop and the stderr command, which both need only the session.
constexpr std::array kStdioStop{kMcpState, ParamSpec{K::text, "sessionId"}};

using E = ExecKind;
// The size is part of the type: a row too many does not compile, but a row too few leaves an empty
// entry at the end, so change the number with the rows. A fourth field puts a command on a lane.
// Start, rpc and stop of a stdio session share the mcp_stdio lane, which keeps one session's calls
// in order, while mcp_stdio_stderr names no lane and so does not queue behind a waiting rpc.
constexpr std::array<CommandSpec, 65> kCatalogue{{
    // Shell
    {"auth_get_access_token", E::sync, kAuthGet},
    {"auth_set_access_token", E::sync, kAuthSet},
    {"auth_clear_access_token", E::sync, kAuthGet},
    {"auth_get_refresh_token", E::sync, kRefreshGet},
    {"auth_set_refresh_token", E::sync, kRefreshSet},
    {"auth_clear_refresh_token", E::sync, kRefreshGet},
    {"desktop_append_diagnostics_line", E::sync, kDiagnosticsLine},
    {"desktop_open_external_http_url", E::sync, kOpenUrl},
    {"desktop_passkey_start_registration", E::async, kPasskey},
    {"desktop_passkey_start_authentication", E::async, kPasskey},
    // Confidential chat channel
    {"kiv_client_encrypt_request", E::sync, kEncrypt},
    {"kiv_client_decrypt_response_chunk", E::sync, kDecrypt},
    {"kiv_client_free_session", E::sync, kFreeSession},
    {"kiv_client_active_session_count", E::sync, kKivOnly},
    {"kiv_client_http_post", E::async, kHttpPost},
    {"kiv_client_http_post_stream", E::async, kHttpPostStream},
    {"kiv_client_http_post_stream_cancel", E::async, kRequestId},
    {"kiv_client_http_get", E::async, kHttpGet},
    // Engine attestation
    {"desktop_verify_zentora_attestation", E::async_blocking, kVerifyEndpoint},
    {"desktop_verify_snp_with_collateral", E::async_blocking, kVerifySnp},
    // Local data store
    {"desktop_get_chat_root", E::sync, kHandleOnly},
    {"desktop_ensure_chat_root", E::sync, kHandleOnly},
    {"desktop_set_chat_root", E::sync, kSetChatRoot},
    {"desktop_pick_chat_root", E::sync, kNone},
    {"desktop_list_chat_summaries", E::sync, kHandleOnly},
    {"desktop_list_chat_summary_page", E::sync, kSummaryPage, Lane::chat_listing},
    {"desktop_get_chat_messages", E::sync, kChat},
    {"desktop_create_chat", E::sync, kCreateChat},
    {"desktop_delete_chat", E::sync, kDeleteChat},
    {"desktop_add_chat_message", E::sync, kAddMessage},
    {"desktop_update_chat_message", E::sync, kUpdateMessage},
    {"desktop_delete_messages_from", E::sync, kDeleteFrom},
    {"desktop_delete_message_range", E::sync, kDeleteRange},
    {"desktop_touch_chat_meta", E::sync, kTouchMeta},
    {"desktop_get_chat_search_experience", E::sync, kChat},
    {"desktop_set_chat_search_experience", E::sync, kSetSearchExperience},
    {"desktop_get_chat_search_enabled", E::sync, kChat},
    {"desktop_set_chat_search_enabled", E::sync, kSetSearchEnabled},
    {"desktop_set_chat_category_path", E::sync, kSetCategoryPath},
    {"desktop_set_chat_schedule_hub", E::sync, kSetScheduleHub},
    {"desktop_get_conversation_scheduled_state", E::sync, kChat},
    {"desktop_set_conversation_scheduled_state", E::sync, kSetScheduledState},
    {"desktop_load_skill_draft", E::sync, kDraftKey},
    {"desktop_save_skill_draft", E::sync, kSaveDraft},
    {"desktop_clear_skill_draft", E::sync, kDraftKey},
    {"desktop_save_skill_published_cache", E::sync, kSavePublished},
    {"desktop_pick_vault_files", E::sync, kNone},
    {"desktop_vault_picks_from_paths", E::sync, kPicksFromPaths},
    {"desktop_vault_list_names", E::sync, kRelDir},
    {"desktop_vault_write_utf8", E::sync, kVaultWrite},
    {"desktop_vault_read_utf8", E::sync, kRelPath},
    {"desktop_vault_mkdir", E::sync, kRelDir},
    {"desktop_vault_exists", E::sync, kRelPath},
    {"desktop_vault_is_directory", E::sync, kRelPath},
    // Tool bridges
    {"mcp_oauth_get", E::sync, kOAuthKey},
    {"mcp_oauth_set", E::sync, kOAuthSet},
    {"mcp_oauth_delete", E::sync, kOAuthKey},
    {"mcp_oauth_prepare_loopback", E::sync, kMcpOnly},
    {"mcp_oauth_accept_loopback", E::sync, kMcpOnly, Lane::mcp_oauth},
    {"mcp_stdio_start", E::sync, kStdioStart, Lane::mcp_stdio},
    {"mcp_stdio_rpc", E::sync, kStdioRpc, Lane::mcp_stdio},
    {"mcp_stdio_stop", E::sync, kStdioStop, Lane::mcp_stdio},
    {"mcp_stdio_stderr", E::sync, kStdioStop},
    // Web search credentials (per-user secret store)
    {"search_credentials_get", E::sync, kSearchCredentialsGet},
    {"search_credentials_set", E::sync, kSearchCredentialsSet},
}};

}  // namespace

// The span views static storage, so it stays valid for the whole run and lists the commands in
// table order.
std::span<const CommandSpec> command_catalogue() { return kCatalogue; }

const CommandSpec* find_command(std::string_view name) {
  // A plain scan that compares the whole name, case included. If two rows had the same name, the
  // first would win and the second could never be found.
  for (const auto& spec : kCatalogue) {
    if (spec.name == name) return &spec;
  }
  // An unknown name gives null, so callers must test the pointer before using it. A pointer that
  // is found may be kept, because the table is never destroyed or moved while the program runs.
  return nullptr;
}

}  // namespace quorvel::app
