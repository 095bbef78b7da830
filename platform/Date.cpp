#include "platform/Date.h"

#include <cmath>
#include <optional>

namespace platform {

namespace {
// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, std::int64_t& m, std::int64_t& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = yoe + era * 400 + (m <= 2);
}

const std::int64_t kEpoch1904Days = DaysFromCivil(1904, 1, 1);
constexpr std::int64_t kSecondsPerDay = 86400;

// mktime looks the zone up again on every call (where TZ is unset, a stat
// of /etc/localtime each time), which an extraction converting one date per
// member pays tens of thousands of times; localtime_r uses the zone already
// read. Where the zone's offset is the same two days either side of the
// wall-clock time, that time has exactly one answer, found from the offset
// and checked by reading it back. Near a change of offset (a time that
// comes twice or not at all) and wherever the check fails, mktime decides
// as it always did.
std::time_t LocalToUnix(std::tm fields) {
  constexpr std::time_t kWindow = 2 * kSecondsPerDay;
  // Far outside any date an archive holds, the arithmetic below could
  // overflow; mktime answers there.
  constexpr std::time_t kReach = std::time_t{1} << 40;
  // The wall-clock reading counted as if it were UTC; out-of-range fields
  // count on, as mktime normalises them.
  const std::int64_t months = static_cast<std::int64_t>(fields.tm_mon);
  const std::int64_t yearShift = months >= 0 ? months / 12 : (months - 11) / 12;
  const std::int64_t days =
      DaysFromCivil(fields.tm_year + 1900 + yearShift, months - yearShift * 12 + 1, 1) +
      fields.tm_mday - 1;
  const std::time_t wall = days * kSecondsPerDay + fields.tm_hour * std::int64_t{3600} +
                           fields.tm_min * std::int64_t{60} + fields.tm_sec;
  std::tm wallFields{};
  if (wall > -kReach && wall < kReach && gmtime_r(&wall, &wallFields) != nullptr) {
    std::tm probe{};
    const auto offsetAt = [&probe](std::time_t t) -> std::optional<long> {
      if (localtime_r(&t, &probe) == nullptr) return std::nullopt;
      return probe.tm_gmtoff;
    };
    const std::optional<long> before = offsetAt(wall - kWindow);
    if (before && before == offsetAt(wall + kWindow)) {
      const std::time_t t = wall - *before;
      if (offsetAt(t) == before && probe.tm_year == wallFields.tm_year &&
          probe.tm_yday == wallFields.tm_yday && probe.tm_hour == wallFields.tm_hour &&
          probe.tm_min == wallFields.tm_min && probe.tm_sec == wallFields.tm_sec) {
        return t;
      }
    }
  }
  return std::mktime(&fields);
}
}  // namespace

void Date::ReadZone() { tzset(); }

Date::Date() : unixSeconds_(std::time(nullptr)) {}

Date Date::FromTimeT(std::time_t t) { return Date(t); }

Date Date::FromFields(int year, int month, int day, int hour, int minute, int second) {
  Date date(0);
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  date.SetLocal(fields);
  return date;
}

std::tm Date::Local() const {
  std::tm fields{};
  localtime_r(&unixSeconds_, &fields);
  return fields;
}

void Date::SetLocal(std::tm fields) {
  fields.tm_isdst = -1;  // let the zone rules decide, so a wall-clock time stays as given
  unixSeconds_ = LocalToUnix(fields);
}

int Date::Year() const { return Local().tm_year + 1900; }
int Date::Month() const { return Local().tm_mon + 1; }
int Date::Day() const { return Local().tm_mday; }
int Date::Hour() const { return Local().tm_hour; }
int Date::Minute() const { return Local().tm_min; }
int Date::Second() const { return Local().tm_sec; }

#define PELMORA_DATE_SETTER(Name, field, offset) \
  void Date::Set##Name(int value) {              \
    std::tm fields = Local();                    \
    fields.field = value - (offset);             \
    SetLocal(fields);                            \
  }
PELMORA_DATE_SETTER(Year, tm_year, 1900)
PELMORA_DATE_SETTER(Month, tm_mon, 1)
PELMORA_DATE_SETTER(Day, tm_mday, 0)
PELMORA_DATE_SETTER(Hour, tm_hour, 0)
PELMORA_DATE_SETTER(Minute, tm_min, 0)
PELMORA_DATE_SETTER(Second, tm_sec, 0)
#undef PELMORA_DATE_SETTER

double Date::TotalSeconds() const {
  const std::tm f = Local();
  const std::int64_t days = DaysFromCivil(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday) - kEpoch1904Days;
  return static_cast<double>(days * kSecondsPerDay + f.tm_hour * 3600 + f.tm_min * 60 + f.tm_sec);
}

void Date::SetTotalSeconds(double seconds) {
  const auto whole = static_cast<std::int64_t>(std::floor(seconds));
  const std::int64_t days = (whole >= 0 ? whole : whole - (kSecondsPerDay - 1)) / kSecondsPerDay;
  const std::int64_t rest = whole - days * kSecondsPerDay;
  std::int64_t y = 0, m = 0, d = 0;
  CivilFromDays(days + kEpoch1904Days, y, m, d);
  std::tm fields{};
  fields.tm_year = static_cast<int>(y - 1900);
  fields.tm_mon = static_cast<int>(m - 1);
  fields.tm_mday = static_cast<int>(d);
  fields.tm_hour = static_cast<int>(rest / 3600);
  fields.tm_min = static_cast<int>(rest / 60 % 60);
  fields.tm_sec = static_cast<int>(rest % 60);
  SetLocal(fields);
}

}  // namespace platform
