// The sort of the booking records and the sorted list.
#pragma once

#include <vector>

#include "batch/booking_record.h"

namespace dralun {

// Personnel number, then the DDMMYY date text; unsigned byte order.
int compareBookings(const BookingRecord& first, const BookingRecord& second);

void sortBookings(std::vector<BookingRecord>& bookings);

void printSortedList(const std::vector<BookingRecord>& bookings);

// DD.MM.20YY. The result lives in one buffer that the next call overwrites.
const char* formatBookingDate(const char* bookingDate);

}  // namespace dralun
