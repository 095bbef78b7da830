#include "platform/Date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ctime>
#include <string>

namespace platform {
namespace {

// Fixes the zone so that local-time expectations hold on any machine.
class DateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    savedZone_ = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (savedZone_) {
      setenv("TZ", savedZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> savedZone_;
};

TEST_F(DateTest, TotalSecondsCountLocalTimeFrom1904) {
  struct Case {
    int year, month, day, hour, minute, second;
    double total;
  } cases[] = {
      {1904, 1, 1, 0, 0, 0, 0},
      {1904, 1, 2, 0, 0, 1, 86401},
      {1970, 1, 1, 0, 0, 0, 2082844800},      // local midnight, whatever the zone
      {2024, 7, 1, 12, 30, 15, 3802681815},   // summer time
      {2040, 2, 6, 6, 28, 16, 4294967296.0},  // past the 32-bit range
  };
  for (const auto& c : cases) {
    Date date = Date::FromFields(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(date.TotalSeconds(), c.total) << c.year;
    Date back;
    back.SetTotalSeconds(c.total);
    EXPECT_EQ(back, date) << c.year;
    EXPECT_EQ(back.Year(), c.year);
    EXPECT_EQ(back.Month(), c.month);
    EXPECT_EQ(back.Day(), c.day);
    EXPECT_EQ(back.Hour(), c.hour);
    EXPECT_EQ(back.Minute(), c.minute);
    EXPECT_EQ(back.Second(), c.second);
  }
}

TEST_F(DateTest, FieldSettersNormalise) {
  Date date = Date::FromFields(2023, 12, 31, 23, 59, 59);
  date.SetSecond(60);
  EXPECT_EQ(date.Year(), 2024);
  EXPECT_EQ(date.Month(), 1);
  EXPECT_EQ(date.Day(), 1);
  EXPECT_EQ(date.Hour(), 0);
  date.SetMonth(13);
  EXPECT_EQ(date.Year(), 2025);
  EXPECT_EQ(date.Month(), 1);
  EXPECT_EQ(Date::FromTimeT(0).ToTimeT(), 0);
}

// Wall-clock times are converted without mktime away from a change of the
// zone's offset; every answer, near such changes too (a time that comes
// twice or not at all, half-hour changes, a skipped day), is mktime's.
TEST_F(DateTest, WallClockTimesConvertAsMktimeDoes) {
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                           "Pacific/Apia", "America/Sao_Paulo", "UTC"}) {
    setenv("TZ", zone, 1);
    tzset();
    // Steps of 29 minutes and 7 seconds meet every half hour of the day.
    for (long step = 0; step < 3L * 365 * 24 * 60 / 29; ++step) {
      const long seconds = step * (29 * 60 + 7);
      const int minutes = static_cast<int>(seconds / 60);
      const Date date = Date::FromFields(2010, 1, 1, 0, minutes, static_cast<int>(seconds % 60));
      std::tm fields{};
      fields.tm_year = 2010 - 1900;
      fields.tm_mday = 1;
      fields.tm_min = minutes;
      fields.tm_sec = static_cast<int>(seconds % 60);
      fields.tm_isdst = -1;
      ASSERT_EQ(date.ToTimeT(), std::mktime(&fields)) << zone << " minute " << minutes;
    }
  }
}

}  // namespace
}  // namespace platform
