#pragma once
// What the main window keeps between runs: the columns, the record view and
// hierarchy switches, the window's size and place, the recent files and the
// tree font, and what the options dialog keeps (code pages, font, structure
// files). The window makes one of these and reads and writes the settings
// file only through it; the options dialog gets and gives its part through
// the window.
//
// Reads never fail: a missing or unreadable file, or a value that is not a
// number, gives the default. Each write goes straight to the file (making its
// folder first); a file that cannot be written throws platform::TIniError
// naming it, and the caller decides how to tell the user.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "definitionset.h"
#include "inifile.h"

namespace varnel {

class TWindowSettings {
 public:
  // `fileName` empty: the user's settings file, found again at each use the
  // way platform::SettingsFilePath() finds it (a portable copy may appear).
  explicit TWindowSettings(std::string fileName = {});

  // --- the file itself
  [[nodiscard]] std::string FileName() const;
  // The settings file for the core's readers of it (the definition set and the
  // structure file list take it as it is).
  [[nodiscard]] platform::TIniFile File() const;
  // The structure files listed for the definition set, as the file holds them.
  [[nodiscard]] std::vector<std::string> StructureFiles() const;

  // --- columns: the Names column's width and the optional columns
  // One optional column (ColumnDescription, ColumnOffset or ColumnLength of the tree model).
  struct TColumn {
    int Column = 0;
    bool Shown = false;
    int Width = 0;  // 0: no width kept
  };
  // The Names column's width as the user set it; 0 while it follows the window.
  [[nodiscard]] int NamesWidth() const;
  // Whether `column` is shown and its width (0: none kept); a column that is
  // not optional is hidden and has no width.
  [[nodiscard]] TColumn OptionalColumn(int column) const;
  // Keeps the Names width and each column's switch; a hidden column's width is
  // not written, so the one kept before stays for when it is shown again.
  void WriteColumns(int namesWidth, const std::vector<TColumn>& columns);

  // --- view switches
  [[nodiscard]] bool RecordViewShown() const;
  void SetRecordViewShown(bool shown);
  [[nodiscard]] bool Hierarchy() const;
  void SetHierarchy(bool on);

  // --- the window's size and place (QWidget::saveGeometry's bytes)
  // Whether a size and place were ever kept: the first start has none.
  [[nodiscard]] bool HasWindowGeometry() const;
  [[nodiscard]] QByteArray WindowGeometry() const;
  void SetWindowGeometry(const QByteArray& geometry);

  // --- the files read last, newest first
  static constexpr int RecentCount = 10;
  // Each file once; entries of older settings that were relative are made
  // absolute when the file they name (from the current folder) still exists.
  [[nodiscard]] std::vector<QString> RecentFiles() const;
  // Puts `fileName` (made absolute) at the front, drops it further down and
  // keeps the first RecentCount.
  void AddRecentFile(const QString& fileName);

  // --- the tree font, shared with the options dialog
  [[nodiscard]] TTreeFont TreeFont() const;
  // Keeps the font's name and size; the character set kept stays as it is.
  void SetTreeFont(const TTreeFont& font);

  // --- the options dialog's part: code pages, the tree font with its
  // character set, and the structure files
  // The folder relative structure file entries are read from (the user's
  // settings folder, or the program's in a portable copy), whatever file
  // this object was given.
  [[nodiscard]] std::string Folder() const;
  void WriteOptions(uint32_t codePageInternal, uint32_t codePageExternal, const TTreeFont& font,
                    const std::vector<std::string>& structureFiles);

 private:
  // The file for a write, its folder made (a failure shows as the write's error).
  [[nodiscard]] platform::TIniFile FileToWrite() const;

  std::string fileName_;
};

}  // namespace varnel
