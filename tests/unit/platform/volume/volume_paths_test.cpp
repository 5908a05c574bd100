// Volume paths taken apart by name, and after being made canonical.
#include <gtest/gtest.h>

#include <string>

#include <orva/platform/errors.h>
#include <orva/platform/volume.h>

namespace {

// Checks how a volume path is split into its kind, its location and the root of its volume. A row
// holds a path and the answers expected for it; the path is parsed into a fresh result struct,
// whose fields are then compared one by one. The first table is parsed as written, the second goes
// through the variant that tidies the path first, and the last test feeds both of them null, empty
// or relative input.
struct Case {
  const char* path;
  int kind;
  int location;
  const char* root;
};

TEST(VolumePaths, ParsedByTheirNames) {
  const Case cases[] = {
      {"/volume1", VOLUME_PATH_INTERNAL, VOLUME_LOCATION_INTERNAL, "/volume1"},
      {"/volume12/share/file", VOLUME_PATH_INTERNAL, VOLUME_LOCATION_INTERNAL, "/volume12"},
      {"/volumeUSB2", VOLUME_PATH_EXTERNAL, VOLUME_LOCATION_USB, "/volumeUSB2"},
      {"/volumeUSB2/usbshare1/photos", VOLUME_PATH_EXTERNAL, VOLUME_LOCATION_USB, "/volumeUSB2/usbshare1"},
      {"/volumeUSB2/usbshare", VOLUME_PATH_EXTERNAL, VOLUME_LOCATION_USB, "/volumeUSB2/usbshare"},
      {"/volumeSATA1/usbshare2", VOLUME_PATH_EXTERNAL, VOLUME_LOCATION_ESATA, "/volumeSATA1/usbshare2"},
      {"/volumeSATA1/other", VOLUME_PATH_EXTERNAL, VOLUME_LOCATION_ESATA, "/volumeSATA1"},
      {"/volume0", VOLUME_PATH_NONE, 0, ""},
      {"/volume01", VOLUME_PATH_NONE, 0, ""},
      {"/volume", VOLUME_PATH_NONE, 0, ""},
      {"/volume1x", VOLUME_PATH_NONE, 0, ""},
      {"/volumeUSB", VOLUME_PATH_NONE, 0, ""},
      {"/data/volume1", VOLUME_PATH_NONE, 0, ""},
      {"volume1", VOLUME_PATH_NONE, 0, ""},
  };
  for (const auto& [path, kind, location, root] : cases) {
    SCOPED_TRACE(path);
    // Starting at -1 proves that kind was written; location 0 and an empty root are also what an
    // untouched struct holds.
    VolumePathInfo info{.kind = -1};
    EXPECT_EQ(VolumePathParse(path, &info), kind);
    EXPECT_EQ(info.kind, kind);
    EXPECT_EQ(info.location, location);
    EXPECT_STREQ(info.szVolumePath, root);
  }
}

// The path is resolved as text before it is parsed: "/tmp/../volume3/a/.." becomes "/volume3",
// ".." at the top stays at "/", and "/volume1/.." ends as "/", which names no volume.
TEST(VolumePaths, MadeCanonicalWithoutFollowingLinks) {
  const Case cases[] = {
      {"//volume1///share/./x/", VOLUME_PATH_INTERNAL, VOLUME_LOCATION_INTERNAL, "/volume1"},
      {"/tmp/../volume3/a/..", VOLUME_PATH_INTERNAL, VOLUME_LOCATION_INTERNAL, "/volume3"},
      {"/../../volumeUSB1/usbshare1/..", VOLUME_PATH_EXTERNAL, VOLUME_LOCATION_USB, "/volumeUSB1"},
      {"/volume1/..", VOLUME_PATH_NONE, 0, ""},
      {"/", VOLUME_PATH_NONE, 0, ""},
  };
  for (const auto& [path, kind, location, root] : cases) {
    SCOPED_TRACE(path);
    VolumePathInfo info{.kind = -1};
    // A path outside the volumes still answers 0 here, so the kind has to be read from info.
    EXPECT_EQ(VolumePathParseEx(path, &info), 0);
    EXPECT_EQ(info.kind, kind);
    EXPECT_EQ(info.location, location);
    EXPECT_STREQ(info.szVolumePath, root);
  }
}

TEST(VolumePaths, BadArguments) {
  VolumePathInfo info{};
  for (const auto answer :
       {VolumePathParse(nullptr, &info), VolumePathParse("/volume1", nullptr), VolumePathParseEx("volume1/x", &info),
        VolumePathParseEx("", &info), VolumePathParseEx(nullptr, &info)}) {
    EXPECT_EQ(answer, -1);
  }
  EXPECT_EQ(OLIBCErrGet(), OLIBC_ERR_BAD_PARAMETER);
}

}  // namespace
