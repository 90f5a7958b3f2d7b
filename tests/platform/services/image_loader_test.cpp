/*
 * Loads pictures from a local HTTP server through the image loader into views, and checks what
 * each view shows, what its completion gets and what stays in the cache. The pictures are made in
 * memory by the helpers, handed to the server as replies, fetched, decoded on a worker and
 * delivered while the test runs the shared main loop. Images are mostly compared by pointer, which
 * proves that views and cache share one decoded result. Where the order of events matters, replies
 * or workers are held back until the test lets them go.
 */
#include "platform/services/image_loader.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/http_client.h"
#include "platform/media/png_codec.h"
#include "platform/runloop/main_loop.h"
#include "platform/ui/image_view.h"
#include "tests/support/hang_deadline.h"
#include "tools/conf-server/conf_server.h"
#include "tools/conf-server/rest_routes.h"
#include "tests/support/held_memory.h"
#include "tests/support/worker_gate.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A JPEG whose left half is one colour and right half another, written with libjpeg itself.
std::string twoToneJpeg(int width, int height, Image::Rgba left, Image::Rgba right) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler must be in place before the compressor is created, because creating it can
  // already report an error.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // Starting from null and zero makes libjpeg allocate the output buffer itself, and the caller
  // then has to free it.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; they also reset the
  // quality, so the quality is set afterwards.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  // One row is enough, since every line of the picture is the same. It holds three bytes per
  // pixel; alpha is dropped.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    // With a width of 1000, columns 0 to 499 take the left colour and 500 to 999 the right one.
    const Image::Rgba c = x < width / 2 ? left : right;
    row[x * 3] = c.r;
    row[x * 3 + 1] = c.g;
    row[x * 3 + 2] = c.b;
  }
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  // The buffer and its size are final only after jpeg_finish_compress, and the bytes are copied
  // before the buffer is freed. Destroying the compressor does not free it.
  std::string bytes(reinterpret_cast<char*>(out), size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return bytes;
}

// A solid JPEG of `side` pixels.
std::string solidJpeg(int side, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return twoToneJpeg(side, side, {r, g, b, 255}, {r, g, b, 255});
}

// A PNG of a flat colour, `side` pixels square.
std::string flatPng(int side, Image::Rgba colour) {
  Image image(side, side, PixelFormat::RGB8);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) image.setPixel(x, y, colour);
  }
  const auto bytes = png::encode(image);
  return std::string(bytes.begin(), bytes.end());
}

// Counts the calls as well as keeping the result, so that a completion run twice is noticed. The
// callback from record() holds `this`, so the object must stay in place until its load has ended.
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
  // Returns false when the deadline passes first, which is why callers assert on it before looking
  // at a result.
  bool wait(const std::function<bool()>& done) { return MainLoop::shared().runUntil(done, duvtest::kHangDeadline); }

  // Order matters: members are destroyed in reverse, so the loader goes before the client it was
  // built on, and the server outlives both.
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
  // The loop has not run since the first load, so this one starts while that one is still open and
  // has to join its request.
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
  // The loop is not run between the load and this check, so a cached picture must reach its
  // completion inside loadInto itself.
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
  // JPEG is lossy, so the colour is only near the one that was written.
  EXPECT_NEAR(p.r, 200, 6);
  EXPECT_NEAR(p.g, 30, 6);
  EXPECT_EQ(view->image(), out.image);
}

TEST_F(ImageLoaderTest, BadRepliesLeaveThePlaceholderAndReportAnError) {
  const std::string png = confserver::demoAvatarPng("bob");
  const std::string jpeg = solidJpeg(32, 10, 20, 30);
  // A header that announces 5000 × 5000 pixels, with nothing behind it.
  std::string huge = png.substr(0, 33);
  // The 33 bytes kept are the 8-byte PNG signature and the 25-byte header chunk. Bytes 16 to 19
  // hold the width and 20 to 23 the height, highest byte first: 0x1388 is 5000.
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
  // The kinds separate where a load ends: at the scheme of the address, at the HTTP status, at the
  // announced size or in the decoder. An empty address counts as unsupported.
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
    // Each load ends before the next one starts into the same view, so no row is reported as
    // Cancelled.
    loader.loadInto(view, c.url, placeholder, out.record());
    ASSERT_TRUE(wait([&] { return out.calls > 0; }));
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.image, nullptr);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->kind, c.kind) << out.error->message;
    EXPECT_EQ(view->image(), placeholder);
    // A failure leaves nothing in the cache under its address.
    EXPECT_EQ(loader.cachedImage(c.url), nullptr);
  }
}

