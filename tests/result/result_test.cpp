// The host side's result: a value, or the reason it could not be made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "result/result.h"

namespace quarnex {
namespace {

struct Shape {
    virtual ~Shape() = default;
    virtual int corners() const = 0;
};
struct Square : Shape {
    int corners() const override { return 4; }
};

Result<int> half_of(int n) {
    if (n % 2 != 0) return Failure{std::to_string(n) + " is odd"};
    return n / 2;
}

TEST(ResultValue, HoldsTheValueAndNoReason) {
    const Result<int> half = half_of(10);
    ASSERT_TRUE(half.ok());
    EXPECT_TRUE(static_cast<bool>(half));
    EXPECT_EQ(half.value(), 5);
    EXPECT_EQ(*half, 5);
    EXPECT_EQ(half.error(), "");

    // A value only moved, and one of a derived type, go in and out whole.
    Result<std::unique_ptr<Shape>> shape = std::make_unique<Square>();
    ASSERT_TRUE(shape);
    EXPECT_EQ((*shape)->corners(), 4);
    const std::unique_ptr<Shape> taken = std::move(shape).value();
    EXPECT_EQ(taken->corners(), 4);
}

TEST(ResultValue, AFailureHoldsItsReasonAndNoValue) {
    const Result<int> half = half_of(7);
    EXPECT_FALSE(half.ok());
    EXPECT_FALSE(static_cast<bool>(half));
    EXPECT_EQ(half.error(), "7 is odd");
    EXPECT_EQ(half.failure().reason, "7 is odd");
}

// Whether a call failed is whether it made a value: a failure whose reason
// was left empty is still a failure, and an empty value still a value.
TEST(ResultValue, FailingIsNotHavingAnEmptyReason) {
    const Result<std::string> failed = Failure{""};
    EXPECT_FALSE(failed.ok());
    const Result<std::string> empty_text = std::string();
    EXPECT_TRUE(empty_text.ok());
    EXPECT_EQ(*empty_text, "");
    const Result<std::vector<int>> no_items = std::vector<int>{};
    EXPECT_TRUE(no_items.ok());
}

TEST(ResultValue, ANarrowerResultIsHandedUpWithItsValueOrItsReason) {
    Result<std::unique_ptr<Square>> made = std::make_unique<Square>();
    Result<std::unique_ptr<Shape>> as_shape = std::move(made);
    ASSERT_TRUE(as_shape) << as_shape.error();
    EXPECT_EQ((*as_shape)->corners(), 4);

    Result<std::unique_ptr<Square>> refused = Failure{"no room for a square"};
    Result<std::unique_ptr<Shape>> refused_shape = std::move(refused);
    EXPECT_FALSE(refused_shape);
    EXPECT_EQ(refused_shape.error(), "no room for a square");
}

TEST(ResultVoid, DoneOrWhyNot) {
    const Result<void> finished = done();
    EXPECT_TRUE(finished.ok());
    EXPECT_EQ(finished.error(), "");
    const Result<void> defaulted;
    EXPECT_TRUE(defaulted.ok());

    const Result<void> refused = Failure{"the disk is full"};
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(static_cast<bool>(refused));
    EXPECT_EQ(refused.error(), "the disk is full");
    EXPECT_FALSE(Result<void>(Failure{""}).ok());

    // A failure carried from a result of another type keeps its reason.
    const Result<void> from_value = half_of(3).failure();
    EXPECT_EQ(from_value.error(), "3 is odd");
}

TEST(ResultValueDeathTest, AskingAFailureForItsValueEndsTheProcessWithTheReason) {
    const Result<int> half = half_of(9);
    EXPECT_DEATH((void)half.value(), "9 is odd");
    EXPECT_DEATH((void)*half, "9 is odd");
}

}  // namespace
}  // namespace quarnex
