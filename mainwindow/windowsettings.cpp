// The window's part of the settings file: sections [Columns], [View],
// [Window] and [Recent], and the tree font's name and size in [Config].
#include "windowsettings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "fileservices.h"
#include "guiconvert.h"
#include "idoctreemodel.h"
#include "sapfuncs.h"

namespace varnel {

namespace {

// Section and key names of the settings file; the keys of the [Config] section come from
// TSettingsKeys instead.
constexpr const char* kColumnsSection = "Columns";
constexpr const char* kNamesWidthKey = "NamesWidth";
constexpr const char* kViewSection = "View";
constexpr const char* kRecordViewKey = "RecordView";
constexpr const char* kHierarchyKey = "Hierarchy";
constexpr const char* kWindowSection = "Window";
constexpr const char* kGeometryKey = "Geometry";
constexpr const char* kRecentSection = "Recent";

struct TColumnKeys {
  int Column;
  const char* ShowKey;
  const char* WidthKey;
};
// For each optional column, one key says whether it is shown and one keeps its width, both in
// [Columns].
constexpr TColumnKeys kColumnKeys[] = {
    {ColumnDescription, "ShowDescription", "DescriptionWidth"},
    {ColumnOffset, "ShowOffset", "OffsetWidth"},
    {ColumnLength, "ShowLength", "LengthWidth"},
};

// Gives null for any column not in the table, such as the names column, whose width has its own
// key; callers skip such columns.
const TColumnKeys* KeysOf(int column) {
  const auto* keys = std::find_if(std::begin(kColumnKeys), std::end(kColumnKeys),
                                  [column](const TColumnKeys& k) { return k.Column == column; });
  return keys == std::end(kColumnKeys) ? nullptr : keys;
}

// Recent entries are numbered from 1: RecentKey(3) gives "File3".
std::string RecentKey(int number) { return "File" + std::to_string(number); }

}  // namespace

TWindowSettings::TWindowSettings(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TWindowSettings::FileName() const {
  // An empty name given to the constructor means the platform's own settings file.
  return fileName_.empty() ? platform::SettingsFilePath() : fileName_;
}

platform::TIniFile TWindowSettings::File() const { return platform::TIniFile(FileName()); }

platform::TIniFile TWindowSettings::FileToWrite() const {
  std::string path = FileName();
  // The folder is created before writing, so the first save works even where no settings folder
  // exists yet.
  platform::CreateFolderOf(path);
  return platform::TIniFile(std::move(path));
}

std::vector<std::string> TWindowSettings::StructureFiles() const {
  std::vector<std::string> files;
  ReadStructureFileList(File(), files);
  return files;
}

// A negative width in the file counts as 0, and 0 means no width is kept, which the window takes
// as its own default width.
int TWindowSettings::NamesWidth() const { return std::max(0, File().ReadInteger(kColumnsSection, kNamesWidthKey, 0)); }

TWindowSettings::TColumn TWindowSettings::OptionalColumn(int column) const {
  TColumn result;
  result.Column = column;
  if (const TColumnKeys* keys = KeysOf(column)) {
    const platform::TIniFile ini = File();
    // Missing keys read as 0, so a column the file does not mention is hidden and has no kept
    // width.
    result.Shown = ini.ReadInteger(kColumnsSection, keys->ShowKey, 0) != 0;
    result.Width = std::max(0, ini.ReadInteger(kColumnsSection, keys->WidthKey, 0));
  }
  return result;
}

void TWindowSettings::WriteColumns(int namesWidth, const std::vector<TColumn>& columns) {
  platform::TIniFile ini = FileToWrite();
  ini.WriteInteger(kColumnsSection, kNamesWidthKey, namesWidth);
  for (const TColumn& column : columns) {
    const TColumnKeys* keys = KeysOf(column.Column);
    // Columns without keys are skipped rather than written under made-up names.
    if (!keys) continue;
    ini.WriteInteger(kColumnsSection, keys->ShowKey, column.Shown ? 1 : 0);
    // A hidden column's width is left as it is in the file, so the width it had when last shown
    // comes back when it is shown again.
    if (column.Shown) ini.WriteInteger(kColumnsSection, keys->WidthKey, column.Width);
  }
}

bool TWindowSettings::RecordViewShown() const {
  return File().ReadInteger(kViewSection, kRecordViewKey, 0) != 0;
}

void TWindowSettings::SetRecordViewShown(bool shown) {
  FileToWrite().WriteInteger(kViewSection, kRecordViewKey, shown ? 1 : 0);
}

bool TWindowSettings::Hierarchy() const { return File().ReadInteger(kViewSection, kHierarchyKey, 0) != 0; }

void TWindowSettings::SetHierarchy(bool on) {
  FileToWrite().WriteInteger(kViewSection, kHierarchyKey, on ? 1 : 0);
}

// Any non-empty Geometry entry counts as present, even one that does not decode to a usable
// geometry.
bool TWindowSettings::HasWindowGeometry() const { return !File().ReadString(kWindowSection, kGeometryKey, "").empty(); }

QByteArray TWindowSettings::WindowGeometry() const {
  // The geometry is kept as Base64 text because an ini entry holds a string; SetWindowGeometry
  // writes this same form.
  return QByteArray::fromBase64(QByteArray::fromStdString(File().ReadString(kWindowSection, kGeometryKey, "")));
}

void TWindowSettings::SetWindowGeometry(const QByteArray& geometry) {
  FileToWrite().WriteString(kWindowSection, kGeometryKey, geometry.toBase64().toStdString());
}

std::vector<QString> TWindowSettings::RecentFiles() const {
  std::vector<QString> files;
  const platform::TIniFile ini = File();
  // Keys File1 up to RecentCount are read in order; blank entries are skipped, and an entry naming
  // a file already listed is dropped, so the earlier position wins.
  for (int i = 1; i <= RecentCount; ++i) {
    const std::string entry = ini.ReadString(kRecentSection, RecentKey(i), "");
    if (entry.empty()) continue;
    // Older settings may hold relative entries: they name a file from where
    // the program ran, which is found when it is still there.
    QString file = FromLocalPath(entry);
    // A relative entry whose file no longer exists stays as written.
    if (QFileInfo info(file); info.isRelative() && info.exists()) {
      file = QDir::toNativeSeparators(info.canonicalFilePath());
    }
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  return files;
}

void TWindowSettings::AddRecentFile(const QString& name) {
  // Absolute, so that the entry reads the same file from any folder.
  const QString fileName = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(name).absoluteFilePath()));
  // Adding B to the list A, B, C gives B, A, C: the name moves to the front instead of appearing
  // twice, then the list is cut to RecentCount.
  std::vector<QString> files = RecentFiles();
  std::erase(files, fileName);
  files.insert(files.begin(), fileName);
  if (files.size() > RecentCount) files.resize(RecentCount);
  platform::TIniFile ini = FileToWrite();
  // Every key up to RecentCount is written, with empty text past the list's end, so no stale entry
  // from a longer list is left behind.
  for (int i = 1; i <= RecentCount; ++i) {
    const auto n = static_cast<size_t>(i - 1);
    ini.WriteString(kRecentSection, RecentKey(i), n < files.size() ? ToLocalPath(files[n]) : std::string());
  }
}

TTreeFont TWindowSettings::TreeFont() const { return ReadTreeFont(File()); }

void TWindowSettings::SetTreeFont(const TTreeFont& font) {
  // Only the font's name and size are written here; its charset is written by WriteOptions alone.
  platform::TIniFile ini = FileToWrite();
  ini.WriteString(TSettingsKeys::Config, TSettingsKeys::FontName, font.Name);
  ini.WriteInteger(TSettingsKeys::Config, TSettingsKeys::FontSize, font.Size);
}

std::string TWindowSettings::Folder() const { return platform::SettingsFolder(); }

void TWindowSettings::WriteOptions(uint32_t codePageInternal, uint32_t codePageExternal, const TTreeFont& font,
                                   const std::vector<std::string>& structureFiles) {
  // All options are written through one file object: both code pages, the whole font including its
  // charset, and the structure file list.
  platform::TIniFile ini = FileToWrite();
  ini.WriteInteger(TSettingsKeys::Config, TSettingsKeys::CodePageInput, static_cast<int>(codePageInternal));
  ini.WriteInteger(TSettingsKeys::Config, TSettingsKeys::CodePageOutput, static_cast<int>(codePageExternal));
  ini.WriteString(TSettingsKeys::Config, TSettingsKeys::FontName, font.Name);
  ini.WriteInteger(TSettingsKeys::Config, TSettingsKeys::FontSize, font.Size);
  ini.WriteInteger(TSettingsKeys::Config, TSettingsKeys::FontCharset, font.Charset);
  WriteStructureFileList(ini, structureFiles);
}

}  // namespace varnel
