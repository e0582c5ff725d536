// The Date class's native: the constructor's time value, Date.UTC and the 37 methods.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "flash/core/dates.h"
#include "flash/player/splayer.h"
#include "flash/script/script_builtins.h"
#include "flash/script/script_convert.h"
#include "host/threads/time.h"

namespace flash {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kDateFields = 7;
constexpr double kDefaults[kDateFields] = {0, 0, 1, 0, 0, 0, 0};
const char kDayNames[] = "SunMonTueWedThuFriSat";
const char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Arguments up to the first undefined one, through ToNumber; the count converted.
int ReadFields(NativeInfo& info, double* f, bool defaults) {
    int count = 0;
    for (int i = 0; i < kDateFields; ++i) f[i] = defaults ? kDefaults[i] : kNaN;
    const int n = info.numArgs < kDateFields ? info.numArgs : kDateFields;
    for (int i = 0; i < n && info.args; ++i) {
        if (info.args[i].kind == kVYAtomUndefined) break;
        f[i] = info.player->ToNumber(info.args[i], 0);
        ++count;
    }
    return count;
}

// The year raised by 1900 below 100 (negative years too), then the fields' time.
double FieldsTime(const double* f) {
    double year = f[0];
    if (year < 100) year += 1900;
    return MakeDay(year, f[1], f[2]) * kVYMsPerDay + MakeTime(f[3], f[4], f[5], f[6]);
}

double Now() {
    LongDateTime local = 0;
    VYGetLongDateTime(&local);
    return UTC(static_cast<double>(local - static_cast<LongDateTime>(kVYSecondsFrom1904)) * 1000.0);
}

// The milliseconds since the day's midnight, 0 to 86399999 (made non-negative before 1970: a bare
// fmod would put a setter's result one day early there).
double TimeWithinDay(double t) {
    const double r = std::fmod(t, kVYMsPerDay);
    return r < 0 ? r + kVYMsPerDay : r + 0.0;
}

// q modulo n made non-negative, for a whole q below 2^53: the same as the calendar's fmod, without
// its cost on large quotients.
int WholeModulo(double q, int n) {
    const int64_t r = static_cast<int64_t>(q) % n;
    return static_cast<int>(r < 0 ? r + n : r);
}

// The calendar's range: beyond it a time has no year.
constexpr double kLargestCalendarTime = 8.64e15 + 366 * kVYMsPerDay;

// Year, month (0-11) and date (1-31) of day number d (days since 1 January 1970) in the proleptic
// Gregorian calendar, by whole 400-year eras: the calendar's fields without its year search.
void CivilFromDays(int64_t d, int64_t* year, int* month, int* date) {
    d += 719468;  // from 1 March of year 0
    const int64_t era = (d >= 0 ? d : d - 146096) / 146097;
    const int64_t dayOfEra = d - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t m = (5 * dayOfYear + 2) / 153;  // 0 is March
    *date = static_cast<int>(dayOfYear - (153 * m + 2) / 5 + 1);
    *month = static_cast<int>(m < 10 ? m + 2 : m - 10);
    *year = yearOfEra + era * 400 + (m >= 10 ? 1 : 0);
}

// Writes the decimal digits of v (with its sign) at out; the count written.
int Decimal(char* out, int64_t v) {
    char digits[24];
    int n = 0;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    int at = 0;
    if (v < 0) out[at++] = '-';
    while (n) out[at++] = digits[--n];
    return at;
}

// The text of lt (local or UTC time) for time value t: "Ddd Mmm ", the date, " hh:mm:ss
// GMT+hhmm ", the year.
void DateText(NativeInfo& info, double t, double lt) {
    if (!std::isfinite(lt) || std::fabs(lt) > kLargestCalendarTime) {
        info.result.SetString(const_cast<char*>("Invalid Date"), 1);
        return;
    }
    const double dayNumber = std::floor(lt / kVYMsPerDay);
    int64_t year = 0;
    int month = 0, date = 0;
    CivilFromDays(static_cast<int64_t>(dayNumber), &year, &month, &date);
    const int weekDay = WholeModulo(dayNumber + 4, 7);
    const int32_t offset = ScriptDoubleToInt((lt - t) / kVYMsPerMinute);
    const int64_t magnitude = offset < 0 ? -static_cast<int64_t>(offset) : offset;
    auto two = [](char* at, int v) {
        at[0] = static_cast<char>('0' + v / 10 % 10);
        at[1] = static_cast<char>('0' + v % 10);
    };
    char text[64];
    std::memcpy(text, kDayNames + 3 * weekDay, 3);
    text[3] = ' ';
    std::memcpy(text + 4, kMonthNames + 3 * month, 3);
    text[7] = ' ';
    int n = 8 + Decimal(text + 8, date);
    char* middle = text + n;
    middle[0] = ' ';
    two(middle + 1, WholeModulo(std::floor((lt + 0.5) / kVYMsPerHour), 24));
    middle[3] = ':';
    two(middle + 4, WholeModulo(std::floor(lt / kVYMsPerMinute), 60));
    middle[6] = ':';
    two(middle + 7, WholeModulo(std::floor(lt / kVYMsPerSecond), 60));
    std::memcpy(middle + 9, " GMT", 4);
    middle[13] = offset < 0 ? '-' : '+';
    two(middle + 14, static_cast<int>(magnitude / 60));  // the offset is within 15 hours
    two(middle + 16, static_cast<int>(magnitude % 60));
    middle[18] = ' ';
    n += 19;
    n += Decimal(text + n, year);
    text[n] = 0;
    info.result.SetString(text, 1);
}

void Store(NativeInfo& info, ScriptObject* object, double t) {
    const double clipped = DateTimeClip(t);
    ScriptAtom value;
    value.SetNumber(clipped);
    object->SetSlot("value", value, 0, 0);
    info.result.SetNumber(clipped);
}

}  // namespace

