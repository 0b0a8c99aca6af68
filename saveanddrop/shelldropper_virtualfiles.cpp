// Virtual files: items that exist only inside the sending program (mail
// attachments), described by a file group descriptor and read as streams. A drop
// copies them into a folder made for it, so that the handler sees real paths.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "fileservices.h"
#include "shelldropper.h"

namespace varnel {

namespace {

constexpr size_t kDescriptorHeader = 4;
constexpr size_t kItemSize = 332;
constexpr size_t kNameOffset = 72;
constexpr size_t kNameSize = 260;

uint32_t ItemCount(const std::string& descriptor) {
  if (descriptor.size() < kDescriptorHeader) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(descriptor.data());
  const uint32_t count = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  // A count beyond the block would have us read memory that is not there.
  const size_t fitting = (descriptor.size() - kDescriptorHeader) / kItemSize;
  return static_cast<uint32_t>(std::min<size_t>(count, fitting));
}

bool IsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// A new folder inside the temporary folder that only this user can enter;
// empty when none can be made.
std::string MakePrivateFolder() {
  const std::string base = TShellDropper::TempFolder() + "varnel-drop-";
#ifndef _WIN32
  std::string pattern = base + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  return pattern + "/";
#else
  namespace fs = std::filesystem;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string folder = base + std::to_string(random());
    std::error_code error;
    if (fs::create_directory(folder, error)) return folder + "\\";
  }
  return {};
#endif
}

}  // namespace

bool IsSafeItemName(const std::string& name) {
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  if (name.find_first_of("/\\:") != std::string::npos) return false;
  return !IsDeviceName(name);
}

std::vector<std::string> FileGroupDescriptorNames(const std::string& descriptor) {
  std::vector<std::string> names;
  const uint32_t count = ItemCount(descriptor);
  names.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const char* field = descriptor.data() + kDescriptorHeader + kItemSize * i + kNameOffset;
    names.emplace_back(field, ::strnlen(field, kNameSize));
  }
  return names;
}

std::string TShellDropper::TempFolder() { return platform::TempFolder(); }

bool TShellDropper::HasVirtualFiles(IDropDataObject& data) {
  const std::optional<std::string> descriptor = data.GetFileGroupDescriptor();
  if (!descriptor) return false;
  const uint32_t count = ItemCount(*descriptor);
  // An empty group offers nothing to read; the data's other formats may.
  if (count == 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // The streams only prove that the contents can be had; they are not read.
    if (!data.GetFileContents(static_cast<int32_t>(i))) return false;
  }
  return true;
}

void TShellDropper::LoadVirtualFiles(IDropDataObject& data, TLoadLevel level) {
  ClearData();
  const std::optional<std::string> descriptor = data.GetFileGroupDescriptor();
  if (!descriptor) return;
  const std::vector<std::string> names = FileGroupDescriptorNames(*descriptor);
  const bool contents = level == TLoadLevel::Contents;
  // Nothing is written while the drag only passes over the window; the names
  // level shows where the items would lie.
  std::string folder = TempFolder();
  if (contents) {
    privateFolder_ = MakePrivateFolder();
    folder = privateFolder_;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (!IsSafeItemName(name)) {
      dropRec_.Skipped.push_back({name, "its name is not a plain file name"});
      continue;
    }
    if (!contents) {
      dropRec_.Files.push_back(folder + name);
      continue;
    }
    if (folder.empty()) {
      dropRec_.Skipped.push_back({name, "no folder could be made for it in the temporary folder"});
      continue;
    }
    const std::string path = folder + name;
    std::unique_ptr<IDropStream> stream = data.GetFileContents(static_cast<int32_t>(i));
    if (!stream) {
      dropRec_.Skipped.push_back({name, "its contents could not be had"});
    } else if (!CopyStreamToFile(*stream, path)) {
      dropRec_.Skipped.push_back({name, "it could not be copied completely"});
    } else {
      writtenFiles_.push_back(path);
      dropRec_.Files.push_back(path);
    }
  }
  if (contents) {
    ClassifyFiles(true);
  } else {
    // Nothing lies at these paths yet, or something unrelated does.
    dropRec_.FileTypes.assign(dropRec_.Files.size(), TFileType{ftFile | ftTemporary});
  }
}

bool TShellDropper::CopyStreamToFile(IDropStream& stream, const std::string& path) {
  // "x": never take over a file that exists already.
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (!file) return false;
  const std::unique_ptr<char[]> buffer(new char[CopyBufferSize]);
  bool complete = true;
  for (;;) {
    size_t bytesRead = 0;
    if (!stream.Read(buffer.get(), CopyBufferSize, bytesRead) || bytesRead > CopyBufferSize) {
      complete = false;
      break;
    }
    if (bytesRead == 0) break;
    if (std::fwrite(buffer.get(), 1, bytesRead, file) != bytesRead) {
      complete = false;
      break;
    }
  }
  if (std::fclose(file) != 0) complete = false;
  // A partial copy would be read as if it were the whole attachment.
  if (!complete) std::remove(path.c_str());
  return complete;
}

void TShellDropper::DeleteTemporaryFiles() {
  for (const std::string& path : writtenFiles_) std::remove(path.c_str());
  writtenFiles_.clear();
  if (!privateFolder_.empty()) {
    std::error_code ignored;
    // Only removed when empty: whatever else lies there is not ours to delete.
    std::filesystem::remove(std::filesystem::path(privateFolder_).parent_path(), ignored);
    privateFolder_.clear();
  }
}

}  // namespace varnel
