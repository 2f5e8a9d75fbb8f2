// The Windows installer's round trip under Wine, in a Wine prefix of its own on an X server of its
// own: a silent install (for all users, and for the current user only), the installed viewer
// opening an SVG picture (so its helper runs from the install folder) and closing with exit
// status 0 on WM_DELETE_WINDOW, and a silent uninstall by the command it registered that leaves
// none of its files behind (its self-copy in %TEMP% neither) and the registry as it was: the
// prefix's registry files are read before the install and after the uninstall (once every process
// the uninstaller started has ended) and compared key by key and value by value.
// ORVANE_WIN_SETUP names the installer (scripts/windows/package.sh makes it; scripts/test.sh sets
// it); without it the test is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_folder.hpp"
#include "support_x11.hpp"

namespace orvane::e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> EXTENSIONS = {"jpg", "jpeg", "png",  "gif", "bmp",
                                             "tif", "tiff", "webp", "ico", "svg"};

std::optional<fs::path> on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string folders = path;
  size_t from = 0;
  while (from <= folders.size()) {
    const size_t colon = std::min(folders.find(':', from), folders.size());
    const fs::path candidate = fs::path(folders.substr(from, colon - from)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    from = colon + 1;
  }
  return std::nullopt;
}

// A Wine prefix made for one test, on the test's X server; its wineserver (and with it every
// process of the prefix) is ended when the test is done.
class WinePrefix {
 public:
  WinePrefix(fs::path wine, std::string display)
      : wine_(std::move(wine)), display_(std::move(display)) {}
  ~WinePrefix() {
    if (const auto server = on_path("wineserver")) run(*server, {"-k"}, std::chrono::seconds(30));
  }

  const fs::path& root() const { return folder_.path(); }
  fs::path drive_c() const { return folder_.path() / "drive_c"; }

  ProgramOptions options(std::vector<std::string> args) const {
    ProgramOptions options;
    options.args = std::move(args);
    options.env["WINEPREFIX"] = folder_.path().string();
    options.env["WINEDEBUG"] = "-all";
    // No Mono or Gecko installer dialogs, no crash debugger holding a crashed program, and no
    // menu builder turning the Start-menu shortcut into a desktop entry in the host's home.
    options.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winedbg.exe=d;winemenubuilder.exe=d";
    options.env["DISPLAY"] = display_;
    return options;
  }

  // Runs a program of the prefix to its end; its exit status, or nothing on a time-out.
  std::optional<int> run(const fs::path& program, std::vector<std::string> args,
                         std::chrono::milliseconds timeout) const {
    Program process(program, options(std::move(args)));
    return process.wait_exit(timeout);
  }
  std::optional<int> wine(std::vector<std::string> args,
                          std::chrono::milliseconds timeout = std::chrono::seconds(120)) const {
    return run(wine_, std::move(args), timeout);
  }
  // The text a program of the prefix printed, or nothing when it failed or did not end.
  std::optional<std::string> wine_output(std::vector<std::string> args) const {
    Program process(wine_, options(std::move(args)));
    if (process.wait_exit(std::chrono::seconds(120)) != 0) return std::nullopt;
    return process.stdout_text();
  }
  // Waits until every process of the prefix has ended (an NSIS uninstaller runs on from a copy of
  // itself after the first process returns).
  void settle() const {
    if (const auto server = on_path("wineserver")) run(*server, {"-w"}, std::chrono::seconds(60));
  }
  // reg.exe answers 0 for a key or value that is there. A query that says otherwise is asked
  // again: on a busy machine a Wine program now and then fails to start at all, which must not
  // read as a missing value (an absent one is absent every time).
  bool key_exists(const std::string& key) const { return query({"reg", "query", key}); }
  bool value_exists(const std::string& key, const std::string& value) const {
    return query({"reg", "query", key, "/v", value});
  }
  const fs::path& wine_path() const { return wine_; }

 private:
  bool query(std::vector<std::string> args) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (wine(args) == 0) return true;
    }
    return false;
  }

  fs::path wine_;
  std::string display_;
  test_support::TempFolder folder_;
};

