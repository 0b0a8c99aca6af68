// What every drag data object promises the drop target, run against each
// implementation: the Qt adapter over QMimeData and the tests' fake. A data
// object made from the same drag content must answer the same in both.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fakedropdata.h"
#include "shelldropper.h"
#include "shelldropper_qt.h"

namespace varnel {
namespace {

// What a drag carries, independent of how an implementation holds it.
struct TDragContent {
  std::vector<std::string> files;  // local paths, as the file system writes them
  std::optional<std::u16string> url;
  std::optional<std::pair<std::string, std::string>> item;  // a virtual file: name, contents
};

// The Qt adapter, over the QMimeData that Qt hands a drop target.
class MimeMaker {
 public:
  explicit MimeMaker(const TDragContent& content) {
    QList<QUrl> urls;
    for (const std::string& path : content.files) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    if (content.url) urls << QUrl(QString::fromStdU16String(*content.url));
    if (!urls.isEmpty()) mime_.setUrls(urls);
    if (content.item) {
      mime_.setData(TMimeDataObject::FileGroupDescriptorFormat,
                    QByteArray::fromStdString(test::Descriptor({content.item->first})));
      mime_.setData(TMimeDataObject::FileContentsFormat, QByteArray::fromStdString(content.item->second));
    }
    object_ = std::make_unique<TMimeDataObject>(mime_);
  }
  IDropDataObject& Object() { return *object_; }

 private:
  QMimeData mime_;
  std::unique_ptr<TMimeDataObject> object_;
};

// The tests' fake; its identity is what the test gives it, here the content.
class FakeMaker {
 public:
  explicit FakeMaker(const TDragContent& content) {
    if (!content.files.empty()) data_.files = content.files;
    data_.url = content.url;
    if (content.item) data_.items = std::vector<test::FakeItem>{{content.item->first, content.item->second, {}}};
    data_.chunk = 3;  // contents handed out in small pieces
    data_.identity.clear();
    for (const std::string& file : content.files) data_.identity += file + '\n';
    if (content.url) data_.identity += std::string(content.url->begin(), content.url->end());
    if (content.item) data_.identity += '\0' + content.item->first;
  }
  IDropDataObject& Object() { return data_; }

 private:
  test::FakeData data_;
};

template <typename Maker>
class DropDataContract : public ::testing::Test {};

using Implementations = ::testing::Types<MimeMaker, FakeMaker>;
TYPED_TEST_SUITE(DropDataContract, Implementations);

const std::vector<std::string> kFiles = {"/data/b.txt", "/data/a b.idoc", "/data/Bestellung \xC3\xBC.txt"};
const std::u16string kAddress = u"http://example.org/orders/a.txt";

// Reads a stream to its end through a small buffer; nullopt on a read error.
std::optional<std::string> ReadAll(IDropStream& stream) {
  std::string all;
  char buffer[4];
  for (int reads = 0; reads < 10000; ++reads) {
    size_t got = 0;
    if (!stream.Read(buffer, sizeof buffer, got)) return std::nullopt;
    if (got == 0) return all;
    all.append(buffer, got);
  }
  return std::nullopt;
}

TYPED_TEST(DropDataContract, FilesComeInTheirOrderAndNothingElseIsOffered) {
  TypeParam maker(TDragContent{kFiles, {}, {}});
  IDropDataObject& data = maker.Object();
  EXPECT_TRUE(data.HasFileList());
  EXPECT_EQ(data.GetFileList(), kFiles);
  EXPECT_FALSE(data.HasURL());
  EXPECT_EQ(data.GetURL(), std::nullopt);
  EXPECT_EQ(data.GetFileGroupDescriptor(), std::nullopt);
  EXPECT_EQ(data.GetFileContents(0), nullptr);
}

TYPED_TEST(DropDataContract, AnAddressIsNoFile) {
  TypeParam maker(TDragContent{{}, kAddress, {}});
  IDropDataObject& data = maker.Object();
  EXPECT_TRUE(data.HasURL());
  EXPECT_EQ(data.GetURL(), kAddress);
  EXPECT_FALSE(data.HasFileList());
  EXPECT_EQ(data.GetFileList(), std::nullopt);
}

TYPED_TEST(DropDataContract, FilesAndAnAddressTogetherAreBothOffered) {
  TypeParam maker(TDragContent{{kFiles[0]}, kAddress, {}});
  IDropDataObject& data = maker.Object();
  EXPECT_TRUE(data.HasFileList());
  EXPECT_TRUE(data.HasURL());
  EXPECT_EQ(data.GetFileList(), std::vector<std::string>{kFiles[0]});
  EXPECT_EQ(data.GetURL(), kAddress);
}

TYPED_TEST(DropDataContract, AVirtualFileHasItsNameInTheDescriptorAndItsWholeContents) {
  const std::string contents = "EDI_DC40  800\r\nE2EDK01005  800\r\n" + std::string(100, 'x');
  TypeParam maker(TDragContent{{}, {}, std::pair{std::string("order.txt"), contents}});
  IDropDataObject& data = maker.Object();
  const std::optional<std::string> descriptor = data.GetFileGroupDescriptor();
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(FileGroupDescriptorNames(*descriptor), std::vector<std::string>{"order.txt"});
  // Each fetch is a stream of its own from the start.
  for (int fetch = 0; fetch < 2; ++fetch) {
    const std::unique_ptr<IDropStream> stream = data.GetFileContents(0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), contents);
  }
  EXPECT_EQ(data.GetFileContents(1), nullptr);
  EXPECT_EQ(data.GetFileContents(-1), nullptr);
  EXPECT_FALSE(data.HasFileList());
  EXPECT_FALSE(data.HasURL());
}

TYPED_TEST(DropDataContract, AnEmptyDragOffersNothing) {
  TypeParam maker(TDragContent{});
  IDropDataObject& data = maker.Object();
  EXPECT_FALSE(data.HasFileList());
  EXPECT_FALSE(data.HasURL());
  EXPECT_EQ(data.GetFileList(), std::nullopt);
  EXPECT_EQ(data.GetURL(), std::nullopt);
  EXPECT_EQ(data.GetFileGroupDescriptor(), std::nullopt);
  EXPECT_EQ(data.GetFileContents(0), nullptr);
}

TYPED_TEST(DropDataContract, IdentityFollowsTheContentNotTheObject) {
  const TDragContent contents[] = {
      {kFiles, {}, {}},
      {{kFiles[1], kFiles[0], kFiles[2]}, {}, {}},
      {{}, kAddress, {}},
      {{}, {}, std::pair{std::string("a.txt"), std::string("x")}},
      {{}, {}, std::pair{std::string("b.txt"), std::string("x")}},
  };
  std::vector<std::string> identities;
  for (const TDragContent& content : contents) {
    TypeParam first(content);
    TypeParam again(content);
    const std::string identity = first.Object().DragIdentity();
    EXPECT_EQ(identity, first.Object().DragIdentity());
    EXPECT_EQ(identity, again.Object().DragIdentity());
    for (const std::string& other : identities) EXPECT_NE(identity, other);
    identities.push_back(identity);
  }
}

}  // namespace
}  // namespace varnel