TEST_F(ImageLoaderTest, ReplyOverTheSizeCapIsRefused) {
  ImageLoaderLimits limits;
  limits.maxReplyBytes = 100;
  // A second loader with its own low cap, sharing the fixture's client.
  ImageLoader small(http, limits);
  Outcome out;
  small.loadInto(view, url("/static/avatar/carol.png"), placeholder, out.record());
  ASSERT_TRUE(wait([&] { return out.calls > 0; }));
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->kind, ImageLoadError::TooLarge);
  EXPECT_EQ(view->image(), placeholder);

  // The transfer stops at the cap: a reply past it is not read whole.
  const std::size_t huge = 30u << 20;
  server.reply("GET", "/big.png", confserver::Reply::text(std::string(huge, 'p'), "image/png"));
  server.paceReplies("/big.png", "", 256u << 10, 0ms);
  Outcome big;
  loader.loadInto(view, url("/big.png"), placeholder, big.record());
  ASSERT_TRUE(wait([&] { return big.calls > 0; }));
  ASSERT_TRUE(big.error);
  EXPECT_EQ(big.error->kind, ImageLoadError::TooLarge);
  // The count of bytes sent is final only once the server has stopped sending.
  ASSERT_TRUE(server.waitForPacedBodiesToEnd("/big.png", 30s));
  // Half of the reply is 15 MiB. The margin leaves room for bytes already on their way when the
  // transfer is stopped.
  EXPECT_LT(server.requestsTo("/big.png").at(0).pacedBodySent, huge / 2);
}

TEST_F(ImageLoaderTest, ALaterLoadIntoTheSameViewShowsOnlyItsPicture) {
  server.reply("GET", "/slow.png", confserver::Reply::text(confserver::demoAvatarPng("slow"), "image/png"));
  // The earlier picture comes after the later one.
  server.holdReplies("/slow.png");
  Outcome earlier, later;
  loader.loadInto(view, url("/slow.png"), placeholder, earlier.record());
  loader.loadInto(view, url("/static/avatar/dave.png"), placeholder, later.record());
  // The second load ends the first at once, with the error Cancelled, before the loop has run.
  EXPECT_EQ(earlier.calls, 1);
  ASSERT_TRUE(earlier.error);
  EXPECT_EQ(earlier.error->kind, ImageLoadError::Cancelled);
  ASSERT_TRUE(wait([&] { return later.calls > 0; }));
  server.releaseHeldReplies();
  // The cancelled load's fetch still goes on and fills the cache. Waiting for that entry makes the
  // checks below look at the view after the slow picture has arrived, not before.
  ASSERT_TRUE(wait([&] { return loader.cachedImage(url("/slow.png")) != nullptr; }));
  ASSERT_NE(later.image, nullptr);
  EXPECT_EQ(view->image(), later.image) << "the slower, earlier picture never replaces it";
  EXPECT_EQ(earlier.calls, 1);
}