double DateTimeClip(double t) {
    if (!std::isfinite(t) || std::fabs(t) > 8.64e15) return kNaN;
    return std::trunc(t) + 0.0;
}

void DateProc(NativeInfo& info) {
    SPlayer* p = info.player;
    if (!p) return;
    double f[kDateFields];
    const uint32_t data = info.data;
    if (data == 256 || data == 257) {
        const int count = ReadFields(info, f, true);
        if (data == 256) {
            info.result.SetNumber(count == 0 ? Now() : count == 1 ? f[0] : UTC(FieldsTime(f)));
        } else if (count >= 2) {
            info.result.SetNumber(FieldsTime(f));
        }
        return;
    }
    if (info.thisAtom.kind != kVYAtomObject || !info.thisAtom.value.object) return;
    ScriptObject* object = info.thisAtom.value.object;
    double t = 0;
    ScriptAtom value;
    if (p->GetVariable(object, "value", value)) t = p->ToNumber(value, 0);
    const int count = ReadFields(info, f, false);
    auto given = [&](int i, double otherwise) { return i < count ? f[i] : otherwise; };

    // Data from 128 up work on t itself (UTC), the rest on local time. Of them 128-143 are the
    // UTC forms of 0-15, 147 and 148 toString and setYear; other data only clip and store.
    constexpr uint32_t kOther = 1000;
    const bool utc = data >= 128;
    const uint32_t method = data <= 20                              ? data
                            : (data >= 128 && data <= 143) || data == 147 || data == 148 ? data - 128
                                                                    : kOther;
    const double lt = utc ? t : LocalTime(t);
    switch (method) {
    case 16:
        info.result.SetNumber(t);
        return;
    case 17:
        Store(info, object, f[0]);
        return;
    case 18:
        // Whole minutes: no offset reads +0, not -0.
        info.result.SetNumber(-(LocalTZA() + DaylightSavingTA(t)) / kVYMsPerMinute + 0.0);
        return;
    case 19:
        DateText(info, t, lt);
        return;
    default:
        break;
    }
    if (method <= 8) {
        if (std::isnan(t)) {
            info.result.SetNumber(kNaN);
            return;
        }
        double r = kNaN;
        switch (method) {
        case 0: r = YearFromTime(lt); break;
        case 1: r = YearFromTime(lt) - 1900; break;
        case 2: r = MonthFromTime(lt); break;
        case 3: r = DateFromTime(lt); break;
        case 4: r = WeekDay(lt); break;
        case 5: r = HourFromTime(lt); break;
        case 6: r = MinFromTime(lt); break;
        case 7: r = SecFromTime(lt); break;
        default: r = MsecFromTime(lt); break;
        }
        // The fields are integers: a zero component of a time before 1970 reads +0, not -0.
        info.result.SetNumber(r + 0.0);
        return;
    }
    const double day = Day(lt) * kVYMsPerDay;
    const double within = TimeWithinDay(lt);
    double next = lt;
    switch (method) {
    case 9:
    case 20: {
        double year = f[0];
        if (method == 20) {
            const double whole = std::trunc(year);
            if (whole >= 0 && whole <= 99) year = whole + 1900;
        }
        next = MakeDay(year, given(1, MonthFromTime(lt)), given(2, DateFromTime(lt))) * kVYMsPerDay + within;
        break;
    }
    case 10:
        next = MakeDay(YearFromTime(lt), f[0], given(1, DateFromTime(lt))) * kVYMsPerDay + within;
        break;
    case 11:
        next = MakeDay(YearFromTime(lt), MonthFromTime(lt), f[0]) * kVYMsPerDay + within;
        break;
    case 12:
        next = day + MakeTime(f[0], given(1, MinFromTime(lt)), given(2, SecFromTime(lt)), given(3, MsecFromTime(lt)));
        break;
    case 13:
        // All four as 32-bit integers toward zero (saturated; NaN as INT32_MIN).
        next = day + MakeTime(ScriptDoubleToInt(HourFromTime(lt)), ScriptDoubleToInt(f[0]),
                              ScriptDoubleToInt(given(1, SecFromTime(lt))),
                              ScriptDoubleToInt(given(2, MsecFromTime(lt))));
        break;
    case 14:
        next = day + MakeTime(HourFromTime(lt), MinFromTime(lt), f[0], given(1, MsecFromTime(lt)));
        break;
    case 15:
        next = day + MakeTime(HourFromTime(lt), MinFromTime(lt), SecFromTime(lt), f[0]);
        break;
    default:
        // Data the library does not use: only the clip and store (local values back to UTC).
        break;
    }
    Store(info, object, utc ? next : UTC(next));
}

}  // namespace flash
