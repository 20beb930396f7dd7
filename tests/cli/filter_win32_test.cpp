// The filter's cases of its own on Windows: file names beyond the ANSI code
// page, and messages in UTF-8 on a redirected standard error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "filter_fixture.h"
#include "run_kelto.h"

namespace kelto::test {
namespace {

using ::testing::IsEmpty;

TEST_F(FilterTest, FileNamesInAnyScriptArrive) {
  // Greek, Japanese, Cyrillic and a German umlaut, in UTF-8.
  const std::string name =
      "\xce\x9a\xce\xb5\xce\xbb\xcf\x84\xcf\x8e-\xe6\x97\xa5\xe6\x9c\xac-"
      "\xd0\xa2\xd0\xb5\xd0\xba\xd1\x81\xd1\x82-Gr\xc3\xbc\xc3\x9f"
      "e.txt";
  const std::filesystem::path path = directory_ / std::filesystem::u8path(name);
  std::ofstream(path, std::ios::binary) << "a#b\r\nc";
  const std::string utf8_path = (directory_ / "").string() + name;

  const KeltoRun encoded = RunKelto({utf8_path}, "");
  EXPECT_EQ(encoded.exit_status, 0) << encoded.err;
  EXPECT_EQ(encoded.out, "a\\#b#c\n");

  std::ofstream(path, std::ios::binary) << "x\\#";
  const KeltoRun refused = RunKelto({utf8_path}, "");
  EXPECT_EQ(refused.exit_status, kRefused);
  EXPECT_THAT(refused.out, IsEmpty());
  EXPECT_EQ(refused.err, "kelto: " + utf8_path +
                             ": Text abgelehnt: enthält schon die maskierte Markierung „\\#“ bei "
                             "Byte-Offset 1\n");
}

}  // namespace
}  // namespace kelto::test
