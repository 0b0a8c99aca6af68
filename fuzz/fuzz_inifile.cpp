// Any bytes as the settings file: read the way the program reads it, then one
// write (a key or an erased section) whose result must read back: the value
// written is the value read, and the other sections keep their keys and
// values. The write comes from the input's last bytes, so a real settings file
// is a seed as it stands.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "inifile.h"
#include "sapfuncs.h"

using namespace varnel;
using platform::TIniFile;

namespace {

// Names and values as the program and its users write them; none of them is
// changed by being read back (no blanks at either end, no line break, no
// bracket or equals sign in a name, no comment mark in front of a key).
const char* const kSections[] = {"Config", "Files", "config", "FILES", "New Section", "X"};
const char* const kKeys[] = {"CodePage.Input", "CodePage.Output", "Font.Name", "ParFile1", "parfile2", "K",
                             "Key with blanks"};
const char* const kValues[] = {
    "", "1252", "-1", "0x1F", "Ms Sans Serif", "a.par", "dir/b c.par", "x=y", "[not a section]", ";x"};

// A default that no read from the file can give: values are read trimmed.
const std::string kMissing = " missing ";

std::string Folded(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Keys and values of the sections the targets know, by folded section name.
using TView = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

TView ReadView(const TIniFile& ini) {
  TView view;
  for (const char* section : kSections) {
    auto& entries = view[Folded(section)];
    if (!entries.empty()) continue;
    for (const std::string& key : ini.ReadSection(section)) {
      // Every key listed is found again by its name.
      const std::string value = ini.ReadString(section, key, kMissing);
      if (value == kMissing) fuzz::Fail("key " + key + " listed in [" + section + "] but not found");
      entries.emplace_back(key, value);
    }
  }
  return view;
}

// Every write syncs the file, so the folder is in memory where the system has one.
std::string Folder() {
  std::error_code ec;
  const std::string base =
      std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  static std::string folder = base + "/varnel-fuzz-ini-XXXXXX";
  if (!mkdtemp(folder.data())) std::abort();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = Folder();
  static const std::string path = folder + "/varnel.ini";
  FuzzedDataProvider input(data, size);
  const bool erase = input.ConsumeIntegralInRange(0, 3) == 0;
  const std::string section = input.PickValueInArray(kSections);
  const std::string key = input.PickValueInArray(kKeys);
  const std::string value = input.PickValueInArray(kValues);
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  TIniFile ini(path);
  (void)ini.ReadInteger("Config", "CodePage.Input", 0);
  (void)ini.ReadString("Config", "Font.Name", "Ms Sans Serif");
  std::vector<std::string> list;
  ReadStructureFileList(ini, list);
  const TView before = ReadView(ini);

  try {
    if (erase) {
      ini.EraseSection(section);
      if (ini.SectionExists(section)) fuzz::Fail("section [" + section + "] still there after erasing it");
    } else {
      ini.WriteString(section, key, value);
      const std::string back = ini.ReadString(section, key, kMissing);
      if (back != value) fuzz::Fail("[" + section + "] " + key + " written as '" + value + "', read as '" + back + "'");
    }
  } catch (const platform::TIniError& e) {
    fuzz::Fail(std::string("write failed: ") + e.what());
  }

  const TView after = ReadView(ini);
  for (const auto& [name, entries] : before) {
    if (name == Folded(section)) continue;
    if (after.at(name) != entries) fuzz::Fail("section [" + name + "] changed by a write to [" + section + "]");
  }
  return 0;
}
