// The installation's settings: where each value comes from, what a settings
// file may hold, and what is refused.
#include "framework/inputs/InstallationSettings.h"

#include <gtest/gtest.h>

#include "support/ProgramRun.h"
#include "support/ScopedEnv.h"

namespace {

using framework::InstallationSettings;
using framework::SettingsError;
using framework::SettingsOptions;
using testsupport::ScopedEnv;

// Each test starts with the four settings variables unset and a fresh temporary folder for the
// settings files it writes.
class InstallationSettingsTest : public ::testing::Test {
 protected:
  // No setting of the machine running the tests gets in; each is restored afterwards.
  ScopedEnv file_{framework::kSettingsVariable, ""};
  ScopedEnv type_{framework::kInstallationTypeVariable, ""};
  ScopedEnv documents_{framework::kDocumentsVariable, ""};
  ScopedEnv dataPath_{framework::kDataPathVariable, ""};
  // The ScopedEnv fields have already recorded each variable so it can be restored. Removing them
  // here makes readInstallationSettings see them as unset rather than as set to an empty text.
  void SetUp() override {
    ::unsetenv(framework::kSettingsVariable);
    ::unsetenv(framework::kInstallationTypeVariable);
    ::unsetenv(framework::kDocumentsVariable);
    ::unsetenv(framework::kDataPathVariable);
  }
  // tmp_.file(name, text) writes the text below this folder and returns its path.
  testsupport::TempDir tmp_{"installation-settings-test"};
};

TEST_F(InstallationSettingsTest, OptionBeatsEnvironmentBeatsFile) {
  const auto file = tmp_.file("dbupdate.conf",
                              "# settings of the office\n"
                              "installation-type = 2\n"
                              "\n"
                              "; the share\n"
                              "documents = /srv/dok/{office}/{year}\n"
                              "data-path = /srv/daten\r\n");
  SettingsOptions options;
  options.settingsFile = file.string();
  InstallationSettings fromFile = framework::readInstallationSettings(options);
  EXPECT_EQ(*fromFile.installationType.value, 2);
  EXPECT_EQ(fromFile.installationType.origin, file.string() + ":2");
  EXPECT_EQ(fromFile.documents.value->text(), "/srv/dok/{office}/{year}");
  EXPECT_EQ(fromFile.documents.origin, file.string() + ":5");
  EXPECT_EQ(*fromFile.dataPath.value, "/srv/daten");

  // Only type and documents come from the environment. The data path has no variable set, so it
  // keeps the file's value.
  ScopedEnv type(framework::kInstallationTypeVariable, "1");
  ScopedEnv documents(framework::kDocumentsVariable, "/mnt/dok/{year}/{office}");
  InstallationSettings fromEnvironment = framework::readInstallationSettings(options);
  EXPECT_EQ(*fromEnvironment.installationType.value, 1);
  // An environment origin is the variable's name with a leading $, not a file and line.
  EXPECT_EQ(fromEnvironment.installationType.origin, "$DBUPDATE_INSTALLATION_TYPE");
  EXPECT_EQ(fromEnvironment.documents.value->text(), "/mnt/dok/{year}/{office}");
  EXPECT_EQ(*fromEnvironment.dataPath.value, "/srv/daten");  // still the file's

  // The option is given as text. It wins even though DBUPDATE_INSTALLATION_TYPE is still set to 1
  // here.
  options.installationType = "0";
  InstallationSettings fromOption = framework::readInstallationSettings(options);
  EXPECT_EQ(*fromOption.installationType.value, 0);
  EXPECT_EQ(fromOption.installationType.origin, "--installation-type");

  // The file also comes from the environment.
  ScopedEnv settings(framework::kSettingsVariable, file.string());
  // With no settingsFile option, the path comes from kSettingsVariable, and settingsFile reports
  // the file that was used.
  EXPECT_EQ(framework::readInstallationSettings({}).settingsFile, file.string());
}

TEST_F(InstallationSettingsTest, AByteOrderMarkIsNoPartOfTheFirstSetting) {
  // The leading byte order mark must be dropped before the first key is read. Otherwise the first
  // line would not match installation-type.
  const auto file = tmp_.file("bom.conf", "\xEF\xBB\xBFinstallation-type = 1\r\ndata-path = /srv/daten\r\n");
  SettingsOptions options;
  options.settingsFile = file.string();
  const InstallationSettings settings = framework::readInstallationSettings(options);
  EXPECT_EQ(*settings.installationType.value, 1);
  EXPECT_EQ(*settings.dataPath.value, "/srv/daten");
}

// A relative path in the settings file counts from the file's folder, one
// given by option or environment from the current folder; both end absolute.
TEST_F(InstallationSettingsTest, RelativePathsCountFromWhereTheyAreWritten) {
  const std::filesystem::path conf = tmp_.path() / "conf";
  std::filesystem::create_directories(conf);
  const auto file = tmp_.file("conf/dbupdate.conf", "data-path = daten\ndocuments = dok/{office}/{year}\n");
  const std::filesystem::path current = std::filesystem::current_path();
  struct Case {
    const char* name;
    // SettingsOptions fields in order: installationType, documents, dataPath, settingsFile, then
    // the backup's greatest age.
    SettingsOptions options;
    // root() is the path before the first placeholder, e.g. conf/dok for dok/{office}/{year}.
    // folder(1, 2025) fills {office} with 1 and {year} with 2025 and ends in a slash.
    std::string dataPath, documents, root, folder;  // folder: of office 1, year 2025
  } cases[] = {
      {"file", {{}, {}, {}, file.string()}, (conf / "daten").string(), (conf / "dok/{office}/{year}").string(),
       (conf / "dok").string(), (conf / "dok/1/2025/").string()},
      {"options", {{}, "{office}/{year}", "daten", file.string()}, "daten", (current / "{office}/{year}").string(),
       current.string(), (current / "1/2025/").string()},
      {"option with ./", {{}, "./dok/{office}", {}, {}}, "", (current / "dok/{office}").string(),
       (current / "dok").string(), (current / "dok/1/").string()},
  };
  for (const auto& c : cases) {
    const InstallationSettings settings = framework::readInstallationSettings(c.options);
    // An empty expected data path means the case sets none, so there is nothing to compare.
    if (!c.dataPath.empty()) {
      EXPECT_EQ(*settings.dataPath.value, c.dataPath) << c.name;
    }
    EXPECT_EQ(settings.documents.value->text(), c.documents) << c.name;
    EXPECT_EQ(settings.documents.value->root(), c.root) << c.name;
    EXPECT_EQ(settings.documents.value->folder(1, 2025), c.folder) << c.name;
  }
}

TEST_F(InstallationSettingsTest, NothingSetIsNotSet) {
  const InstallationSettings settings = framework::readInstallationSettings({});
  // Each setting tests false when no source gave it a value.
  EXPECT_FALSE(settings.installationType);
  EXPECT_FALSE(settings.documents);
  EXPECT_FALSE(settings.dataPath);
  // describe() gives one line per setting in this fixed order.
  EXPECT_EQ(settings.describe(), (std::vector<std::string>{"installation type: not set", "documents folder: not set",
                                                           "data folder: not set"}));
}

// Every message is matched as a substring of what(). The part in parentheses names the source: an
// option name, or a file path followed by :line.
TEST_F(InstallationSettingsTest, RefusesBadValuesNamingWhereTheyCameFrom) {
  struct Case {
    const char* name;
    const char* file;  // the settings file's text, or null
    SettingsOptions options;
    const char* message;
  } cases[] = {
      {"type 3", nullptr, {"3", {}, {}, {}}, "the installation type \"3\" (--installation-type) is none of these:\n  0  standard"},
      {"type text", nullptr, {"zwei", {}, {}, {}}, "the installation type \"zwei\" (--installation-type)"},
      {"type 02", nullptr, {"02", {}, {}, {}}, "the installation type \"02\""},
      {"empty data path", nullptr, {{}, {}, "", {}}, "the data folder is empty (--data-path)"},
      {"empty documents", nullptr, {{}, "", {}, {}}, "the documents folder \"\" is empty (--documents)"},
      {"bad placeholder", nullptr, {{}, "/dok/{kanzlei}", {}, {}}, "has the unknown placeholder {kanzlei}"},
      {"unknown key", "installation-type = 1\ninstallationtype = 2\n", {}, ":2: unknown setting \"installationtype\""},
      {"no equals sign", "installation-type 1\n", {}, ":1: a setting reads \"key = value\""},
      {"repeated key", "data-path = /a\ndata-path = /b\n", {}, ":2: data-path is set already at "},
      {"empty data path in file", "data-path =\n", {}, "the data folder is empty ("},
      {"backup age 0", nullptr, {{}, {}, {}, {}, "0"},
       "the backup's greatest age \"0\" (--backup-max-age) is no whole number of hours from 1 to 8784"},
      {"backup age text", "backup-max-age = a day\n", {}, "the backup's greatest age \"a day\" ("},
      {"backup check", "backup-check = maybe\n", {}, "backup-check \"maybe\" ("},
  };
  // Each case is taken by copy, because settingsFile is filled in below.
  for (auto c : cases) {
    // Cases with file text write it to s.conf and read it through the settingsFile option.
    if (c.file) c.options.settingsFile = tmp_.file("s.conf", c.file).string();
    try {
      framework::readInstallationSettings(c.options);
      // Reaching this line means the case was accepted when it should have been refused.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // Naming a settings file that does not exist is refused. Giving no file at all is accepted, as
  // NothingSetIsNotSet shows.
  SettingsOptions missing;
  missing.settingsFile = (tmp_.path() / "none.conf").string();
  EXPECT_THROW(framework::readInstallationSettings(missing), SettingsError);
}

TEST_F(InstallationSettingsTest, ARealRunNeedsTheTypeAndExistingFolders) {
  SettingsOptions options;
  try {
    // Without a type, the error lists the meaning of each installation type.
    framework::requireRealInstallation(framework::readInstallationSettings(options));
    ADD_FAILURE() << "accepted without an installation type";
  } catch (const SettingsError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("run needs the installation type"), std::string::npos) << text;
    for (const char* meaning : {"  0  standard: build 1 registers the automatic server task kind 7",
                                "  1  without automatic server tasks", "  2  as 0, but build 1 files the gift-tax "
                                                                       "template under register 2006"})
      EXPECT_NE(text.find(meaning), std::string::npos) << text;
  }
  options.installationType = "1";
  // A data path naming a folder that does not exist is refused for a real run.
  options.dataPath = (tmp_.path() / "missing").string();
  EXPECT_THROW(framework::requireRealInstallation(framework::readInstallationSettings(options)), SettingsError);
  // With an existing data folder, the next refusal can only come from the documents setting.
  options.dataPath = tmp_.path().string();
  options.documents = (tmp_.path() / "dok" / "{office}" / "{year}").string();
  try {
    framework::requireRealInstallation(framework::readInstallationSettings(options));
    ADD_FAILURE() << "accepted a documents folder that does not exist";
  } catch (const SettingsError& e) {
    // The existence check applies to root(), here tmp/dok, not to a folder with the placeholders
    // filled in.
    EXPECT_NE(std::string(e.what()).find("the documents folder " + (tmp_.path() / "dok").string()),
              std::string::npos)
        << e.what();
  }
  // Once dok exists the run is accepted, even though no {office}/{year} folder below it exists.
  std::filesystem::create_directories(tmp_.path() / "dok");
  EXPECT_NO_THROW(framework::requireRealInstallation(framework::readInstallationSettings(options)));
}

}  // namespace
