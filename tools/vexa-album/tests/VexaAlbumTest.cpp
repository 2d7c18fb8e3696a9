// vexa-album from the command line: an album made by `new` is well-formed,
// and `dump` reads back its title and stills.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/base/Path.h"
#include "tests/support/Checkers.h"

namespace {

using vexa::testsupport::CheckersRequired;
using vexa::testsupport::HaveProgram;
using vexa::testsupport::Shell;

// Each test gets a fresh temporary folder, and VEXA_REGISTRY_DIR points inside it, so the tool run
// by Shell reads and writes a registry there and never the user's own; tool_ is the built binary
// under VEXA_BUILD_DIR.
class VexaAlbumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vexa::base::MakeTempDir("", "vexa-album-");
    ASSERT_FALSE(dir_.empty());
    // The last argument 1 overwrites any value already set, and every child process that Shell
    // starts inherits it.
    setenv("VEXA_REGISTRY_DIR", (dir_ + "/registry").c_str(), 1);
    tool_ = std::string(VEXA_BUILD_DIR) + "/bin/vexa-album";
  }
  // RemoveAll also takes away the sparse files and symbolic links that the tests below create.
  void TearDown() override { vexa::base::RemoveAll(dir_); }
  std::string dir_, tool_;
};

TEST_F(VexaAlbumTest, NewThenDump) {
  // The album name holds a blank, so each command quotes it in single quotes; unquoted, the shell
  // would split it into two operands.
  const std::string album = dir_ + "/a b.xml";
  std::string out;
  // Repeated options are kept in order: the first --title becomes line1 and the second line2, and
  // the stills become stillImages[1] and [2], numbered from 1 as dump prints them.
  ASSERT_EQ(Shell(tool_ + " new '" + album + "' --title 'Summer 2002' --title Two --still x.jpg"
                " --still 'dir/y z.jpg'", &out), 0) << out;
  ASSERT_EQ(Shell(tool_ + " dump '" + album + "'", &out), 0) << out;
  EXPECT_NE(out.find("titleSlide.line1: Summer 2002\n"), std::string::npos) << out;
  EXPECT_NE(out.find("titleSlide.line2: Two\n"), std::string::npos) << out;
  EXPECT_NE(out.find("stillImages[1].originalFilename: x.jpg\n"), std::string::npos) << out;
  EXPECT_NE(out.find("stillImages[2].originalFilename: dir/y z.jpg\n"), std::string::npos) << out;
  // The document leaves the unset values empty; dump shows what the album
  // holds after loading.
  std::string saved;
  // The raw file is read to show that an unset value is saved as an empty element, while the loop
  // below checks what dump prints for such values after loading.
  ASSERT_TRUE(vexa::base::ReadFile(album, &saved));
  EXPECT_NE(saved.find("<tvSystem/>"), std::string::npos) << saved;
  for (const char* line : {"tvSystem: 4\n", "paperSize: 2\n", "stillDelay: -3615898\n",
                           "stillTitleVisibleTime: -3615898\n", "stillImages[1].destCTime: \n",
                           "stillImages[1].isTitleStill: 0\n", "stillImages[2].width: 0\n",
                           "cdCaseInsert.pdfFilename: PRINT/PDF/INSERT.PDF\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }

  // xmllint is optional unless CheckersRequired() says checkers must be present; then its absence
  // is a failure.
  if (HaveProgram("xmllint")) {
    EXPECT_EQ(Shell("xmllint --noout '" + album + "'", &out), 0) << out;
  } else if (CheckersRequired()) {
    FAIL() << "xmllint is required";
  }
}

TEST_F(VexaAlbumTest, RefusesWhatIsNoAlbum) {
  const std::string other = dir_ + "/other.xml";
  vexa::base::WriteFileAtomic(other, "<DiscManifest/>");
  vexa::base::WriteFileAtomic(dir_ + "/broken.xml", "<AlbumManifest>");
  std::string out;
  // A well-formed file with another top element is refused with status 1 and an ERROR line.
  EXPECT_EQ(Shell(tool_ + " dump " + other, &out), 1);
  EXPECT_NE(out.find("ERROR: "), std::string::npos);
  EXPECT_EQ(Shell(tool_ + " dump " + dir_ + "/broken.xml", &out), 1);
  EXPECT_NE(out.find("ERROR: cannot load"), std::string::npos) << out;
  EXPECT_EQ(Shell(tool_ + " dump " + dir_ + "/missing.xml", &out), 1);
  // A missing operand is a usage error, status 2, which keeps it apart from status 1 for a job
  // that failed.
  EXPECT_EQ(Shell(tool_ + " new", &out), 2);
  // More pictures than an album holds, and a file larger than any album
  // (sparse: nothing of it on the disk), are refused before they are read.
  std::string many = "<AlbumManifest xmlns='http://schemas.vexa.example/go/di-cv-vexa-1-6'><stillImages>";
  // 10001 is one past the limit of 10000 that the expected message names.
  for (int i = 0; i < 10001; ++i) many += "<StillImage/>";
  vexa::base::WriteFileAtomic(dir_ + "/many.xml", many + "</stillImages></AlbumManifest>");
  EXPECT_EQ(Shell(tool_ + " dump " + dir_ + "/many.xml", &out), 1);
  // The whole output is compared, so the count check must give this one line and no load error.
  EXPECT_EQ(out, "ERROR: " + dir_ + "/many.xml holds 10001 pictures, more than the 10000 an album may hold\n");
  EXPECT_EQ(Shell(tool_ + " convert " + dir_ + "/many.xml " + dir_ + "/out.xml", &out), 1);
  EXPECT_NE(out.find("too many stills: the album holds 10001 pictures, more than the 10000 an album may hold"),
            std::string::npos)
      << out;
  vexa::base::WriteFileAtomic(dir_ + "/huge.xml", "<AlbumManifest/>");
  // 10 << 30 is 10737418240 bytes. truncate extends the file without writing data, and the message
  // gives that size as 10 GB.
  ASSERT_EQ(::truncate((dir_ + "/huge.xml").c_str(), std::int64_t{10} << 30), 0);
  EXPECT_EQ(Shell(tool_ + " dump " + dir_ + "/huge.xml", &out), 1);
  EXPECT_EQ(out, "ERROR: cannot load: '" + dir_ +
                     "/huge.xml' is too large to be read: 10 GB, more than the 32 MB a file of its kind may be\n");
  EXPECT_FALSE(vexa::base::FileExists(dir_ + "/out.xml"));
}

// True when the program is found. Otherwise it returns false and records a non-fatal failure only
// when checkers are required, so callers skip the checks that need the program.
bool NeedTool(const char* program) {
  if (HaveProgram(program)) return true;
  if (CheckersRequired()) ADD_FAILURE() << program << " is required";
  return false;
}

TEST_F(VexaAlbumTest, ConvertsThePartnerSample) {
  const std::string sample = std::string(VEXA_BUILD_DIR) + "/share/vexa/samples/marwick-album.xml";
  const std::string album = dir_ + "/album.xml", again = dir_ + "/again.xml";
  std::string out;
  ASSERT_EQ(Shell(tool_ + " convert " + sample + " " + album + " --from-partner", &out), 0) << out;
  ASSERT_EQ(Shell(tool_ + " dump " + album, &out), 0) << out;
  // The title's '&' comes back as a plain character, so the entity in the partner file was
  // decoded.
  EXPECT_NE(out.find("stillImages[2].title: On the pier & the boat\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tvSystem: 2\n"), std::string::npos) << out;
  // An album file converts to itself.
  ASSERT_EQ(Shell(tool_ + " convert " + album + " " + again, &out), 0) << out;
  std::string a, b;
  vexa::base::ReadFile(album, &a);
  vexa::base::ReadFile(again, &b);
  EXPECT_EQ(a, b);
  // A partner file is no album file.
  EXPECT_EQ(Shell(tool_ + " convert " + sample + " " + dir_ + "/x.xml", &out), 1);
  EXPECT_NE(out.find("top element doesn't match"), std::string::npos) << out;
  if (NeedTool("xmllint")) {
    EXPECT_EQ(Shell("xmllint --noout " + album, &out), 0) << out;
  }
}

TEST_F(VexaAlbumTest, WritesAndReadsTheRecordOfAPhoto) {
  // The test is skipped when any one of the three image tools is missing.
  if (!NeedTool("convert") || !NeedTool("rdjpgcom") || !NeedTool("djpeg")) GTEST_SKIP();
  const std::string photo = dir_ + "/photo.jpg";
  std::string out, before, after;
  ASSERT_EQ(Shell("convert -size 32x32 gradient:white-black " + photo, &out), 0) << out;
  ASSERT_EQ(Shell("djpeg -pnm " + photo, &before), 0);
  ASSERT_EQ(Shell(tool_ + " jpeg-get " + photo, &out), 0) << out;
  // A new photo has no record, so the fresh defaults are shown: an empty identifier and resolution
  // 0.
  EXPECT_EQ(out, "originalIdentifier: \nresolution: 0\n");
  ASSERT_EQ(Shell(tool_ + " jpeg-set " + photo + " --id 1234abcd --resolution 4", &out), 0) << out;
  ASSERT_EQ(Shell(tool_ + " jpeg-get " + photo, &out), 0) << out;
  EXPECT_EQ(out, "originalIdentifier: 1234abcd\nresolution: 4\n");
  ASSERT_EQ(Shell("rdjpgcom " + photo, &out), 0);
  EXPECT_NE(out.find("<originalIdentifier>1234abcd</originalIdentifier>"), std::string::npos) << out;
  ASSERT_EQ(Shell("djpeg -pnm " + photo, &after), 0);
  EXPECT_EQ(after, before);
  EXPECT_EQ(Shell(tool_ + " jpeg-set " + photo + " --id x --resolution 9", &out), 2);
  // Read whole: with a sign, a blank or more after it, it is no resolution.
  for (const char* resolution : {"+3", "' 3'", "3x", "4294967297"}) {
    EXPECT_EQ(Shell(tool_ + " jpeg-set " + photo + " --id x --resolution " + resolution, &out), 2) << resolution;
  }
  ASSERT_EQ(Shell(tool_ + " jpeg-get " + photo, &out), 0) << out;
  EXPECT_EQ(out, "originalIdentifier: 1234abcd\nresolution: 4\n");
}

// Failures through the tool, as a table: the exit status, the message with
// its reason, and what was on disk left as it was.
TEST_F(VexaAlbumTest, FailuresSayWhyAndChangeNothing) {
  if (!NeedTool("convert")) GTEST_SKIP();
  std::string out;
  const std::string photo = dir_ + "/photo.jpg";
  ASSERT_EQ(Shell("convert -size 32x32 gradient:white-black " + photo, &out), 0) << out;
  const std::string kept = dir_ + "/kept.xml", link = dir_ + "/link.xml", photoLink = dir_ + "/photo-link.jpg";
  ASSERT_TRUE(vexa::base::WriteFileAtomic(kept, "kept"));
  ASSERT_EQ(::symlink(kept.c_str(), link.c_str()), 0);
  ASSERT_EQ(::symlink(photo.c_str(), photoLink.c_str()), 0);
  const std::string registry = dir_ + "/broken-registry";
  ASSERT_TRUE(vexa::base::MakeDirs(registry));
  ASSERT_TRUE(vexa::base::WriteFileAtomic(registry + "/HKLM.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\n"));
  std::string photoBefore;
  ASSERT_TRUE(vexa::base::ReadFile(photo, &photoBefore));
  // A photo larger than any picture file (sparse: the photo at its head)
  // and a device named as a photo are refused before anything is read.
  const std::string huge = dir_ + "/huge.jpg", device = dir_ + "/zero.jpg";
  ASSERT_TRUE(vexa::base::WriteFileAtomic(huge, photoBefore));
  // The valid photo stays at the head while the length grows to 100 << 30 bytes, so only the size
  // check can refuse it.
  ASSERT_EQ(::truncate(huge.c_str(), std::int64_t{100} << 30), 0);
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);

  // status defaults to 1, the failed-job status; a row sets 2 for a usage error.
  struct Row {
    std::string command, message;
    int status = 1;
  } rows[] = {
      // A title line no album can hold is refused with the command line.
      {"new " + dir_ + "/new.xml --title $'a\\x01b'",
       "vexa-album: title line 1 holds a character that the disc cannot hold (U+0001 at character 2): a\\x01b\n", 2},
      {"new " + link,
       "ERROR: cannot write " + link + " (E_ACCESSDENIED): '" + link +
           "' is a symbolic link; it is not replaced (name the file it points to)"},
      {"new " + dir_ + "/no/dir/a.xml",
       "ERROR: cannot write " + dir_ + "/no/dir/a.xml (STG_E_PATHNOTFOUND): cannot create a file in '" + dir_ +
           "/no/dir' for '" + dir_ + "/no/dir/a.xml': No such file or directory"},
      {"dump " + dir_, "ERROR: cannot load: '" + dir_ + "' is a folder, not a file"},
      {"convert " + dir_ + "/missing.xml " + dir_ + "/out.xml",
       "ERROR: cannot load " + dir_ + "/missing.xml (E_FAIL): Unable to load XML document: cannot open '" + dir_ +
           "/missing.xml': No such file or directory"},
      {"jpeg-set " + photo + " --id $'x\\x1f' --resolution 1",
       "ERROR: cannot write " + photo + " (E_FAIL): couldn't store the file: couldn't put the value: the text of "
       "originalIdentifier holds U+001F at character 2, which XML cannot carry"},
      {"jpeg-set " + photoLink + " --id x --resolution 1",
       "ERROR: cannot write " + photoLink + " (E_FAIL): couldn't write to dest file: '" + photoLink +
           "' is a symbolic link; it is not replaced (name the file it points to)"},
      {"jpeg-get " + huge,
       "ERROR: cannot read " + huge + " (E_FAIL): unable to open fromFile: " + huge +
           ": a file of 100 GB, more than the 1152 MiB a picture file may be\n"},
      {"jpeg-get " + device,
       "ERROR: cannot read " + device + " (E_FAIL): unable to open fromFile: " + device + " is not a regular file\n"},
      {"env VEXA_REGISTRY_DIR=" + registry + " " + tool_ + " new " + dir_ + "/r.xml",
       "ERROR: cannot create an album (REGDB_E_READREGDB): the registry cannot be read: " + registry +
           "/HKLM.reg line 2: key line without ']'. It is this user's own registry file: mend that line, or move "
           "the file out of the way to start again from the defaults (the settings it holds go with it)"},
  };
  for (const Row& r : rows) {
    // Rows that start with "env " already name the tool after the variable, so only the others get
    // tool_ put in front.
    const std::string command = r.command.rfind("env ", 0) == 0 ? r.command : tool_ + " " + r.command;
    // bash -c is used so that $'a\x01b' and $'x\x1f' become real control bytes before the tool
    // sees them.
    EXPECT_EQ(Shell("bash -c \"" + command + "\"", &out), r.status) << r.command;
    // Only the prefix is compared, since some messages go on with more text after the part the row
    // gives.
    EXPECT_EQ(out.substr(0, r.message.size()), r.message) << r.command;
    EXPECT_EQ(out.back(), '\n');
  }
  // After every failure, the files that the commands named must be as they were and no output file
  // may exist.
  std::string after;
  vexa::base::ReadFile(kept, &after);
  EXPECT_EQ(after, "kept");
  vexa::base::ReadFile(photo, &after);
  EXPECT_EQ(after, photoBefore);
  for (const char* name : {"/new.xml", "/out.xml", "/r.xml"}) EXPECT_FALSE(vexa::base::FileExists(dir_ + name)) << name;
}

// A photo's own comments are no record, even when they name the record's
// address: jpeg-get reads a fresh record and jpeg-set puts the record before
// them. A record damaged since it was written reads as a fresh one and is
// replaced in its place; both are said on standard error. rdjpgcom lists the
// comments that stay.
TEST_F(VexaAlbumTest, CommentsThatAreNotTheRecordStay) {
  // The photos get their comments from wrjpgcom, and rdjpgcom lists them afterwards.
  if (!NeedTool("convert") || !NeedTool("wrjpgcom") || !NeedTool("rdjpgcom")) GTEST_SKIP();
  const std::string ns = "http://schemas.vexa.example/go/di-cv-vexa-1-6";
  std::string out;
  const std::string plain = dir_ + "/plain.jpg";
  ASSERT_EQ(Shell("convert -size 32x32 gradient:white-black " + plain, &out), 0) << out;
  // Each row gives one kind of foreign comment; an empty note means nothing is expected on
  // standard error.
  struct Row {
    const char* name;
    std::string comment;
    std::string note;  // what jpeg-get and jpeg-set say on standard error ("" nothing)
    bool replaced;     // the record takes the comment's place
  } rows[] = {
      {"text.jpg", "see " + ns, "", false},
      {"damaged.jpg", "<EmbedImage xmlns='" + ns + "'><originalIdentifier>a</EmbedImage>",
       "the embedxml marker (comment 1) cannot be parsed: ", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string photo = dir_ + "/" + r.name;
    // wrjpgcom writes a copy of plain.jpg with the comment added to standard output, which is
    // redirected into the row's photo.
    ASSERT_EQ(Shell("wrjpgcom -comment \"" + r.comment + "\" " + plain + " > " + photo, &out), 0) << out;
    // 2>&1 merges the NOTE on standard error into out, so both can be checked.
    ASSERT_EQ(Shell(tool_ + " jpeg-get " + photo + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("originalIdentifier: \nresolution: 0\n"), std::string::npos) << out;
    // The note must appear exactly when the row expects one, and be absent otherwise.
    EXPECT_EQ(out.find("NOTE: " + photo + ": " + r.note) != std::string::npos, !r.note.empty()) << out;
    if (!r.note.empty()) {
      EXPECT_NE(out.find("; a fresh record is read in its place\n"), std::string::npos) << out;
    }
    ASSERT_EQ(Shell(tool_ + " jpeg-set " + photo + " --id 1234abcd --resolution 2 2>&1", &out), 0) << out;
    EXPECT_EQ(out.find("NOTE: " + photo + ": " + r.note) != std::string::npos, !r.note.empty()) << out;
    if (!r.note.empty()) {
      EXPECT_NE(out.find("; a fresh record is written in its place\n"), std::string::npos) << out;
    }
    ASSERT_EQ(Shell("rdjpgcom " + photo, &out), 0) << out;
    const std::string record = "<EmbedImage xmlns=\"" + ns +
                               "\"><originalIdentifier>1234abcd</originalIdentifier><resolution>2</resolution>"
                               "</EmbedImage>\n";
    // rdjpgcom shows the XML declaration and the record first. The foreign comment follows unless
    // the record took its place.
    EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + record + (r.replaced ? "" : r.comment + "\n"));
    ASSERT_EQ(Shell(tool_ + " jpeg-get " + photo + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "originalIdentifier: 1234abcd\nresolution: 2\n");
  }
}

}  // namespace
