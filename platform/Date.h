#pragma once

#include <cstdint>
#include <ctime>
#include <memory>

namespace platform {

// A point in time with whole-second resolution, read and set through the
// calendar fields of local time. "Total seconds" count from
// 1904-01-01 00:00 local time: the local wall-clock reading, not UTC, so a
// date's TotalSeconds changes with the time zone it is read in.
class Date {
 public:
  // The current time.
  Date();
  static Date Now() { return Date(); }
  static Date FromTimeT(std::time_t t);
  // Local calendar fields; out-of-range fields are normalised (month 13 is
  // January of the next year), as the setters below also do.
  static Date FromFields(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0);

  std::time_t ToTimeT() const noexcept { return unixSeconds_; }
  // Reads the system's time zone again: dates converted afterwards follow a
  // change of zone made while the program runs.
  static void ReadZone();

  int Year() const;
  int Month() const;  // 1..12
  int Day() const;    // 1..31
  int Hour() const;   // 0..23
  int Minute() const;
  int Second() const;

  void SetYear(int value);
  void SetMonth(int value);
  void SetDay(int value);
  void SetHour(int value);
  void SetMinute(int value);
  void SetSecond(int value);

  // Seconds since 1904-01-01 00:00 local time; fractions of the setter are dropped.
  double TotalSeconds() const;
  void SetTotalSeconds(double seconds);

  friend bool operator==(const Date&, const Date&) = default;

 private:
  explicit Date(std::time_t t) : unixSeconds_(t) {}
  std::tm Local() const;
  void SetLocal(std::tm fields);

  std::time_t unixSeconds_;
};

using DatePtr = std::shared_ptr<Date>;

}  // namespace platform