// The registry of a prefix as Wine saves it (system.reg for HKEY_LOCAL_MACHINE, user.reg for
// HKEY_CURRENT_USER, read once its wineserver has ended): one line per key and one per value,
// "HIVE\key" and "HIVE\key :: name=data". A saved key is written out only when it holds values
// or no subkeys, so every key's parents are listed too; the time stamps are left out.
std::set<std::string> registry_of(const fs::path& prefix) {
  std::set<std::string> entries;
  for (const auto& [file, hive] :
       {std::pair{"system.reg", "HKLM"}, std::pair{"user.reg", "HKCU"}}) {
    std::ifstream in(prefix / file);
    std::string line;
    std::string key;
    std::string pending;  // a value continued on the next line (ends with a backslash)
    while (std::getline(in, line)) {
      if (!pending.empty()) {
        const size_t start = line.find_first_not_of(' ');
        line = pending + (start == std::string::npos ? "" : line.substr(start));
        pending.clear();
      }
      if (line.empty() || line[0] == '#' || line[0] == ';' || line.rfind("WINE REGISTRY", 0) == 0) {
        continue;
      }
      if (line[0] == '[') {
        // The file doubles each backslash of a key's name; each parent is listed on the way.
        const std::string saved = line.substr(1, line.find(']') - 1);
        key = hive;
        std::string part;
        for (size_t i = 0; i <= saved.size(); ++i) {
          if (i == saved.size() ||
              (saved[i] == '\\' && i + 1 < saved.size() && saved[i + 1] == '\\')) {
            key += "\\" + part;
            part.clear();
            entries.insert(key);
            ++i;
            continue;
          }
          part += saved[i];
        }
        continue;
      }
      if (line.back() == '\\') {
        pending = line.substr(0, line.size() - 1);
        continue;
      }
      if (!key.empty()) entries.insert(key + " :: " + line);
    }
  }
  return entries;
}

// Wine's display driver registers its adapter and monitor again under the device-class keys at
// every start of the prefix, with a new DriverDateData time: those keys are Wine's, not the
// installer's, and stay out of the comparison.
bool wine_housekeeping(const std::string& entry) {
  return entry.rfind("HKLM\\System\\CurrentControlSet\\Control\\Class\\", 0) == 0;
}

