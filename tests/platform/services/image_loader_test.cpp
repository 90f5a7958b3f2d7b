#include "platform/services/image_loader.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/http_client.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/image_view.h"
#include "tests/support/hang_deadline.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A solid JPEG of `side` pixels, written with libjpeg itself.
std::string solidJpeg(int side, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = side;
  info.image_height = side;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(side) * 3);
  for (int x = 0; x < side; ++x) {
    row[x * 3] = r;
    row[x * 3 + 1] = g;
    row[x * 3 + 2] = b;
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

struct Outcome {
  int calls = 0;
  std::shared_ptr<const Image> image;
  std::optional<ImageLoadError> error;
  ImageLoader::Completion record() {
    return [this](std::shared_ptr<const Image> i, const std::optional<ImageLoadError>& e) {
      ++calls;
      image = std::move(i);
      error = e;
    };
  }
};

class ImageLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::shared().reset();
    installRestDefaults(server);
    placeholder = std::make_shared<Image>(image_ops::imageWithColor({9, 9, 9, 255}, 4, 4));
    view = std::make_shared<ImageView>();
  }
  void TearDown() override { MainLoop::shared().reset(); }
  std::string url(const std::string& path) const { return server.baseUrl() + path; }
  bool wait(const std::function<bool()>& done) { return MainLoop::shared().runUntil(done, duvtest::kHangDeadline); }

  confserver::ConfServer server;
  HttpClient http{MainLoop::shared()};
  ImageLoader loader{http};
  std::shared_ptr<const Image> placeholder;
  std::shared_ptr<ImageView> view;
};

TEST_F(ImageLoaderTest, AvatarReplacesThePlaceholderAndOneUrlIsFetchedOnce) {
  Outcome first, second;
  auto other = std::make_shared<ImageView>();
  loader.loadInto(view, url("/static/avatar/alice.png"), placeholder, first.record());
  loader.loadInto(other, url("/static/avatar/alice.png"), placeholder, second.record());
  EXPECT_EQ(view->image(), placeholder) << "the placeholder shows at once";
  ASSERT_TRUE(wait([&] { return first.calls && second.calls; }));
  ASSERT_NE(first.image, nullptr);
  EXPECT_FALSE(first.error);
  EXPECT_EQ(view->image(), first.image);
  EXPECT_EQ(other->image(), first.image);
  EXPECT_EQ(first.image->pixelWidth(), 64);
  EXPECT_EQ(server.requestsTo("/static/avatar/alice.png").size(), 1u);

  Outcome cached;
  auto third = std::make_shared<ImageView>();
  loader.loadInto(third, url("/static/avatar/alice.png"), placeholder, cached.record());
  EXPECT_EQ(cached.calls, 1) << "served from the cache";
  EXPECT_EQ(third->image(), first.image);
  EXPECT_EQ(server.requestsTo("/static/avatar/alice.png").size(), 1u);
}

TEST_F(ImageLoaderTest, JpegIsDecoded) {
  server.reply("GET", "/pic.jpg", confserver::Reply::text(solidJpeg(16, 200, 30, 30), "image/jpeg"));
  Outcome out;
  loader.loadInto(view, url("/pic.jpg"), placeholder, out.record());
  ASSERT_TRUE(wait([&] { return out.calls > 0; }));
  ASSERT_NE(out.image, nullptr);
  auto p = out.image->pixel(8, 8);
  EXPECT_NEAR(p.r, 200, 6);
  EXPECT_NEAR(p.g, 30, 6);
  EXPECT_EQ(view->image(), out.image);
}

TEST_F(ImageLoaderTest, BadRepliesLeaveThePlaceholderAndReportAnError) {
  const std::string png = confserver::demoAvatarPng("bob");
  const std::string jpeg = solidJpeg(32, 10, 20, 30);
  // A header that announces 5000 × 5000 pixels, with nothing behind it.
  std::string huge = png.substr(0, 33);
  huge[16] = 0, huge[17] = 0, huge[18] = 0x13, huge[19] = static_cast<char>(0x88);
  huge[20] = 0, huge[21] = 0, huge[22] = 0x13, huge[23] = static_cast<char>(0x88);
  server.reply("GET", "/garbage.png", confserver::Reply::text("<html>not a picture</html>", "image/png"));
  server.reply("GET", "/cut.png", confserver::Reply::text(png.substr(0, png.size() / 2), "image/png"));
  server.reply("GET", "/cut.jpg", confserver::Reply::text(jpeg.substr(0, jpeg.size() / 2), "image/jpeg"));
  server.reply("GET", "/huge.png", confserver::Reply::text(huge, "image/png"));
  struct Case {
    std::string url;
    ImageLoadError::Kind kind;
  };
  const std::vector<Case> cases = {
      {url("/static/avatar/nobody.txt"), ImageLoadError::HttpStatus},
      {url("/garbage.png"), ImageLoadError::Undecodable},
      {url("/cut.png"), ImageLoadError::Undecodable},
      {url("/cut.jpg"), ImageLoadError::Undecodable},
      {url("/huge.png"), ImageLoadError::TooLarge},
      {"file:///etc/passwd", ImageLoadError::UnsupportedUrl},
      {"ftp://127.0.0.1/a.png", ImageLoadError::UnsupportedUrl},
      {"", ImageLoadError::UnsupportedUrl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Outcome out;
    loader.loadInto(view, c.url, placeholder, out.record());
    ASSERT_TRUE(wait([&] { return out.calls > 0; }));
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.image, nullptr);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind, c.kind) << out.error->message;
    EXPECT_EQ(view->image(), placeholder);
    EXPECT_EQ(loader.cachedImage(c.url), nullptr);
  }
}

TEST_F(ImageLoaderTest, ReplyOverTheSizeCapIsRefused) {
  ImageLoaderLimits limits;
  limits.maxReplyBytes = 100;
  ImageLoader small(http, limits);
  Outcome out;
  small.loadInto(view, url("/static/avatar/carol.png"), placeholder, out.record());
  ASSERT_TRUE(wait([&] { return out.calls > 0; }));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind, ImageLoadError::TooLarge);
  EXPECT_EQ(view->image(), placeholder);
}

TEST_F(ImageLoaderTest, ALaterLoadIntoTheSameViewShowsOnlyItsPicture) {
  server.reply("GET", "/slow.png", confserver::Reply::text(confserver::demoAvatarPng("slow"), "image/png"));
  // The earlier picture comes after the later one.
  server.holdReplies("/slow.png");
  Outcome earlier, later;
  loader.loadInto(view, url("/slow.png"), placeholder, earlier.record());
  loader.loadInto(view, url("/static/avatar/dave.png"), placeholder, later.record());
  EXPECT_EQ(earlier.calls, 1);
  ASSERT_TRUE(earlier.error);
  EXPECT_EQ(earlier.error->kind, ImageLoadError::Cancelled);
  ASSERT_TRUE(wait([&] { return later.calls > 0; }));
  server.releaseHeldReplies();
  ASSERT_TRUE(wait([&] { return loader.cachedImage(url("/slow.png")) != nullptr; }));
  ASSERT_NE(later.image, nullptr);
  EXPECT_EQ(view->image(), later.image) << "the slower, earlier picture never replaces it";
  EXPECT_EQ(earlier.calls, 1);
}

}  // namespace
}  // namespace platform