// A large picture shown small is decoded straight to the pixels its view shows: the full-size
// bitmap is never held (the calling thread's allocations are counted; whole, each would be
// 3 MB or more).
TEST(DecodePictureTest, ACoverSizeReducesJpegAndPngAsTheyAreDecoded) {
  const Image::Rgba red{200, 30, 30, 255}, blue{30, 30, 200, 255};
  const std::string jpeg = twoToneJpeg(1000, 1024, red, blue);
  const std::string png = flatPng(1024, red);
  // The bytes are held by reference, because the check at the end of the loop tells the JPEG rows
  // by the address of their string.
  struct Case {
    const char* name;
    const std::string& bytes;
    PixelSize cover, want;
  };
  // The shape is kept and both sides must reach the cover size, rounded up. For 1000 × 1024
  // covering 100 × 100 the scale is 0.1, giving 100 × 102.4 and so 103 rows; at 0.9 the height is
  // 921.6, so 922. The square PNG follows the larger side asked for, 120.
  const std::vector<Case> cases = {
      {"jpeg", jpeg, {100, 100}, {100, 103}},
      {"jpeg, by less than the library's eighths", jpeg, {900, 100}, {900, 922}},
      {"png", png, {120, 90}, {120, 120}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    std::optional<Image> got;
    std::int64_t peak = 0;
    {
      // Counts only within this block, so the encoded bytes copied above are left out; the peak is
      // read before the counter goes away.
      duvtest::HeldMemory held;
      got = decodePicture(bytes, 4096, nullptr, c.cover);
      peak = held.peak();
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->pixelWidth(), c.want.width);
    EXPECT_EQ(got->pixelHeight(), c.want.height);
    const std::int64_t result = static_cast<std::int64_t>(got->data().size());
    // The limit is tight enough even for the largest result: at three bytes per pixel 900 × 922
    // takes 2,489,400 bytes, and with the 262,144 allowed on top it stays below the 3,072,000 of
    // the full bitmap.
    EXPECT_LT(peak, result + 256 * 1024) << "held " << peak << " bytes for a result of " << result;
    // Sampled next to the left edge at half height, far from the seam where the two colours blend.
    const Image::Rgba first = got->pixel(1, got->pixelHeight() / 2);
    EXPECT_NEAR(first.r, red.r, 8);
    EXPECT_NEAR(first.b, red.b, 8);
    if (&c.bytes == &jpeg) {
      const Image::Rgba last = got->pixel(got->pixelWidth() - 2, got->pixelHeight() / 2);
      EXPECT_NEAR(last.b, blue.b, 8) << "the right half stays on the right";
    }
  }
}

// One fetch serves a view that wants the picture small and worked (on the decoding worker,
// never the main thread) and one that wants it whole; each result is kept by its own fit.
TEST_F(ImageLoaderTest, APictureIsDecodedAndWorkedForItsViewOffTheMainThread) {
  server.reply("GET", "/big.png", confserver::Reply::text(flatPng(1024, {10, 200, 10, 255}), "image/png"));
  // The effect runs on a worker while the list belongs to the test's thread, so both sides take
  // this lock.
  std::mutex mutex;
  std::vector<std::pair<PixelSize, bool>> worked;  // what the effect saw, and whether on the main thread
  ImageFit fit;
  fit.cover = {120, 90};
  fit.effectName = "mark";
  // Hands the picture back unchanged; it is there to record the size it was given and the thread
  // it ran on.
  fit.effect = [&](const Image& picture) {
    std::lock_guard lock(mutex);
    worked.emplace_back(PixelSize{picture.pixelWidth(), picture.pixelHeight()}, MainLoop::shared().isMainThread());
    return picture;
  };
  Outcome small, whole;
  auto other = std::make_shared<ImageView>();
  loader.loadInto(view, url("/big.png"), placeholder, small.record(), fit);
  loader.loadInto(other, url("/big.png"), placeholder, whole.record());
  ASSERT_TRUE(wait([&] { return small.calls && whole.calls; }));
  EXPECT_EQ(server.requestsTo("/big.png").size(), 1u);
  ASSERT_NE(small.image, nullptr);
  EXPECT_EQ(small.image->pixelWidth(), 120);
  EXPECT_EQ(small.image->pixelHeight(), 120);
  // The result is named by its address alone, without the fit.
  EXPECT_EQ(small.image->name(), url("/big.png"));
  EXPECT_EQ(view->image(), small.image);
  ASSERT_NE(whole.image, nullptr);
  EXPECT_EQ(whole.image->pixelWidth(), 1024);
  EXPECT_EQ(other->image(), whole.image);
  {
    // The block gives the lock back before the next load and before it is taken again below;
    // std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(mutex);
    ASSERT_EQ(worked.size(), 1u);
    // The effect sees the picture already reduced to 120 × 120, not the 1024 pixels that were
    // fetched.
    EXPECT_EQ(worked[0].first, (PixelSize{120, 120}));
    EXPECT_FALSE(worked[0].second) << "worked on the main thread";
  }
  EXPECT_EQ(loader.cachedImage(url("/big.png"), fit), small.image);
  EXPECT_EQ(loader.cachedImage(url("/big.png")), whole.image);

  Outcome again;
  loader.loadInto(std::make_shared<ImageView>(), url("/big.png"), placeholder, again.record(), fit);
  // There is no wait before this check, so the completion has to run within loadInto while the
  // temporary view still exists.
  EXPECT_EQ(again.image, small.image) << "from the cache, not worked again";
  std::lock_guard lock(mutex);
  EXPECT_EQ(worked.size(), 1u);
}

// While an earlier picture is still being worked, a later load into the same view takes it
// over; a view that went away meanwhile is left alone, and its completion still runs.
TEST_F(ImageLoaderTest, ALaterPictureWinsOverOneStillBeingWorkedAndAGoneViewIsLeftAlone) {
  server.reply("GET", "/first.png", confserver::Reply::text(flatPng(300, {200, 10, 10, 255}), "image/png"));
  server.reply("GET", "/gone.png", confserver::Reply::text(flatPng(300, {10, 10, 200, 255}), "image/png"));
  // Stops the worker inside the effect until open() is called, which fixes the order that the test
  // needs.
  duvtest::WorkerGate gate;
  ImageFit held;
  held.cover = {50, 50};
  held.effectName = "held";
  held.effect = [&gate](const Image& picture) {
    gate.pass();
    return picture;
  };
  // The later picture is at hand (cached) and shows at once; the earlier one ends after it.
  Outcome fetched;
  // A load without a view, used only to put the picture into the cache.
  loader.load(url("/static/avatar/erin.png"), fetched.record());
  ASSERT_TRUE(wait([&] { return fetched.calls > 0; }));
  Outcome earlier, later;
  loader.loadInto(view, url("/first.png"), placeholder, earlier.record(), held);
  // From here on the first picture is decoded and its effect has begun, so the next load overtakes
  // work in progress and not just a fetch.
  ASSERT_TRUE(wait([&] { return gate.reached(); }));
  loader.loadInto(view, url("/static/avatar/erin.png"), placeholder, later.record());
  ASSERT_TRUE(earlier.error);
  EXPECT_EQ(earlier.error->kind, ImageLoadError::Cancelled);
  ASSERT_NE(later.image, nullptr);
  EXPECT_EQ(view->image(), later.image);
  gate.open();
  // The overtaken picture is still finished and cached under its fit; its entry shows that the
  // work is over and the view can be checked.
  ASSERT_TRUE(wait([&] { return loader.cachedImage(url("/first.png"), held) != nullptr; }));
  EXPECT_EQ(view->image(), later.image) << "the earlier picture, worked last, never replaces it";
  // The cancellation was its one completion; finishing the work does not bring another.
  EXPECT_EQ(earlier.calls, 1);

  duvtest::WorkerGate second;
  held.effect = [&second](const Image& picture) {
    second.pass();
    return picture;
  };
  // Results are kept by fit, so the new effect gets a name of its own.
  held.effectName = "held again";
  auto going = std::make_shared<ImageView>();
  std::weak_ptr<ImageView> gone = going;
  Outcome orphan;
  loader.loadInto(going, url("/gone.png"), placeholder, orphan.record(), held);
  ASSERT_TRUE(wait([&] { return second.reached(); }));
  going.reset();
  // Proves that the load in progress does not keep the view alive: the test held the last strong
  // reference.
  EXPECT_TRUE(gone.expired());
  second.open();
  ASSERT_TRUE(wait([&] { return orphan.calls > 0; }));
  // The picture is still delivered to the completion, though there is no view left to show it.
  EXPECT_NE(orphan.image, nullptr);
}

}  // namespace
}  // namespace platform
