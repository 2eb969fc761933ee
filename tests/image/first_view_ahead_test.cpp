// First views made ahead on the executor: taken once, for the view they were made for, and
// dropped once the user pages elsewhere.

#include "store/first_view_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "image_support.h"

namespace image_test {
namespace {

store::FirstViewRequest view_of(const std::string& path, int w, int h, std::uint64_t serial = 1) {
  store::FirstViewRequest request;
  request.path = path;
  request.view_w = w;
  request.view_h = h;
  request.photo_size = [w](int width, int height) {
    return std::pair{w, std::max(1, height * w / width)};
  };
  request.list_serial = serial;
  return request;
}

class FirstViewAheadTest : public ImageLayer {
 protected:
  std::string photo(const std::string& name) {
    const VImage noise = VImage::gaussnoise(1600, 1200, VImage::option()->set("sigma", 40.0))
                             .cast(VIPS_FORMAT_UCHAR)
                             .bandjoin({pattern(1600, 1200, 2)});
    return save(noise, name);
  }
};

TEST_F(FirstViewAheadTest, AViewMadeAheadIsTakenOnceForTheViewItWasMadeFor) {
  const std::string a = photo("a.jpg"), b = photo("b.jpg");
  base::Executor executor(4);
  store::FirstViewAhead ahead(executor, 2);
  ahead.request({view_of(a, 400, 300), view_of(b, 400, 300)});
  // A view asked for but not yet started is the taker's to make; these have all started.
  while (ahead.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Another view size or list is not what was made.
  EXPECT_EQ(ahead.take(a, 1, 401, 300), nullptr);
  EXPECT_EQ(ahead.take(a, 2, 400, 300), nullptr);
  const std::shared_ptr<store::FirstViewResult> made = ahead.take(a, 1, 400, 300);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->first);
  EXPECT_EQ(made->first->view.width(), 400);
  EXPECT_EQ(made->first->width, 1600);
  ASSERT_TRUE(made->stand_in);
  EXPECT_EQ(made->stand_in->width(), 1600);
  EXPECT_EQ(made->photo.width, 400);
  EXPECT_EQ(made->photo.height, 300);
  EXPECT_EQ(made->photo.pixels.size(), 400u * 300u * 4u);
  EXPECT_TRUE(made->identity);
  EXPECT_EQ(ahead.take(a, 1, 400, 300), nullptr) << "taken twice";
  EXPECT_NE(ahead.take(b, 1, 400, 300), nullptr);
}

TEST_F(FirstViewAheadTest, PagingElsewhereDropsTheViewsNoLongerAskedFor) {
  const std::string a = photo("a.jpg"), b = photo("b.jpg"),
                    png = save(pattern(900, 700, 3), "c.png");
  base::Executor executor(4);
  store::FirstViewAhead ahead(executor, 2);
  ahead.request({view_of(a, 400, 300), view_of(b, 400, 300), view_of(png, 200, 150)});
  while (ahead.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ahead.request({view_of(b, 400, 300)});
  EXPECT_EQ(ahead.take(a, 1, 400, 300), nullptr);
  EXPECT_NE(ahead.take(b, 1, 400, 300), nullptr);
  // A format without a reduced decode makes no view: the window decodes it in full.
  ahead.request({view_of(png, 200, 150)});
  const std::shared_ptr<store::FirstViewResult> none = ahead.take(png, 1, 200, 150);
  if (none) {
    EXPECT_FALSE(none->first);
  }
  ahead.clear();
  EXPECT_FALSE(ahead.busy());
}

}  // namespace
}  // namespace image_test
