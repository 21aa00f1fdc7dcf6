/*
 * Checks signature verification, feed parsing and the install step on local files, with no server
 * involved. The minisign and feed tests are mostly tables of inputs with the exact error text
 * expected. The install tests build a 0.29.2 install in a temporary folder through InstallFixture,
 * put an archive into the staging folder that prepare_staging returns and hand it to
 * install_artifact with its signature. A success keeps the old tree in the previous folder until
 * finish_previous_update removes it; a refusal must leave 0.29.2 in place.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>


#include "test_release.hpp"
#include "updater/updater.hpp"

namespace quorvel::updater {
namespace {
namespace fs = std::filesystem;
using testing::HttpsDevServer;
using testing::TestSigner;
using testing::make_install_tree;
using testing::make_release_tarball;
using testing::read_text;
using testing::write_text;
using testing::TempDir;
using testing::sha256_hex;
using codec::Bytes;
using codec::base64_decode;
using codec::base64_encode;
using codec::hex_encode;

// ---- minisign ----

TEST(MinisignTest, SignaturesVerifyOnlyForTheirKeyDataAndComment) {
  TempDir dir;
  const fs::path file = dir.path() / "artifact";
  write_text(file, "the release archive");
  TestSigner signer;
  TestSigner stranger;
  TestSigner same_id_stranger;
  // With the key id copied, the cheap id comparison passes and the signature itself has to fail.
  // That is why this signer and the plain stranger expect different messages below.
  same_id_stranger.set_key_id(signer.key_id());
  auto key = parse_minisign_public_key(signer.public_key_setting());
  ASSERT_TRUE(key) << key.error_message();

  // The signature file with its trusted comment replaced, keeping both signatures.
  const auto tampered_comment = [&] {
    // The signature text is itself base64 around a minisign file, so it is decoded, edited as text
    // and encoded again.
    const auto raw = base64_decode(signer.sign("the release archive"));
    std::string text(raw->begin(), raw->end());
    // The search text is 11 characters long and ends in the first digit of the time, so the
    // replacement changes one digit and keeps the length. In minisign a second signature covers
    // the trusted comment; the one over the data still matches here, so a verifier that skipped
    // the second would accept this case.
    const auto at = text.find("timestamp:1");
    text.replace(at, 11, "timestamp:2");
    return base64_encode(Bytes(text.begin(), text.end()));
  }();

  // The first two cases cover both minisign forms: prehashed signs a BLAKE2b-512 digest of the
  // file, legacy signs the file's bytes directly. Both have to verify with the same key.
  struct Case {
    const char* name;
    std::string signature;
    const char* error;  // nullptr: verifies
  } cases[] = {
      {"prehashed", signer.sign("the release archive", true), nullptr},
      {"legacy", signer.sign("the release archive", false), nullptr},
      {"other data", signer.sign("another archive"), "update signature does not verify"},
      {"other key", stranger.sign("the release archive"), "update signature was made with another key"},
      {"other key, same id", same_id_stranger.sign("the release archive"), "update signature does not verify"},
      {"trusted comment changed", tampered_comment, "update signature does not verify"},
      {"not a signature", "bm90IGEgc2lnbmF0dXJl", "invalid update signature"},
      {"empty", "", "invalid update signature"},
  };
  for (const auto& c : cases) {
    const auto verified = verify_minisign_file(*key, c.signature, file);
    if (c.error == nullptr) {
      EXPECT_TRUE(verified) << c.name << ": " << verified.error_message();
    } else {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_EQ(verified.error_message(), c.error) << c.name;
    }
  }
}

TEST(MinisignTest, PublicKeyForms) {
  TestSigner signer;
  const std::string setting = signer.public_key_setting();
  EXPECT_EQ(setting.size(), 152u);  // the base64 text of a minisign public-key file
  const auto raw = base64_decode(setting);
  const std::string file(raw->begin(), raw->end());
  // The key line follows the comment line. Its 56 base64 characters hold 42 bytes: a 2-byte
  // algorithm mark, the 8-byte key id and the 32-byte Ed25519 key.
  const std::string key_line = file.substr(file.find('\n') + 1, 56);
  // The same key is accepted as the base64 of the whole file, as the file's text and as the bare
  // key line; the matching key id shows that each form was read to the same key.
  for (const std::string& form : {setting, file, key_line}) {
    auto key = parse_minisign_public_key(form);
    ASSERT_TRUE(key) << form;
    EXPECT_EQ(key->key_id, signer.key_id());
  }
  for (const std::string bad : {"", "not base64 !", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKeHh4Cg=="}) {
    auto key = parse_minisign_public_key(bad);
    ASSERT_FALSE(key) << bad;
    EXPECT_EQ(key.error_message(), "invalid update public key");
  }
}

// ---- feed ----

TEST(FeedTest, VersionComparison) {
  // order is 1 when a is newer, 0 when the two count as equal, and empty when a is not a version.
  // Parts compare as numbers, so 0.29.10 is above 0.29.9 although it sorts lower as text; a
  // leading v and a suffix such as -beta do not count.
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  } cases[] = {
      {"0.29.3", "0.29.2", 1}, {"0.29.2", "0.29.2", 0}, {"0.29.10", "0.29.9", 1}, {"v1.0", "0.99.99", 1},
      {"0.29.2-beta", "0.29.2", 0}, {"1.x", "1.0", std::nullopt}, {"", "1.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

TEST(FeedTest, ReadsTheEntryForThisPlatform) {
  // Parsing looks at the form of the hash, 64 hex digits, and not at what it belongs to, so a
  // repeated letter will do. The cases below break that form with 64 letters g and with 63 letters
  // a.
  const std::string sha(64, 'a');
  const auto feed = [&](const std::string& version, const std::string& entry) {
    return R"({"version":")" + version + R"(","notes":"Fixes","pub_date":"2026-12-17T00:00:00Z","platforms":{)" +
           entry + "}}";
  };
  const std::string good_entry =
      R"("desktop-linux-x86_64":{"url":"https://example.test/q.tar.gz","signature":"c2ln","size":10,"sha256":")" + sha +
      R"("})";
  // An equal or older version is not an error: the parse succeeds and the optional inside is
  // empty. error and offered therefore describe three outcomes: refused, nothing to offer, and an
  // offer.
  struct Case {
    const char* name;
    std::string json;
    const char* error;  // nullptr: ok
    bool offered;
  } cases[] = {
      {"newer", feed("0.29.3", good_entry), nullptr, true},
      {"same", feed("0.29.2", good_entry), nullptr, false},
      {"older", feed("0.28.9", good_entry), nullptr, false},
      {"no entry", feed("0.29.3", R"("desktop-windows-x86_64":{})"), "update feed has no entry for desktop-linux-x86_64", false},
      {"no hash", feed("0.29.3", R"("desktop-linux-x86_64":{"url":"https://e.test/a","signature":"s","size":1})"),
       "update feed entry for desktop-linux-x86_64 is incomplete", false},
      {"hash not hex",
       feed("0.29.3", R"("desktop-linux-x86_64":{"url":"https://e.test/a","signature":"s","size":1,"sha256":")" +
                          std::string(64, 'g') + R"("})"),
       "update feed entry for desktop-linux-x86_64 is incomplete", false},
      {"hash too short",
       feed("0.29.3", R"("desktop-linux-x86_64":{"url":"https://e.test/a","signature":"s","size":1,"sha256":")" +
                          std::string(63, 'a') + R"("})"),
       "update feed entry for desktop-linux-x86_64 is incomplete", false},
      {"http artifact",
       feed("0.29.3", R"("desktop-linux-x86_64":{"url":"http://e.test/a","signature":"s","size":1,"sha256":")" + sha + R"("})"),
       "update artifact address must be https", false},
      {"not json", "{", "update feed is not valid JSON", false},
      {"no version", R"({"platforms":{}})", "update feed has no valid version", false},
  };
  for (const auto& c : cases) {
    const auto offer = parse_update_feed(c.json, kLinuxPlatformKey, "0.29.2");
    if (c.error != nullptr) {
      ASSERT_FALSE(offer) << c.name;
      EXPECT_EQ(offer.error_message(), c.error) << c.name;
      // A refused feed has no value to look into, so the checks below must not run for it.
      continue;
    }
    ASSERT_TRUE(offer) << c.name << ": " << offer.error_message();
    // Fatal on purpose: the lines below dereference the optional, which is only allowed once it is
    // known to hold an offer.
    ASSERT_EQ(offer->has_value(), c.offered) << c.name;
    if (c.offered) {
      EXPECT_EQ((*offer)->version, "0.29.3");
      EXPECT_EQ((*offer)->body, "Fixes");
      EXPECT_EQ((*offer)->size, 10u);
      // The offer keeps the feed text exactly as it was received, not a rewritten form of it.
      EXPECT_EQ((*offer)->raw_json, c.json);
    }
  }
}

// ---- install ----

struct InstallFixture {
  TempDir dir;
  // The install sits one level down, in apps, because the staging and previous folders are its
  // siblings. This way they also lie inside the temporary folder.
  fs::path root = dir.path() / "apps" / "quorvel";
  InstallLayout layout;
  TestSigner signer;
  MinisignKey key;

  InstallFixture() {
    make_install_tree(root, "0.29.2");
    auto located = locate_tarball_install(root / "bin" / "quorvel");
    // A constructor cannot use gtest's ASSERT macros, since they return from the function. The
    // exception makes the test fail here instead of going on with an empty layout.
    if (!located) throw std::runtime_error(located.error_message());
    layout = *located;
    key = *parse_minisign_public_key(signer.public_key_setting());
  }
  std::string installed_version() const { return read_text(root / "share" / "quorvel" / "VERSION"); }
  // A release archive in the staging folder, as a finished download leaves it.
  fs::path staged_artifact(const std::string& version) {
    // prepare_staging hands back an empty folder, which lets this be called repeatedly on one
    // fixture: copy_file throws when its target already exists.
    const fs::path staging = *prepare_staging(layout);
    const fs::path made = make_release_tarball(dir.path() / ("build-" + version), version);
    fs::copy_file(made, staging / "artifact.tar.gz");
    return staging / "artifact.tar.gz";
  }
};

TEST(InstallTest, LocatesOnlyInstallsItMayReplace) {
  InstallFixture f;
  EXPECT_EQ(f.layout.root, f.root);
  EXPECT_EQ(staging_dir(f.layout), f.dir.path() / "apps" / ".quorvel.update");
  EXPECT_EQ(previous_dir(f.layout), f.dir.path() / "apps" / "quorvel.previous");

  // The path alone decides this case; the test creates nothing under /usr.
  const auto system = locate_tarball_install("/usr/bin/quorvel");
  ASSERT_FALSE(system);
  EXPECT_EQ(system.error_message(), "updates come through the package manager");
  write_text(f.dir.path() / "loose" / "quorvel", "#!/bin/sh\n");
  // The file is made executable, so what sets it apart from a proper install is its place: it lies
  // directly in a folder and not in bin under an install root.
  fs::permissions(f.dir.path() / "loose" / "quorvel", fs::perms::owner_all);
  const auto loose = locate_tarball_install(f.dir.path() / "loose" / "quorvel");
  ASSERT_FALSE(loose);
  EXPECT_EQ(loose.error_message(), "this install cannot be updated in place");
}

TEST(InstallTest, SignedArchiveReplacesTheInstallAndKeepsThePreviousOne) {
  InstallFixture f;
  const fs::path artifact = f.staged_artifact("0.29.3");
  const auto installed = install_artifact(f.layout, f.key, f.signer.sign(read_text(artifact)), artifact);
  ASSERT_TRUE(installed) << installed.error_message();
  EXPECT_EQ(f.installed_version(), "0.29.3\n");
  // The old tree is kept whole beside the new one, so its own VERSION file still reads 0.29.2
  // after the swap.
  EXPECT_EQ(read_text(previous_dir(f.layout) / "share" / "quorvel" / "VERSION"), "0.29.2\n");
  EXPECT_FALSE(fs::exists(staging_dir(f.layout)));

  // The new version started: the kept one goes.
  finish_previous_update(f.layout);
  // Removing the kept version is a separate step, left until the new one has started. Until then
  // the old tree is still there to go back to.
  EXPECT_FALSE(fs::exists(previous_dir(f.layout)));
  EXPECT_EQ(f.installed_version(), "0.29.3\n");
}

TEST(InstallTest, AnUpdateKeepsTheInstallsResourceFilesItDoesNotBring) {
  InstallFixture f;
  const fs::path resources = f.root / "lib" / "quorvel";
  // This file exists only in the old install and has to be carried over with its content and its
  // 0600 mode. bundled.txt below exists on both sides, and there the new version's copy has to
  // win.
  write_text(resources / "kiv-envelope-signing-seed.hex", std::string(64, 'a') + "\n");
  fs::permissions(resources / "kiv-envelope-signing-seed.hex", fs::perms::owner_read | fs::perms::owner_write);
  write_text(resources / "bundled.txt", "old\n");
  // The tree is built and packed by hand because bundled.txt must be added to it before the
  // archive is made.
  const fs::path work = f.dir.path() / "build-0.29.3";
  make_install_tree(work / "tree" / "quorvel-0.29.3", "0.29.3");
  write_text(work / "tree" / "quorvel-0.29.3" / "lib" / "quorvel" / "bundled.txt", "new\n");
  testing::run_or_throw("tar", {"--create", "--gzip", "--file", (work / "release.tar.gz").string(), "--directory",
                       (work / "tree").string(), "quorvel-0.29.3"});
  // The archive is made outside the staging folder and copied in after prepare_staging, which
  // would have cleared anything put there earlier.
  const fs::path artifact = *prepare_staging(f.layout) / "artifact.tar.gz";
  fs::copy_file(work / "release.tar.gz", artifact);

  const auto installed = install_artifact(f.layout, f.key, f.signer.sign(read_text(artifact)), artifact);
  ASSERT_TRUE(installed) << installed.error_message();
  EXPECT_EQ(f.installed_version(), "0.29.3\n");
  EXPECT_EQ(read_text(resources / "kiv-envelope-signing-seed.hex"), std::string(64, 'a') + "\n");
  // The mask leaves just the permission bits, so the comparison fails if the copy became readable
  // for group or others.
  EXPECT_EQ(fs::status(resources / "kiv-envelope-signing-seed.hex").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_text(resources / "bundled.txt"), "new\n") << "a file the new version brings is its own";
  finish_previous_update(f.layout);
  // Asked again after the previous tree is gone: a link into that tree would have passed the
  // earlier checks and would dangle now.
  EXPECT_TRUE(fs::exists(resources / "kiv-envelope-signing-seed.hex"));
}

TEST(InstallTest, RefusedArchivesLeaveTheInstallUntouchedAndUnpackNothing) {
  InstallFixture f;
  TestSigner stranger;
  struct Case {
    const char* name;
    // Runs on the staged archive just before the install and may change it. The first case signs
    // the good bytes and then flips one bit in the middle, so signature and file no longer belong
    // together.
    std::function<std::string(const fs::path& artifact)> prepare;  // answers the signature
    const char* error;
  } cases[] = {
      {"tampered after signing",
       [&](const fs::path& artifact) {
         const auto signature = f.signer.sign(read_text(artifact));
         std::string bytes = read_text(artifact);
         bytes[bytes.size() / 2] ^= 0x01;
         write_text(artifact, bytes);
         return signature;
       },
       "update signature does not verify"},
      {"signed with another key", [&](const fs::path& artifact) { return stranger.sign(read_text(artifact)); },
       "update signature was made with another key"},
      {"no signature", [](const fs::path&) { return std::string(); }, "invalid update signature"},
  };
  for (const auto& c : cases) {
    // Staged afresh for each case, because the first case damages the archive it is given.
    const fs::path artifact = f.staged_artifact("0.29.3");
    const auto signature = c.prepare(artifact);
    const auto installed = install_artifact(f.layout, f.key, signature, artifact);
    ASSERT_FALSE(installed) << c.name;
    EXPECT_EQ(installed.error_message(), c.error) << c.name;
    EXPECT_EQ(f.installed_version(), "0.29.2\n") << c.name;
    // No unpacked folder means the signature was checked before the archive was opened; no
    // previous folder means the swap never began.
    EXPECT_FALSE(fs::exists(staging_dir(f.layout) / "unpacked")) << c.name;
    EXPECT_FALSE(fs::exists(previous_dir(f.layout))) << c.name;
  }
}

TEST(InstallTest, SignedArchiveWithoutTheProgramIsRefused) {
  InstallFixture f;
  const fs::path staging = *prepare_staging(f.layout);
  // The archive is well formed and correctly signed, but its top folder holds just a README. A
  // good signature alone is not enough: the program has to be found before the install is swapped.
  write_text(f.dir.path() / "odd" / "top" / "README", "no program here\n");
  const fs::path artifact = staging / "artifact.tar.gz";
  testing::run_or_throw("tar", {"--create", "--gzip", "--file", artifact.string(), "--directory",
                                (f.dir.path() / "odd").string(), "top"});
  const auto installed = install_artifact(f.layout, f.key, f.signer.sign(read_text(artifact)), artifact);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error_message(), "update archive does not hold the program");
  EXPECT_EQ(f.installed_version(), "0.29.2\n");
}

// Signed archives that hold what a release never does: each is refused, the install stays as
// it was and nothing unpacked is left behind.
TEST(InstallTest, SignedArchivesWithHostileEntriesAreRefused) {
  using testing::ArchiveEntry;
  const std::string program = "#!/bin/sh\necho 0.29.3\n";
  // Puts the extra entries behind a top folder and a program that would be accepted by themselves,
  // so a refusal comes from what the case adds.
  const auto release = [&](std::vector<ArchiveEntry> extra) {
    std::vector<ArchiveEntry> entries = {{"quorvel-0.29.3/", AE_IFDIR, 0755},
                                         {"quorvel-0.29.3/bin/quorvel", AE_IFREG, 0755, program}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    const char* error;
  } cases[] = {
      {"block device", release({{"quorvel-0.29.3/disk", AE_IFBLK, 0666}}),
       "update archive entry is not a file or folder: quorvel-0.29.3/disk"},
      {"character device", release({{"quorvel-0.29.3/tty", AE_IFCHR, 0666}}),
       "update archive entry is not a file or folder: quorvel-0.29.3/tty"},
      {"pipe", release({{"quorvel-0.29.3/pipe", AE_IFIFO, 0644}}),
       "update archive entry is not a file or folder: quorvel-0.29.3/pipe"},
      {"link to the root", release({{"quorvel-0.29.3/root", AE_IFLNK, 0777, "", "/"}}),
       "update archive entry is not a file or folder: quorvel-0.29.3/root"},
      {"bin as a link out",
       {{"quorvel-0.29.3/", AE_IFDIR, 0755}, {"quorvel-0.29.3/bin", AE_IFLNK, 0777, "", "/usr/bin"}},
       "update archive entry is not a file or folder: quorvel-0.29.3/bin"},
      {"hard link", release({{"quorvel-0.29.3/again", AE_IFREG, 0644, "", "quorvel-0.29.3/bin/quorvel", true}}),
       "update archive entry is not a file or folder: quorvel-0.29.3/again"},
      {"parent folder", release({{"quorvel-0.29.3/../escaped", AE_IFREG, 0644, "x"}}),
       "update archive entry is outside the install: quorvel-0.29.3/../escaped"},
      {"absolute name", release({{"/tmp/quorvel-escaped", AE_IFREG, 0644, "x"}}),
       "update archive entry is outside the install: /tmp/quorvel-escaped"},
      {"name given twice", release({{"quorvel-0.29.3/bin/quorvel", AE_IFREG, 0755, "echo other\n"}}),
       "update archive entry could not be written: quorvel-0.29.3/bin/quorvel: File exists"},
      // 2 MiB of zeros packs to a few KiB: the cap counts what is written.
      {"too large", release({{"quorvel-0.29.3/zeros", AE_IFREG, 0644, std::string(64 * 1024, '\0'), "", false, 32}}),
       "update archive unpacks to more than 1048576 bytes"},
      // A sparse entry declares 8 GiB of holes in a few hundred bytes of archive: refused
      // by what it declares, before a byte of it is written.
      {"too large, sparse", release({{"quorvel-0.29.3/holes", AE_IFREG, 0644, "x", "", false, 1, std::uint64_t{8} << 30}}),
       "update archive unpacks to more than 1048576 bytes"},
      {"too large, five sparse entries under the cap each",
       [&] {
         // Each entry declares 300 << 10 = 307200 bytes. Three make 921600, which fits under
         // 1048576; the fourth brings the sum to 1228800. The cap therefore has to count declared
         // sizes across entries, not one at a time.
         std::vector<ArchiveEntry> five;
         for (int i = 0; i < 5; ++i) five.push_back({"quorvel-0.29.3/holes" + std::to_string(i), AE_IFREG, 0644, "x", "", false, 1, 300 << 10});
         return release(five);
       }(),
       "update archive unpacks to more than 1048576 bytes"},
      {"too many entries",
       [&] {
         // 40 files and the 2 entries from release make 42, above the cap of 32, while their few
         // bytes stay far below the size cap.
         std::vector<ArchiveEntry> many;
         for (int i = 0; i < 40; ++i) many.push_back({"quorvel-0.29.3/f" + std::to_string(i), AE_IFREG, 0644, "x"});
         return release(many);
       }(),
       "update archive holds more than 32 entries"},
  };
  for (const auto& c : cases) {
    // Each case gets its own install, so nothing an earlier archive left can hide or cause a
    // result.
    InstallFixture f;
    const fs::path staging = *prepare_staging(f.layout);
    const fs::path artifact = staging / "artifact.tar.gz";
    testing::write_archive(artifact, c.entries);
    // The caps, small here, are checked through the unpacking itself.
    const bool capped = std::string_view(c.name).starts_with("too");
    if (capped) fs::create_directories(staging / "capped");
    const Status result = capped ? unpack_release_archive(artifact, staging / "capped", {32, 1 << 20})
                                 : install_artifact(f.layout, f.key, f.signer.sign(read_text(artifact)), artifact);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error_message(), c.error) << c.name;
    EXPECT_EQ(f.installed_version(), "0.29.2\n") << c.name;
    EXPECT_FALSE(fs::exists(staging_dir(f.layout) / "unpacked")) << c.name;
    EXPECT_FALSE(fs::exists(f.dir.path() / "apps" / ".quorvel.update" / "escaped")) << c.name;
    // The absolute name must not be followed to the real /tmp, which lies outside the fixture's
    // folder.
    EXPECT_FALSE(fs::exists("/tmp/quorvel-escaped")) << c.name;
    // A file refused for its declared size is never started.
    EXPECT_FALSE(fs::exists(staging / "capped" / "quorvel-0.29.3" / "holes")) << c.name;
    // Counting from holes0, this is the fourth sparse entry, the one that crosses the cap, so it
    // must not have been created.
    EXPECT_FALSE(fs::exists(staging / "capped" / "quorvel-0.29.3" / "holes3")) << c.name;
  }
}

TEST(InstallTest, UnpackedModesAreTheUsualOnes) {
  using testing::ArchiveEntry;
  InstallFixture f;
  const fs::path staging = *prepare_staging(f.layout);
  const fs::path artifact = staging / "artifact.tar.gz";
  // The archive asks for more than an install should have: sticky, setuid and setgid bits and
  // write access for everyone. It also has no entry for bin, so unpacking has to create that
  // folder itself.
  testing::write_archive(artifact, {{"quorvel-0.29.3/", AE_IFDIR, 01777},
                                    {"quorvel-0.29.3/bin/quorvel", AE_IFREG, 06777, "#!/bin/sh\necho 0.29.3\n"},
                                    {"quorvel-0.29.3/share/", AE_IFDIR, 0777},
                                    {"quorvel-0.29.3/share/notes", AE_IFREG, 0666, "notes\n"}});
  // A fixed mask makes the expected modes independent of the shell that runs the tests: 0777
  // becomes 0755 and 0666 becomes 0644. It is process-wide, so it is put back before the first
  // assertion can return.
  const mode_t old_mask = ::umask(022);
  const auto installed = install_artifact(f.layout, f.key, f.signer.sign(read_text(artifact)), artifact);
  ::umask(old_mask);
  ASSERT_TRUE(installed) << installed.error_message();
  const auto mode_of = [](const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // Keeping 07777 and not just 0777 lets a surviving special bit show: a setuid program would
    // read 04755 here.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode_of(f.root), 0755u);
  EXPECT_EQ(mode_of(f.root / "bin" / "quorvel"), 0755u);
  EXPECT_EQ(mode_of(f.root / "share"), 0755u);
  EXPECT_EQ(mode_of(f.root / "share" / "notes"), 0644u);
}

TEST(InstallTest, LeftoversOfAKilledUpdateNeverReachTheInstall) {
  InstallFixture f;
  // What a killed download and a killed unpack leave behind.
  write_text(staging_dir(f.layout) / "artifact.tar.gz", "half an archive");
  // A complete unpacked tree is the tempting leftover, as it looks ready to install. It must be
  // thrown away like the half archive.
  make_install_tree(staging_dir(f.layout) / "unpacked" / "quorvel-0.29.3", "0.29.3");
  EXPECT_EQ(f.installed_version(), "0.29.2\n");
  // The next attempt starts clean, and a start-up clears them too.
  const auto staging = prepare_staging(f.layout);
  ASSERT_TRUE(staging);
  EXPECT_TRUE(fs::is_empty(*staging));
  write_text(*staging / "artifact.tar.gz", "half an archive");
  // No previous version is kept at this point; the staging folder has to be cleared all the same.
  finish_previous_update(f.layout);
  EXPECT_FALSE(fs::exists(staging_dir(f.layout)));
  EXPECT_EQ(f.installed_version(), "0.29.2\n");
}

}  // namespace
}  // namespace quorvel::updater
