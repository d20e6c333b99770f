/*
 * Checks the Fan class alone, including the program's source directly to reach it. Compile-time
 * assertions pin the getters' return types and the plain-value property; the runtime tests then
 * build, change or copy a fan and mostly compare its three fields with an expected State through
 * expectState. The constructor and setter tests take their cases from parameter lists.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

// The entry point is renamed so that this test brings its own.
#define main fan_main
#include "../main.cpp"
#undef main

namespace {

static_assert(std::is_same_v<decltype(Fan().getRadius()), double>);
static_assert(std::is_same_v<decltype(Fan().getSpeed()), int>);
static_assert(std::is_same_v<decltype(Fan().getIsOn()), bool>);
static_assert(std::is_same_v<decltype(Fan().getIsOnString()), std::string>);
// A plain value: copied field by field, nothing to release.
static_assert(std::is_trivially_copyable_v<Fan>);
static_assert(std::is_trivially_destructible_v<Fan>);

// Filled by position in the braced lists below, in the constructor's order: {true, 10.0, 3} is on,
// radius 10, speed 3.
struct State {
    bool isOn;
    double radius;
    int speed;
};

void PrintTo(const State& s, std::ostream* os) {
    *os << "{" << s.isOn << ", " << s.radius << ", " << s.speed << "}";
}

// The getters are not const, so fan cannot be a const reference. Exact comparison of the radius
// works because it is stored and returned without arithmetic.
void expectState(Fan& fan, const State& want) {
    EXPECT_EQ(fan.getIsOn(), want.isOn);
    EXPECT_EQ(fan.getRadius(), want.radius);
    EXPECT_EQ(fan.getSpeed(), want.speed);
}

TEST(FanTest, DefaultIsAStillSwitchedOffFan) {
    Fan fan;
    expectState(fan, {false, 0.0, 0});
    EXPECT_EQ(fan.getIsOnString(), " off ");
}

class ConstructorTest : public testing::TestWithParam<State> {};

// The arguments come as (on/off, radius, speed); a mix-up of the last two would
// still compile, since an int converts to a double and back.
TEST_P(ConstructorTest, StoresEachArgumentInItsOwnField) {
    const State want = GetParam();
    Fan fan(want.isOn, want.radius, want.speed);
    expectState(fan, want);
}

// Negative values pass through unchanged, as Fan checks no range. Swapped arguments would show:
// -2.5 and -7 would come back as radius -7 and speed -2.
INSTANTIATE_TEST_SUITE_P(FanTest, ConstructorTest,
                         testing::Values(State{false, 5.0, 2}, State{true, 10.0, 3},
                                         State{false, -2.5, -7}, State{true, 0.125, 1000000}));

struct SetterCase {
    const char* name;
    std::function<void(Fan&)> change;
    State want;
};

void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

class SetterTest : public testing::TestWithParam<SetterCase> {};

// Each case sets a value different from the starting one, so a setter that does nothing fails too.
TEST_P(SetterTest, ChangesItsOwnFieldOnly) {
    Fan fan(true, 10.0, 3);
    GetParam().change(fan);
    expectState(fan, GetParam().want);
}

// The last lambda names each test after its setter; GoogleTest needs these names unique within the
// suite.
INSTANTIATE_TEST_SUITE_P(
    FanTest, SetterTest,
    testing::Values(SetterCase{"setRadius", [](Fan& f) { f.setRadius(5.0); }, {true, 5.0, 3}},
                    SetterCase{"setSpeed", [](Fan& f) { f.setSpeed(2); }, {true, 10.0, 2}},
                    SetterCase{"setIsOn", [](Fan& f) { f.setIsOn(false); }, {false, 10.0, 3}}),
    [](const testing::TestParamInfo<SetterCase>& param) { return std::string(param.param.name); });

TEST(FanTest, CopyIsIndependentOfTheOriginal) {
    Fan original(true, 10.0, 3);
    Fan copy = original;
    copy.setIsOn(false);
    copy.setRadius(5.0);
    copy.setSpeed(2);
    expectState(original, {true, 10.0, 3});
    expectState(copy, {false, 5.0, 2});

    // Here the source changes after the assignment, the reverse of the check above.
    Fan assigned;
    assigned = original;
    original.setSpeed(9);
    expectState(assigned, {true, 10.0, 3});
}

TEST(FanTest, IsOnStringKeepsItsBlanks) {
    Fan fan(false, 5.0, 2);
    const std::string off = fan.getIsOnString();
    EXPECT_EQ(off, " off ");
    EXPECT_EQ(off.size(), 5U);

    fan.setIsOn(true);
    const std::string on = fan.getIsOnString();
    EXPECT_EQ(on, " on ");
    EXPECT_EQ(on.size(), 4U);
}

}  // namespace