// The lines one registry has and the other lacks, each as "+ entry" or "- entry".
std::vector<std::string> registry_difference(const std::set<std::string>& before,
                                             const std::set<std::string>& after) {
  std::vector<std::string> lines;
  for (const std::string& entry : before) {
    if (!after.contains(entry) && !wine_housekeeping(entry)) lines.push_back("- " + entry);
  }
  for (const std::string& entry : after) {
    if (!before.contains(entry) && !wine_housekeeping(entry)) lines.push_back("+ " + entry);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// A Linux path as the Windows program sees it through Wine's Z: drive.
std::string windows_path(const fs::path& path) {
  std::string out = "Z:" + path.string();
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

struct Layout {
  std::string mode;      // "AllUsers" or "CurrentUser"
  std::string hive;      // HKLM or HKCU
  std::string folder;    // install folder, as Windows names it
  fs::path unix_folder;  // the same inside the prefix
  fs::path start_menu;   // the Start-menu shortcut inside the prefix
};

Layout layout_of(const WinePrefix& prefix, const std::string& mode) {
  const std::string user = std::getenv("USER") != nullptr ? std::getenv("USER") : "root";
  if (mode == "AllUsers") {
    return {mode, "HKLM", "C:\\Program Files\\Orvane", prefix.drive_c() / "Program Files/Orvane",
            prefix.drive_c() / "ProgramData/Microsoft/Windows/Start Menu/Programs/Orvane.lnk"};
  }
  const fs::path home = prefix.drive_c() / "users" / user;
  return {mode, "HKCU", "C:\\users\\" + user + "\\AppData\\Local\\Programs\\Orvane",
          home / "AppData/Local/Programs/Orvane",
          home / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Orvane.lnk"};
}

const std::string UNINSTALL_KEY =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvane";
const std::string APPLICATION_KEY = "\\Software\\Classes\\Applications\\orvane.exe";
const std::string PROG_ID_KEY = "\\Software\\Classes\\Orvane.Picture";

// A 240 x 160 picture, red on the left half, so the window shows whether the helper drew it.
const std::string PICTURE = R"(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160">)"
                            R"(<rect width="120" height="160" fill="#ff0000"/></svg>)";

void expect_installed(const WinePrefix& prefix, const Layout& at) {
  for (const char* file : {"orvane.exe", "orvane-svg-render.exe", "uninstall.exe"}) {
    EXPECT_TRUE(fs::is_regular_file(at.unix_folder / file)) << at.unix_folder / file;
  }
  EXPECT_TRUE(fs::is_regular_file(at.start_menu)) << at.start_menu;
  EXPECT_TRUE(prefix.value_exists(at.hive + UNINSTALL_KEY, "UninstallString"));
  EXPECT_TRUE(prefix.key_exists(at.hive + PROG_ID_KEY + "\\shell\\open\\command"));
  for (const std::string& extension : EXTENSIONS) {
    EXPECT_TRUE(prefix.value_exists(
        at.hive + "\\Software\\Classes\\." + extension + "\\OpenWithProgids", "Orvane.Picture"))
        << extension;
    EXPECT_TRUE(
        prefix.value_exists(at.hive + APPLICATION_KEY + "\\SupportedTypes", "." + extension))
        << extension;
  }
}

void expect_removed(const WinePrefix& prefix, const Layout& at) {
  EXPECT_FALSE(fs::exists(at.unix_folder)) << at.unix_folder;
  EXPECT_FALSE(fs::exists(at.start_menu)) << at.start_menu;
  for (const std::string& key :
       {UNINSTALL_KEY, APPLICATION_KEY, PROG_ID_KEY, std::string("\\Software\\Orvane")}) {
    EXPECT_FALSE(prefix.key_exists(at.hive + key)) << at.hive + key;
  }
  EXPECT_FALSE(prefix.value_exists(at.hive + "\\Software\\RegisteredApplications", "Orvane"));
  for (const std::string& extension : EXTENSIONS) {
    EXPECT_FALSE(prefix.value_exists(
        at.hive + "\\Software\\Classes\\." + extension + "\\OpenWithProgids", "Orvane.Picture"))
        << extension;
  }
}

// The installed viewer opens the picture in its window and closes with status 0.
void expect_installed_viewer_runs(const WinePrefix& prefix, const Layout& at,
                                  const std::string& display, const fs::path& picture) {
  X11Session x(display);
  ASSERT_TRUE(x.ok());
  Program viewer(prefix.wine_path(),
                 prefix.options({at.folder + "\\orvane.exe", windows_path(picture)}));
  const auto window = x.find_window_by_title("Orvane", std::chrono::seconds(60));
  ASSERT_TRUE(window) << "no Orvane window; stderr: " << viewer.stderr_text();
  // The picture is drawn once the helper has rendered it: look for its red half.
  bool red_shown = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!red_shown && std::chrono::steady_clock::now() < give_up) {
    const Screenshot shot = x.screenshot(*window);
    size_t red = 0;
    for (const Rgba& pixel : shot.pixels) red += pixel.r > 240 && pixel.g < 16 && pixel.b < 16;
    red_shown = red > 1000;
    if (!red_shown) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(red_shown) << "the SVG picture never appeared";
  x.close_window(*window);
  EXPECT_EQ(viewer.wait_exit(std::chrono::seconds(30)), 0) << viewer.stderr_text();
}

// How the uninstaller is started: by the quiet command the installer registered (in place, as
// Windows' own list of programs runs it), or as a double-click starts uninstall.exe (NSIS then
// runs it from a copy of itself in %TEMP%).
struct RoundTrip {
  std::string mode;
  bool registered_command;
};

class WindowsInstaller : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WindowsInstaller, InstallsRunsAndUninstallsSilently) {
  const char* setup = std::getenv("ORVANE_WIN_SETUP");
  if (setup == nullptr || *setup == '\0') {
    GTEST_SKIP() << "ORVANE_WIN_SETUP names no installer (scripts/windows/package.sh makes one)";
  }
  ASSERT_TRUE(fs::is_regular_file(setup)) << setup;
  const auto wine = on_path("wine");
  ASSERT_TRUE(wine) << "wine is not installed";
  PrivateXServer server;
  ASSERT_FALSE(server.name().empty());
  WinePrefix prefix(*wine, server.name());
  ASSERT_EQ(prefix.wine({"wineboot", "-i"}), 0);
  prefix.settle();
  // Wine writes its console defaults to HKCU\Console when a console first opens (Windows has
  // them from the start); the uninstaller's helper opens one, so one is opened before the first
  // reading of the registry.
  ASSERT_EQ(prefix.wine({"start", "/wait", "/min", "cmd", "/c", "exit"}), 0);
  prefix.settle();
  const std::set<std::string> registry_before = registry_of(prefix.root());
  ASSERT_FALSE(registry_before.empty());
  test_support::TempFolder pictures;
  const fs::path picture = pictures.write("half-red.svg", PICTURE);

  const Layout at = layout_of(prefix, GetParam().mode);
  ASSERT_EQ(prefix.wine({setup, "/" + at.mode, "/S"}), 0);
  expect_installed(prefix, at);
  expect_installed_viewer_runs(prefix, at, server.name(), picture);
  prefix.settle();
  const std::vector<std::string> installed =
      registry_difference(registry_before, registry_of(prefix.root()));
  EXPECT_FALSE(installed.empty()) << "the install changed nothing in the registry";

  if (GetParam().registered_command) {
    // The quiet uninstall command as the installer registered it, run as Windows runs it: the
    // command line as it stands (a batch file of that one line).
    const auto query =
        prefix.wine_output({"reg", "query", at.hive + UNINSTALL_KEY, "/v", "QuietUninstallString"});
    ASSERT_TRUE(query);
    const size_t type = query->find("REG_SZ");
    ASSERT_NE(type, std::string::npos) << *query;
    std::string command = query->substr(query->find_first_not_of(' ', type + 6));
    command = command.substr(0, command.find_first_of("\r\n"));
    EXPECT_NE(command.find("uninstall.exe"), std::string::npos) << command;
    std::ofstream(prefix.drive_c() / "uninstall-orvane.bat") << "@" << command << "\r\n";
    ASSERT_EQ(prefix.wine({"cmd", "/c", "C:\\uninstall-orvane.bat"}), 0) << command;
    fs::remove(prefix.drive_c() / "uninstall-orvane.bat");
  } else {
    ASSERT_EQ(prefix.wine({at.folder + "\\uninstall.exe", "/" + at.mode, "/S"}), 0);
  }
  // Every process the uninstaller started has ended when the prefix's wineserver has.
  prefix.settle();
  expect_removed(prefix, at);

  // Nothing in the temporary folders: no self-copy of the uninstaller (~nsuN.tmp\Un.exe).
  const std::string user = std::getenv("USER") != nullptr ? std::getenv("USER") : "root";
  for (const fs::path& temp :
       {prefix.drive_c() / "users" / user / "Temp", prefix.drive_c() / "windows" / "temp"}) {
    if (!fs::is_directory(temp)) continue;
    for (const auto& item : fs::recursive_directory_iterator(temp)) {
      ADD_FAILURE() << "left behind: " << item.path();
    }
  }

  const std::vector<std::string> left =
      registry_difference(registry_before, registry_of(prefix.root()));
  EXPECT_TRUE(left.empty()) << "the registry after the uninstall differs from before the install:\n"
                            << joined(left);
  std::cout << "registry of the " << at.mode << " round trip ("
            << (GetParam().registered_command ? "registered command" : "double-click")
            << "): " << registry_before.size() << " keys and values before the install, "
            << installed.size() << " added or changed by it, " << left.size()
            << " differing after the uninstall\n";
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowsInstaller,
                         ::testing::Values(RoundTrip{"AllUsers", true},
                                           RoundTrip{"CurrentUser", true},
                                           RoundTrip{"AllUsers", false}),
                         [](const ::testing::TestParamInfo<RoundTrip>& param_info) {
                           return param_info.param.mode +
                                  (param_info.param.registered_command ? "" : "ByDoubleClick");
                         });

}  // namespace
}  // namespace orvane::e2e
