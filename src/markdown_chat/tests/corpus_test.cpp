// The shared transcript corpus (tests/fixtures/conversations): the host's reader must read every
// file to the chat beside it, and its writer must give back the files it wrote. The page's reader
// passes the same corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "markdown_chat/markdown_chat.hpp"

namespace mc = quorvel::markdown_chat;
namespace fs = std::filesystem;
using Json = mc::Json;

namespace {

std::string read_file(const fs::path& p) {
  // Binary mode keeps line endings as they are on disk, which the byte-for-byte comparison in
  // HostWrittenTest depends on. A file that can't be opened comes back as an empty string, not as
  // an error.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<fs::path> corpus_files(std::string_view prefix = "") {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(QUORVEL_CONVERSATION_CORPUS)) {
    const auto& p = entry.path();
    if (p.extension() == ".md" && p.filename() != "README.md" && p.filename().string().starts_with(prefix))
      out.push_back(p);
  }
  // directory_iterator gives no fixed order, so sorting keeps the order of the test cases stable
  // between runs.
  std::sort(out.begin(), out.end());
  return out;
}

// The chat as the corpus's JSON spells it: only the front-matter keys that are set.
Json as_json(const mc::Conversation& conv) {
  const auto& fm = conv.frontmatter;
  Json front = {{"chatId", fm.chat_id}, {"title", fm.title}, {"createdAt", fm.created_at}, {"updatedAt", fm.updated_at}};
  // These checks ask whether a key is set, not what it holds, so a flag set to false still appears
  // in the JSON.
  if (fm.search_experience) front["searchExperience"] = *fm.search_experience;
  if (fm.search_enabled) front["searchEnabled"] = *fm.search_enabled;
  // An empty path counts as unset and is left out.
  if (fm.category_path && !fm.category_path->empty()) front["categoryPath"] = *fm.category_path;
  if (fm.category_path_manual) front["categoryPathManual"] = *fm.category_path_manual;
  if (fm.category_auto_at_user_turns) front["categoryAutoAtUserTurns"] = *fm.category_auto_at_user_turns;
  if (fm.schedule_hub) front["scheduleHub"] = *fm.schedule_hub;
  // Starting from an explicit array makes a chat without messages compare as [] and not as null.
  Json messages = Json::array();
  for (const auto& m : conv.messages) messages.push_back(mc::chat_message_to_json(m));
  return {{"frontmatter", front}, {"messages", messages}};
}

class CorpusTest : public ::testing::TestWithParam<fs::path> {};
class HostWrittenTest : public ::testing::TestWithParam<fs::path> {};

// GoogleTest accepts only letters, digits and underscores here, so a file "host-a.md" becomes
// "host_a". Names must also be unique: "host-a.md" and "host_a.md" together would clash.
std::string test_name(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.stem().string();
  for (auto& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Guards the prefixes: without "host-" files, HostWrittenTest would have no cases to run.
TEST(Corpus, HoldsFilesFromEveryWriter) {
  bool host = false, page = false, edited = false;
  for (const auto& p : corpus_files()) {
    const auto name = p.filename().string();
    host |= name.starts_with("host-");
    page |= name.starts_with("page-");
    edited |= name.starts_with("edited-");
  }
  EXPECT_TRUE(host && page && edited);
}

TEST_P(CorpusTest, ReadsAsItsChat) {
  const auto conv = mc::parse_conversation_md(read_file(GetParam()));
  // ASSERT ends the test here, so a failed parse is never dereferenced below.
  ASSERT_TRUE(conv.ok()) << conv.error().message;
  auto expected_path = GetParam();
  expected_path.replace_extension(".json");
  EXPECT_EQ(as_json(*conv), Json::parse(read_file(expected_path)));
}

TEST_P(HostWrittenTest, IsWhatTheHostWrites) {
  const auto text = read_file(GetParam());
  const auto conv = mc::parse_conversation_md(text);
  ASSERT_TRUE(conv.ok()) << conv.error().message;
  // Compares the whole text, so even a changed space or line ending fails.
  EXPECT_EQ(mc::render_conversation_md(conv->frontmatter, conv->messages), text);
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusTest, ::testing::ValuesIn(corpus_files()), test_name);
INSTANTIATE_TEST_SUITE_P(Files, HostWrittenTest, ::testing::ValuesIn(corpus_files("host-")), test_name);

}  // namespace
