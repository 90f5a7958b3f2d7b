/*
 * Checks the counting rules of reference-counted objects, from the atomic operators up to RefPtr,
 * which takes and drops references by scope. Tracked sets a bool owned by the test from its
 * destructor, so deletion can be observed after the object is gone.
 */
#include "engine/base/duv_refcount.h"

#include <gtest/gtest.h>

#include "engine/base/duv_atomic.h"

namespace duv {
namespace {

class Tracked : public RefInstance {
 public:
  explicit Tracked(bool* deleted) : deleted_(deleted) {}
  ~Tracked() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

TEST(Atomic32Test, OperatorsReturnTheNewValue) {
  Atomic32 a(5);
  EXPECT_EQ(++a, 6);
  EXPECT_EQ(--a, 5);
  EXPECT_EQ(a += -7, -2);
  EXPECT_EQ(a.Value(), -2);
}

TEST(RefCountTest, StartsAtZeroAndLastReleaseDeletes) {
  bool deleted = false;
  auto* obj = new RefCountImpl<Tracked>(&deleted);
  EXPECT_EQ(obj->RefCount(), 0);
  EXPECT_EQ(obj->AddRef(), 1);
  EXPECT_EQ(obj->AddRef(), 2);
  EXPECT_EQ(obj->Release(), 1);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(obj->Release(), 0);
  EXPECT_TRUE(deleted);
}

TEST(RefPtrTest, HoldsOneReferencePerCopyAndReleasesOnReset) {
  bool deleted = false;
  RefInstance* raw = new RefCountImpl<Tracked>(&deleted);
  {
    RefPtr<RefInstance> a(raw);
    EXPECT_EQ(raw->RefCount(), 1);
    RefPtr<RefInstance> b = a;
    EXPECT_EQ(raw->RefCount(), 2);
    // A move hands over b's reference, so b is empty and the count stays at 2.
    RefPtr<RefInstance> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(raw->RefCount(), 2);
    a = RefPtr<RefInstance>();
    EXPECT_EQ(raw->RefCount(), 1);
    EXPECT_FALSE(deleted);
  }
  // c held the last reference, and leaving the block released it.
  EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace duv
