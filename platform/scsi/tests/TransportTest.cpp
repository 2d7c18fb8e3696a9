// Which back end opens: the environment over the registry over "sg".
#include <gtest/gtest.h>

#include <cstdlib>

#include "idl/ProductKey.h"
#include "platform/base/Path.h"
#include "platform/registry/Registry.h"
#include "platform/scsi/Transport.h"
#include "tests/support/FileTree.h"

namespace {

using namespace vexa;

TEST(TransportChoice, EnvironmentOverRegistryOverDefault) {
  const std::string dir = base::MakeTempDir(base::TempDirectory(), "scsichoice");
  setenv("VEXA_REGISTRY_DIR", (dir + "/reg").c_str(), 1);
  unsetenv("VEXA_SCSI_TRANSPORT");
  EXPECT_EQ(scsi::ConfiguredTransportSpec(kProductKey), "sg");
  ASSERT_EQ(reg::SetValue(reg::Hive::LocalMachine, kProductKey, "SCSI_TRANSPORT",
                          reg::Value::String("sim:" + dir)),
            reg::Status::Ok);
  EXPECT_EQ(scsi::ConfiguredTransportSpec(kProductKey), "sim:" + dir);
  setenv("VEXA_SCSI_TRANSPORT", "sim:/elsewhere", 1);
  EXPECT_EQ(scsi::ConfiguredTransportSpec(kProductKey), "sim:/elsewhere");
  unsetenv("VEXA_SCSI_TRANSPORT");

  std::string error;
  auto t = scsi::OpenTransport(scsi::ConfiguredTransportSpec(kProductKey), &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->Kind(), "sim");
  EXPECT_EQ(t->DeviceCount(), 1);
  EXPECT_EQ(t->Device(0)->path, dir);

  base::MakeDirs(dir + "/two");
  t = scsi::OpenTransport("sim:" + dir + ";" + dir + "/two", &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->DeviceCount(), 2);

  EXPECT_FALSE(scsi::OpenTransport("floppy", &error));
  EXPECT_NE(error.find("unknown SCSI transport"), std::string::npos);
  EXPECT_FALSE(scsi::OpenTransport("sim:", &error));
  EXPECT_FALSE(scsi::OpenTransport("sim:" + dir + "/missing", &error));
  unsetenv("VEXA_REGISTRY_DIR");
  base::RemoveAll(dir);
}

// The recorder layer numbers at most 64 devices: a list of 64 folders gives
// 64 recorders, one of more is refused as a whole with the count and the
// limit named, before any folder is opened (none is locked or changed), so
// no recorder of it is dropped without a word. Empty items count for none.
TEST(TransportChoice, ASimListOfMoreThan64FoldersIsRefusedWithItsCount) {
  const std::string dir = base::MakeTempDir(base::TempDirectory(), "scsimany");
  std::string list;
  for (int i = 1; i <= 65; ++i) {
    const std::string folder = dir + "/d" + std::to_string(i);
    ASSERT_TRUE(base::MakeDirs(folder));
    if (i <= 64) list += folder + ";;";
  }
  std::string error;
  auto t = scsi::OpenTransport("sim:" + list, &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->DeviceCount(), 64);
  EXPECT_EQ(t->Device(63)->path, dir + "/d64");
  t.reset();

  const auto before = testsupport::FileTree(dir);
  list += dir + "/d65";
  error.clear();
  EXPECT_FALSE(scsi::OpenTransport("sim:" + list, &error));
  EXPECT_EQ(error, "sim: names 65 folders; the recorder layer takes at most 64 recorders") << error;
  EXPECT_TRUE(testsupport::FileTree(dir) == before) << "a folder was opened";
  base::RemoveAll(dir);
}

}  // namespace
